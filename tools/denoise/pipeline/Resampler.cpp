/*
 * Wraps a streaming libsoxr resampler. The constructor asks for split float32 channels on both
 * sides (one pointer per channel), high quality and one thread. process and flush both go through
 * run, which calls soxr_process repeatedly into per-channel scratch buffers and appends each
 * call's output to the caller's channels. Only flush, after the last process, returns the tail
 * that libsoxr still holds.
 */
#include "pipeline/Resampler.h"

#include "app/ToolError.h"

#include <soxr.h>

#include <cmath>
#include <string>

namespace sonoloom::tools::denoise {

Resampler::Resampler(double inputRate, double outputRate, unsigned channelCount)
    : ratio(outputRate / inputRate), channels(channelCount), scratch(channelCount) {
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_S, SOXR_FLOAT32_S);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    // One thread: files already run in parallel, one worker each.
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_error_t error = nullptr;
    resampler = soxr_create(inputRate, outputRate, channels, &error, &io, &quality, &runtime);
    // A null handle is treated as a failure even without an error text.
    if (error != nullptr || resampler == nullptr) {
        throw ToolError(ExitCode::Failure, "libsoxr cannot resample " + std::to_string(inputRate) +
                                               " Hz to " + std::to_string(outputRate) +
                                               " Hz: " + (error ? error : "unknown error"));
    }
}

Resampler::~Resampler() {
    soxr_delete(resampler);
}

void Resampler::process(const ChannelBuffers& input, std::size_t offset, std::size_t frames,
                        ChannelBuffers& output) {
    std::vector<const float*> pointers(channels);
    for (unsigned c = 0; c < channels; ++c) {
        // Each channel of input must hold at least offset + frames samples.
        pointers[c] = input[c].data() + offset;
    }
    run(pointers, frames, output);
}

void Resampler::flush(ChannelBuffers& output) {
    run({}, 0, output);
}

void Resampler::run(const std::vector<const float*>& input, std::size_t frames,
                    ChannelBuffers& output) {
    const bool flushing = input.empty();
    // Room for the expected output plus 1024 frames of slack: 480 frames from 48 kHz to 44.1 kHz
    // (ratio 0.91875) give 441 + 1024 = 1465.
    const std::size_t capacity =
        static_cast<std::size_t>(std::ceil(static_cast<double>(frames) * ratio)) + 1024;
    std::vector<float*> outPointers(channels);
    std::vector<const float*> inPointers = input;
    std::size_t remaining = frames;

    for (;;) {
        for (unsigned c = 0; c < channels; ++c) {
            // Scratch is reused across calls, and resizing to the same capacity keeps its memory.
            scratch[c].resize(capacity);
            outPointers[c] = scratch[c].data();
        }
        std::size_t consumed = 0;
        std::size_t produced = 0;
        const soxr_error_t error =
            soxr_process(resampler, flushing ? nullptr : inPointers.data(), remaining,
                         flushing ? nullptr : &consumed, outPointers.data(), capacity, &produced);
        if (error != nullptr) {
            throw ToolError(ExitCode::Failure, std::string("libsoxr failed: ") + error);
        }
        for (unsigned c = 0; c < channels; ++c) {
            output[c].insert(output[c].end(), scratch[c].begin(),
                             scratch[c].begin() + static_cast<std::ptrdiff_t>(produced));
        }
        if (flushing) {
            // Flushing ends when libsoxr has nothing left to give.
            if (produced == 0) {
                return;
            }
            continue;
        }
        // Moves every channel pointer past what libsoxr took, so the next pass feeds only the
        // rest.
        remaining -= consumed;
        for (unsigned c = 0; c < channels; ++c) {
            inPointers[c] += consumed;
        }
        // Input fully taken and the output buffer not filled up: nothing more is ready.
        if (remaining == 0 && produced < capacity) {
            return;
        }
    }
}

}  // namespace sonoloom::tools::denoise
