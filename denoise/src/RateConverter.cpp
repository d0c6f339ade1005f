/*
 * Wraps a Resampler for callers that hold audio either as one vector per channel or interleaved.
 * The planar calls check channel counts and the requested frame range, throwing DenoiseError on a
 * mismatch, before handing the caller's vectors to the resampler. The interleaved calls split the
 * input into the planarInput scratch vectors, resample into planarOutput, then interleave
 * planarOutput onto the end of the caller's vector and clear it. flushInterleaved drains the
 * resampler's last frames the same way.
 */
#include <sonoloom/denoise/RateConverter.h>

#include "pipeline/Resampler.h"

#include <sonoloom/denoise/DenoiseError.h>

#include <cstdint>
#include <string>

namespace sonoloom::denoise {

namespace {

std::string channelWord(std::size_t channels) {
    return std::to_string(channels) + (channels == 1 ? " channel" : " channels");
}

std::unique_ptr<Resampler> makeResampler(double inputRate, double outputRate, unsigned channels) {
    // Zero channels is refused here, before the Resampler or the scratch vectors are built.
    if (channels == 0) {
        throw DenoiseError(ErrorCode::InvalidChannelCount,
                           "RateConverter for 0 channels: it needs at least one");
    }
    return std::make_unique<Resampler>(inputRate, outputRate, channels);
}

// The resampler reads every channel it was made for and appends to as many: fewer would be read
// or written past the caller's vectors.
void checkChannels(const char* what, std::size_t given, unsigned declared) {
    if (given != declared) {
        throw DenoiseError(ErrorCode::InvalidChannelCount,
                           std::string("RateConverter for ") + channelWord(declared) + ": the " +
                               what + " has " + std::to_string(given));
    }
}

}  // namespace

RateConverter::RateConverter(double inputRate, double outputRate, unsigned channels)
    : resampler(makeResampler(inputRate, outputRate, channels)),
      planarInput(channels),
      planarOutput(channels) {}

RateConverter::~RateConverter() = default;

void RateConverter::process(const Channels& input, std::size_t offset, std::size_t frames,
                            Channels& output) {
    const unsigned channels = resampler->channelCount();
    checkChannels("input", input.size(), channels);
    checkChannels("output", output.size(), channels);
    for (std::size_t c = 0; c < input.size(); ++c) {
        const std::size_t length = input[c].size();
        // Every channel must hold offset + frames frames, not just the first. For example, with
        // length 100, offset 90 and frames 20, 20 > 10, so it throws.
        if (offset > length || frames > length - offset) {
            // Written without adding, which could wrap around.
            throw DenoiseError(ErrorCode::InvalidFrameRange,
                               "RateConverter: frames " + std::to_string(offset) + " to " +
                                   (frames > SIZE_MAX - offset ? std::string("beyond")
                                                               : std::to_string(offset + frames)) +
                                   " asked of input channel " + std::to_string(c) + ", which has " +
                                   std::to_string(length) + " frames");
        }
    }
    resampler->process(input, offset, frames, output);
}

void RateConverter::flush(Channels& output) {
    checkChannels("output", output.size(), resampler->channelCount());
    resampler->flush(output);
}

void RateConverter::processInterleaved(const float* input, std::size_t frames,
                                       std::vector<float>& output) {
    // The channel count comes from the vectors sized at construction, so input must hold at least
    // frames * channels floats.
    const std::size_t channels = planarInput.size();
    for (std::size_t c = 0; c < channels; ++c) {
        std::vector<float>& channel = planarInput[c];
        channel.resize(frames);
        for (std::size_t i = 0; i < frames; ++i) {
            // Frame i of channel c sits at i * channels + c: with 2 channels, frame 3 of channel 1
            // is input[7].
            channel[i] = input[i * channels + c];
        }
    }
    resampler->process(planarInput, 0, frames, planarOutput);
    appendInterleaved(output);
}

void RateConverter::flushInterleaved(std::vector<float>& output) {
    resampler->flush(planarOutput);
    appendInterleaved(output);
}

void RateConverter::appendInterleaved(std::vector<float>& output) {
    const std::size_t channels = planarOutput.size();
    // Every channel is taken to have as many frames as channel 0.
    const std::size_t frames = planarOutput[0].size();
    const std::size_t start = output.size();
    // Output grows once, then each channel's samples are written into its own stride slot after
    // the existing contents.
    output.resize(start + frames * channels);
    for (std::size_t c = 0; c < channels; ++c) {
        const float* from = planarOutput[c].data();
        float* to = output.data() + start + c;
        for (std::size_t i = 0; i < frames; ++i) {
            to[i * channels] = from[i];
        }
        // Clearing leaves the next process or flush call appending onto empty vectors, so no frame
        // is delivered twice.
        planarOutput[c].clear();
    }
}

}  // namespace sonoloom::denoise
