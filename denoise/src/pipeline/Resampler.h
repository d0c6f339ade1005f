#pragma once

#include "pipeline/ChannelBuffers.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct soxr;

namespace sonoloom::denoise {

// Streaming sample-rate conversion of several channels with libsoxr, linear phase. libsoxr
// compensates its own filter delay: an impulse fed in at time t comes out at time t, and all
// input fed and flushed gives round(frames * ratio) frames.
class Resampler {
public:
    enum class Filter {
        // SOXR_HQ: 20-bit, flat to 91 % of the lower Nyquist; holds back about 20 ms each way
        // at 44.1 kHz, most of it the filter's length and the blocks its FFTs work in.
        HighQuality,
        // SOXR_LQ (16-bit, flat to 68 % of the lower Nyquist, 0.35 dB of roll-off) with libsoxr's
        // smallest FFT blocks: 2 ms held back for both ways at 44.1 kHz.
        LowLatency,
    };

    // Throws DenoiseError (InvalidSampleRate) when libsoxr refuses the rates.
    Resampler(double inputRate, double outputRate, unsigned channels,
              Filter filter = Filter::HighQuality);
    ~Resampler();

    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    // The most output frames by which a fresh resampler of these rates runs behind the ends of
    // the blocks it is fed, block after block (block k's end: k * blockFrames * outputRate /
    // inputRate, rounded down), over kLagBlocks blocks: a few short periods of every rate's
    // pattern of libsoxr's own blocks against these.
    static std::size_t mostLagBehindBlocks(double inputRate, double outputRate,
                                           std::size_t blockFrames, Filter filter);
    static constexpr std::size_t kLagBlocks = 200;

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
    bool lowLatency;
    double inputRate;
    double outputRate;
    double ratio;
    static constexpr std::size_t kPrimedCallFrames = 256;
    // The low-latency filter's first call when priming (see prime()).
    static constexpr std::size_t kLargeCallFrames = 65536;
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
