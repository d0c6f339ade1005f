#pragma once

#include <sonoloom/denoise/Export.h>

#include <cstddef>
#include <memory>
#include <vector>

namespace sonoloom::denoise {

class Resampler;

/// Sample-rate conversion of several channels, the one the Denoiser uses (libsoxr, high quality),
/// for callers that must hand audio on at another rate than they denoise it at, such as a container
/// that cannot hold the input's rate. Streaming: what is fed in comes out in order and with the
/// converter's delay compensated; all input fed and flushed gives round(frames * ratio) frames.
///
/// Thread contract: one object, one thread at a time.
class SONOLOOM_DENOISE_API RateConverter {
public:
    /// Planar audio: one vector of samples per channel.
    using Channels = std::vector<std::vector<float>>;

    /// Throws DenoiseError: InvalidSampleRate when a rate cannot be converted,
    /// InvalidChannelCount for 0 channels.
    RateConverter(double inputRate, double outputRate, unsigned channels);
    ~RateConverter();

    RateConverter(const RateConverter&) = delete;
    RateConverter& operator=(const RateConverter&) = delete;

    /// Feeds frames [offset, offset + frames) of each channel of input and appends what is ready
    /// to each channel of output. Input and output must have the converter's channel count
    /// (DenoiseError InvalidChannelCount), and every input channel those frames
    /// (InvalidFrameRange).
    void process(const Channels& input, std::size_t offset, std::size_t frames, Channels& output);
    /// Ends the stream: appends everything still held. The output must have the converter's
    /// channel count (DenoiseError InvalidChannelCount).
    void flush(Channels& output);

    /// As process(), for interleaved audio: feeds `frames` frames and appends what is ready to
    /// `output`, interleaved. Once the largest piece was seen, allocates only as `output` grows.
    void processInterleaved(const float* input, std::size_t frames, std::vector<float>& output);
    /// As flush(), appending interleaved frames to `output`.
    void flushInterleaved(std::vector<float>& output);

private:
    // Moves what the planar buffers hold onto the end of output, interleaved, and empties them.
    void appendInterleaved(std::vector<float>& output);

    std::unique_ptr<Resampler> resampler;
    Channels planarInput;   // the interleaved calls' input, one channel at a time
    Channels planarOutput;  // and what they get back before it is interleaved
};

}  // namespace sonoloom::denoise
