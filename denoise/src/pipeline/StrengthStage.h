#pragma once

#include "pipeline/AutoLimitRule.h"
#include "pipeline/BandwidthMeter.h"
#include "pipeline/DryWetMixer.h"
#include "pipeline/FrameRing.h"
#include "pipeline/QualityMeter.h"
#include "pipeline/RecordingSpool.h"
#include "pipeline/StrengthSettings.h"
#include "pipeline/VoiceGate.h"

#include <sonoloom/denoise/Quality.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace sonoloom::denoise {

// After the denoising pipeline, at the file's rate, in 10 ms blocks: mixes the aligned input back
// in up to the attenuation limit, applies the voice gate and measures the quality report. Without
// a limit or a gate it only measures and hands the denoised signal on untouched.
//
// The input goes in as it goes into the pipeline, the pipeline's output as it comes out; the stage
// keeps the input until its denoised frames arrive, and with a gate holds the output back by the
// look-back (a bounded delay line), since block k's gain depends on the voice activity of block
// k + look-back. Everything is sized at construction: no block allocates.
//
// With `auto` on a whole recording (StrengthSettings::wholeRecording) it works in two passes: the
// first hears every block, feeds the rule and keeps the aligned input, the denoised signal, the
// voice activity and the gates' decisions in a RecordingSpool, and hands nothing on; once the
// input has ended, the limit is chosen from all of it and replay() mixes the kept blocks as a
// fixed limit would (RNNoise runs once).
class StrengthStage {
public:
    // Per-block figures, for the voice-activity CSV and Denoiser::blocks().
    using BlockRecord = BlockFigures;

    // dryDelayFrames: how far the pipeline's output lags the input on purpose (--keep-latency:
    // the nodes' delay at the file's rate), so that the input is delayed to match it.
    // maxPushFrames: the most frames pushed at once, to size the delay lines. voiceActivity:
    // whether process() gets the voice activity (without it, the stage passes audio on and measures
    // nothing; a gate or `auto` then never opens or leaves full strength).
    StrengthStage(const StrengthSettings& settings, unsigned channels, int sampleRate,
                  std::size_t dryDelayFrames, std::size_t maxPushFrames, bool voiceActivity);

    // Frames [0, frames) of each channel of the pipeline's input.
    void pushInput(const std::vector<std::vector<float>>& input, std::size_t frames);
    // Replaces the pipeline's output in `audio` (appended frames, from the front) by what the
    // stage has ready. vad: per channel, the voice-activity probability of each 10 ms block of
    // input so far, from block vadFirstBlock on (ignored without voiceActivity). ending: no more
    // input.
    void process(std::vector<std::vector<float>>& audio, const std::vector<std::vector<float>>& vad,
                 std::size_t vadFirstBlock, bool ending);
    // The oldest block whose voice activity a later process() still reads; older ones may be
    // dropped, so that a stream of any length takes the same memory.
    std::size_t getOldestVadBlockNeeded() const;

    // File-wide figures, from what went through so far.
    const QualityMeter& getQuality() const { return meter; }
    bool isNarrowBand() const { return bandwidth.isNarrowBand(); }
    // The limit `auto` settled on at the end; nothing unless auto.
    std::optional<double> getAutoLimitDb() const;
    // Whether `auto` chose its limit having heard the whole recording (once the input ended).
    bool heardWholeRecording() const { return wholeGain.has_value(); }
    // The second pass of a recording heard whole, after process(..., ending): appends the next
    // blocks, at least one and up to maxFrames frames when there are more; returns the frames
    // appended, 0 once all were.
    std::size_t replay(std::vector<std::vector<float>>& audio, std::size_t maxFrames);
    // Keeps a BlockRecord of every block from now on (for the CSV; it grows with the file).
    void recordBlocks() { keepRecords = true; }
    const std::vector<BlockRecord>& getBlocks() const { return records; }

    // Frames of latency the look-back adds on a live stream.
    std::size_t getAddedLatencyFrames() const;

private:
    std::size_t blockStart(std::uint64_t block) const;
    // Per channel, the voice activity of each block from firstBlock on.
    struct VoiceActivity {
        const std::vector<std::vector<float>>& blocks;
        std::size_t firstBlock;
    };

    // The next block: taken in, limited, gated, measured, handed on, then dropped.
    void processBlock(std::size_t frames, const std::vector<std::vector<float>>& vad,
                      std::size_t vadFirstBlock, std::vector<std::vector<float>>& audio);
    // Channel's voice-activity probability of block; 0 where there is none.
    float probabilityAt(const VoiceActivity& voice, unsigned channel, std::int64_t block) const;
    // Copies the block's input and denoised frames and reads its voice activity and input levels;
    // returns the input's energy over all channels.
    double takeBlock(std::size_t frames, const VoiceActivity& voice, std::int64_t vadBlock);
    bool isLimited() const;
    // The attenuation limit's gain for the block (fixed or from `auto`); 0: full strength.
    double limitGain(std::size_t frames);
    // Feeds the gates the voice activity up to what the block depends on; sets `opens` (the
    // first entry for linked gates).
    void advanceGates(const VoiceActivity& voice, std::int64_t vadBlock);
    // The first pass of a recording heard whole: the block's figures to the rule, the block to
    // the spool.
    void spoolBlock(std::size_t frames);
    // Mixes in the input up to the limit, applies the gate, meters, and appends the block to
    // audio; returns the output's energy over all channels.
    double applyAndMeter(std::size_t frames, double floorGain,
                         std::vector<std::vector<float>>& audio);
    // The block's figures, for the CSV and Denoiser::blocks().
    void recordBlock(std::size_t frames, double dryEnergy, double outputEnergy, double floorGain);

    const StrengthSettings settings;
    const unsigned channels;
    const int sampleRate;
    const bool hasVoiceActivity;
    const std::size_t maxPush;
    const std::int64_t delayBlocks;
    const std::int64_t lookbackBlocks;
    FrameRing dry;
    FrameRing wet;
    DryWetMixer mixer;
    std::vector<VoiceGate> gates;  // one, or one per channel
    std::optional<AutoLimitRule> autoRule;
    std::optional<RecordingSpool> spool;  // a recording heard whole
    std::optional<double> wholeGain;      // its limit's gain, once chosen
    std::uint64_t spooledBlocks = 0;
    QualityMeter meter;
    BandwidthMeter bandwidth;
    std::vector<BlockRecord> records;

    std::vector<std::vector<float>> dryBlock;
    std::vector<std::vector<float>> wetBlock;
    std::vector<float> mixed;
    std::vector<float> gains;
    std::vector<float> probabilities;
    std::vector<double> dryEnergies;  // of this block, per channel: measured once, used thrice
    std::vector<bool> opens;          // per channel, when the gates are
    std::uint64_t nextBlock = 0;
    std::int64_t gateNext;  // the block of voice activity the gates take next
    bool keepRecords = false;
};

}  // namespace sonoloom::denoise
