#pragma once

#include "pipeline/ChannelBuffers.h"
#include "pipeline/ChannelWorkers.h"
#include "pipeline/DenoisePipeline.h"
#include "pipeline/StrengthStage.h"
#include "plugin/PluginHost.h"

#include <sonoloom/denoise/Quality.h>
#include <sonoloom/denoise/Settings.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sonoloom::denoise {

// What Denoiser does (see Denoiser.h), as the tool's file job did it: interleaved audio in pieces
// of at most kPieceFrames frames through the channels' pipelines, then the limit and the gate.
// The piece size is the tool's read size, so the output is the same bit for bit however the
// caller cuts its audio up.
class DenoiserEngine {
public:
    static constexpr std::size_t kPieceFrames = 4800;

    explicit DenoiserEngine(const Settings& settings);
    ~DenoiserEngine();

    std::size_t process(const float* input, std::size_t frames, std::vector<float>& output);
    std::size_t finish(std::vector<float>& output);
    std::size_t finish(std::vector<float>& output, std::size_t maxFrames);

    std::size_t maxOutputFrames(std::size_t frames) const;
    std::size_t latencyFrames() const;
    std::size_t gateDelayFrames() const;
    const std::string& voiceActivityError() const { return vadError; }
    const std::vector<std::vector<float>>& voiceActivity() const;
    std::optional<float> lastVoiceActivity() const { return pipeline->getLastVoiceActivity(); }
    std::size_t firstBlock() const;
    const std::vector<BlockFigures>& blocks() const;
    Quality quality() const;
    const Settings& settings() const { return config; }
    const std::string& pluginPath() const { return plugin->getPluginPath(); }

private:
    void makeStrengthStage();
    // Sizes the buffers for calls of up to `frames` frames; primeResamplers also sets libsoxr up
    // before the stream starts (only then: it runs silence through it).
    void reserveFor(std::size_t frames, bool primeResamplers);
    void runPiece(const float* input, std::size_t frames, std::vector<float>& output);
    void runStrength(bool ending);
    // No more input: the pipeline's and the stage's last frames to `processed`.
    void endInput();
    // Appends the processed frames to output, interleaved, and counts them.
    void deliver(std::vector<float>& output);
    // The same for at most maxFrames of them; the rest stays for the next call.
    void deliver(std::vector<float>& output, std::size_t maxFrames);

    const Settings config;
    std::shared_ptr<PluginHost> plugin;
    std::string vadError;
    bool hasVoiceActivity = false;
    std::size_t nodeLatency = 0;  // 48 kHz samples
    // Frames at the caller's rate the output is held back by on top, to line the resampled
    // stream up with its 10 ms blocks (see ChannelPipeline); 0 but for a live stream.
    std::size_t resamplingDelay = 0;
    std::unique_ptr<ChannelWorkers> workers;
    std::unique_ptr<DenoisePipeline> pipeline;
    std::optional<StrengthStage> strength;

    ChannelBuffers piece;
    ChannelBuffers processed;
    std::size_t reservedFrames = 0;
    double inputEnergy = 0.0;
    double outputEnergy = 0.0;
    std::uint64_t nonFiniteInput = 0;
    std::uint64_t framesIn = 0;
    std::uint64_t framesOut = 0;
    bool finished = false;
};

}  // namespace sonoloom::denoise
