#include "pipeline/Resampler.h"

#include <sonoloom/denoise/DenoiseError.h>

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <string>

namespace sonoloom::denoise {

namespace {

// libsoxr's smallest FFT (2^8): its blocks, not the filter, are most of what it holds back.
constexpr unsigned kSmallestDftLog2 = 8;

}  // namespace

Resampler::Resampler(double fromRate, double toRate, unsigned channelCount, Filter filter)
    : lowLatency(filter == Filter::LowLatency),
      inputRate(fromRate),
      outputRate(toRate),
      ratio(toRate / fromRate),
      channels(channelCount),
      scratch(channelCount),
      inPointers(channelCount),
      outPointers(channelCount) {
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_S, SOXR_FLOAT32_S);
    const soxr_quality_spec_t quality = soxr_quality_spec(lowLatency ? SOXR_LQ : SOXR_HQ, 0);
    // One thread: files already run in parallel, one worker each.
    soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    if (lowLatency) {
        runtime.log2_min_dft_size = kSmallestDftLog2;
        runtime.log2_large_dft_size = kSmallestDftLog2;
    }
    soxr_error_t error = nullptr;
    resampler = soxr_create(fromRate, toRate, channels, &error, &io, &quality, &runtime);
    if (error != nullptr || resampler == nullptr) {
        throw DenoiseError(ErrorCode::InvalidSampleRate,
                           "libsoxr cannot resample " + std::to_string(fromRate) + " Hz to " +
                               std::to_string(toRate) +
                               " Hz: " + (error ? error : "unknown error"));
    }
}

Resampler::~Resampler() {
    soxr_delete(resampler);
}

std::size_t Resampler::mostLagBehindBlocks(double inputRate, double outputRate,
                                           std::size_t blockFrames, Filter filter) {
    Resampler probe(inputRate, outputRate, 1, filter);
    const std::vector<float> silence(blockFrames, 0.0f);
    const float* block = silence.data();
    ChannelBuffers output(1);
    const auto from = static_cast<std::uint64_t>(inputRate);
    const auto to = static_cast<std::uint64_t>(outputRate);
    std::uint64_t produced = 0;
    std::uint64_t most = 0;
    for (std::uint64_t blocks = 1; blocks <= kLagBlocks; ++blocks) {
        probe.process(&block, blockFrames, output);
        produced += output[0].size();
        output[0].clear();
        const std::uint64_t due = blocks * blockFrames * to / from;
        most = std::max(most, due - std::min(due, produced));
    }
    return static_cast<std::size_t>(most);
}

void Resampler::process(const ChannelBuffers& input, std::size_t offset, std::size_t frames,
                        ChannelBuffers& output) {
    for (unsigned c = 0; c < channels; ++c) {
        inPointers[c] = input[c].data() + offset;
    }
    run(inPointers.data(), frames, output);
}

void Resampler::process(const float* const* input, std::size_t frames, ChannelBuffers& output) {
    std::copy(input, input + channels, inPointers.begin());
    run(inPointers.data(), frames, output);
}

void Resampler::reserve(std::size_t frames) {
    const std::size_t capacity =
        static_cast<std::size_t>(std::ceil(static_cast<double>(frames) * ratio)) + 1024;
    for (auto& channel : scratch) {
        if (channel.size() < capacity) {
            channel.resize(capacity);
        }
    }
}

void Resampler::flush(ChannelBuffers& output) {
    run(nullptr, 0, output);
}

void Resampler::prime(std::size_t frames) {
    // Whole periods of both rates (the rates are whole numbers of Hz), so that the silence owes
    // a whole number of output frames; long enough for every buffer of libsoxr to wrap around
    // several times at the call size used from now on.
    const auto from = static_cast<std::uint64_t>(inputRate);
    const auto to = static_cast<std::uint64_t>(outputRate);
    const std::uint64_t common = std::gcd(from, to);
    const std::uint64_t inputPeriod = from / common;
    const std::uint64_t outputPeriod = to / common;
    const std::uint64_t needed = 4 * frames + 32768;
    std::uint64_t periods = 4096;
    if (inputPeriod * periods > kMostSilentFrames) {
        // A rate with a long period (7999 Hz: 7999 frames; 44101 Hz: 44101) would make 4096 of
        // them minutes of silence: the fewest whole periods that are long enough instead.
        periods = (needed + inputPeriod - 1) / inputPeriod;
    }
    // Where 4096 periods are short, as many as before: libsoxr's last bits depend on how much
    // silence went in, and the common rates keep their output.
    while (inputPeriod * periods < needed) {
        periods *= 2;
    }
    const auto silentFrames = static_cast<std::size_t>(inputPeriod * periods);
    ChannelBuffers silence(channels);
    for (auto& channel : silence) {
        channel.assign(silentFrames, 0.0f);
    }
    ChannelBuffers discarded(channels);
    // From now on libsoxr takes small calls of one size, so its buffers go through every state
    // they will meet while it primes, whatever the chunks the caller sends later.
    std::size_t offset = 0;
    if (lowLatency) {
        // In small FFT blocks libsoxr's queues meet states that calls of one size do not show
        // them (one grew 2 s into a 44.1 kHz stream primed so). One large call first grows them
        // past what calls of up to kPrimedCallFrames frames need: libsoxr moves a queue's
        // contents back to its start rather than grow it once 16 KiB are read.
        offset = std::min<std::size_t>(kLargeCallFrames, silentFrames);
        callFrames = 0;
        process(silence, 0, offset, discarded);
    }
    callFrames = kPrimedCallFrames;
    process(silence, offset, silentFrames - offset, discarded);
    const auto owed = static_cast<std::size_t>(outputPeriod * periods);
    framesToDrop = owed - std::min(owed, discarded[0].size());
    reserve(frames);
}

void Resampler::run(const float* const* input, std::size_t frames, ChannelBuffers& output) {
    const bool flushing = input == nullptr;
    const std::size_t capacity =
        static_cast<std::size_t>(std::ceil(static_cast<double>(frames) * ratio)) + 1024;
    if (!flushing && input != inPointers.data()) {
        std::copy(input, input + channels, inPointers.begin());
    }
    std::size_t remaining = frames;

    for (;;) {
        for (unsigned c = 0; c < channels; ++c) {
            // Grows once; never shrinks, so the steady state does not allocate.
            if (scratch[c].size() < capacity) {
                scratch[c].resize(capacity);
            }
            outPointers[c] = scratch[c].data();
        }
        std::size_t consumed = 0;
        std::size_t produced = 0;
        const soxr_error_t error =
            soxr_process(resampler, flushing ? nullptr : inPointers.data(),
                         callFrames == 0 ? remaining : std::min(remaining, callFrames),
                         flushing ? nullptr : &consumed, outPointers.data(), capacity, &produced);
        if (error != nullptr) {
            throw DenoiseError(ErrorCode::PluginFault, std::string("libsoxr failed: ") + error);
        }
        const std::size_t dropped = std::min(framesToDrop, produced);
        framesToDrop -= dropped;
        for (unsigned c = 0; c < channels; ++c) {
            output[c].insert(output[c].end(),
                             scratch[c].begin() + static_cast<std::ptrdiff_t>(dropped),
                             scratch[c].begin() + static_cast<std::ptrdiff_t>(produced));
        }
        if (flushing) {
            // Flushing ends when libsoxr has nothing left to give.
            if (produced == 0) {
                return;
            }
            continue;
        }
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

}  // namespace sonoloom::denoise
