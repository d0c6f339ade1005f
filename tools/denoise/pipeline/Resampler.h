#pragma once

#include "pipeline/ChannelBuffers.h"

#include <cstddef>
#include <vector>

struct soxr;

namespace sonoloom::tools::denoise {

// Streaming sample-rate conversion of several channels with libsoxr at high quality (SOXR_HQ).
// libsoxr compensates its own filter delay: an impulse fed in at time t comes out at time t, and
// all input fed and flushed gives round(frames * ratio) frames.
class Resampler {
public:
    // Throws ToolError (Failure) when libsoxr refuses the rates.
    Resampler(double inputRate, double outputRate, unsigned channels);
    ~Resampler();

    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    // Feeds frames [offset, offset + frames) of each channel of input and appends what is ready to
    // each channel of output.
    void process(const ChannelBuffers& input, std::size_t offset, std::size_t frames,
                 ChannelBuffers& output);
    // Ends the stream: appends everything still held.
    void flush(ChannelBuffers& output);

private:
    // Runs libsoxr until it has consumed all of the given input (none: flush) and appends its
    // output.
    void run(const std::vector<const float*>& input, std::size_t frames, ChannelBuffers& output);

    soxr* resampler = nullptr;
    double ratio;
    unsigned channels;
    ChannelBuffers scratch;
};

}  // namespace sonoloom::tools::denoise
