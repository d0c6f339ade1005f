#pragma once

#include "pipeline/ChannelBuffers.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct soxr;

namespace sonoloom::denoise {

// Streaming sample-rate conversion of several channels with libsoxr at high quality (SOXR_HQ).
// libsoxr compensates its own filter delay: an impulse fed in at time t comes out at time t, and
// all input fed and flushed gives round(frames * ratio) frames.
class Resampler {
public:
    // Throws DenoiseError (InvalidSampleRate) when libsoxr refuses the rates.
    Resampler(double inputRate, double outputRate, unsigned channels);
    ~Resampler();

    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    // Feeds frames [offset, offset + frames) of each channel of input and appends what is ready to
    // each channel of output.
    void process(const ChannelBuffers& input, std::size_t offset, std::size_t frames,
                 ChannelBuffers& output);
    // The same from one pointer per channel.
    void process(const float* const* input, std::size_t frames, ChannelBuffers& output);
    // Sizes the scratch space for calls of up to `frames` input frames, so that they allocate
    // nothing but what they append.
    void reserve(std::size_t frames);
    // Ends the stream: appends everything still held.
    void flush(ChannelBuffers& output);
    // Runs a stretch of silence through libsoxr before the stream starts and drops what comes
    // of it, so that its lazy set-up and the growth of its buffers happen now rather than in
    // later calls of up to `frames` frames; from then on libsoxr takes calls of one small size.
    // The output keeps its place sample for sample; its rounding is libsoxr's for that cut.
    void prime(std::size_t frames);
    unsigned channelCount() const { return channels; }

private:
    // Runs libsoxr until it has consumed all of the given input (null: flush) and appends its
    // output.
    void run(const float* const* input, std::size_t frames, ChannelBuffers& output);

    soxr* resampler = nullptr;
    double inputRate;
    double outputRate;
    double ratio;
    static constexpr std::size_t kPrimedCallFrames = 256;
    // The most silence prime() runs as 4096 periods, enough for every common rate (11025 Hz, the
    // longest: 48 kHz's period back to it is 640 frames); past it, what the buffers need.
    static constexpr std::uint64_t kMostSilentFrames = std::uint64_t{1} << 22;
    // The most input frames one soxr_process() call takes; 0: everything at once.
    std::size_t callFrames = 0;
    // Output frames still owed to the silence of prime(), dropped before anything is appended.
    std::size_t framesToDrop = 0;
    unsigned channels;
    // Kept between calls so that streaming allocates nothing once they have grown.
    ChannelBuffers scratch;
    std::vector<const float*> inPointers;
    std::vector<float*> outPointers;
};

}  // namespace sonoloom::denoise
