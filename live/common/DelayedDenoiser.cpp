#include "DelayedDenoiser.h"

#include <algorithm>
#include <cstdint>
#include <numeric>

namespace sonoloom::live {

namespace {

// Long enough for the 10 ms blocks, libsoxr's calls and both rates to meet in every way.
constexpr double kMeasureSeconds = 1.5;
// A rate's period against 48 kHz (rate / gcd frames) is short at up to a tenth of a second: the
// measurement then sees it at least 15 times.
constexpr std::uint64_t kShortPeriodsPerSecond = 10;
// Largest chunks beyond the ring's length that warmUp() runs.
constexpr std::size_t kWarmUpChunks = 4;

}  // namespace

DelayedDenoiser::DelayedDenoiser(const LiveControls& controls, double sampleRate,
                                 unsigned channelCount, std::size_t blockFrames)
    : madeFor(controls),
      blockPromise(blockFrames),
      channels(channelCount),
      denoiser(controls.toSettings(sampleRate, channelCount, kMaxChunkFrames)),
      holdBack(measureHoldBack(denoiser.settings(), blockFrames)),
      latency(denoiser.latencyFrames() + holdBack),
      ringFrames(holdBack + 2 * kMaxChunkFrames + 1),
      heldFrames(holdBack) {
    // Nothing is ready at the start: the held-back frames are silence.
    ring.assign(ringFrames * channels, 0.0f);
    produced.reserve((holdBack + 2 * kMaxChunkFrames) * channels);
    dryLine.assign(std::max<std::size_t>(latency, 1) * channels, 0.0f);
}

std::size_t DelayedDenoiser::chunkFrames() const {
    return blockPromise == 0 ? kMaxChunkFrames : kMaxChunkFrames / blockPromise * blockPromise;
}

bool DelayedDenoiser::sameAs(const DelayedDenoiser& other) const {
    return blockPromise == other.blockPromise && madeFor.sameDenoiser(other.madeFor);
}

std::size_t DelayedDenoiser::measureHoldBack(const denoise::Settings& settings,
                                             std::size_t blockFrames) {
    // One frame at a time meets every point where a block or a libsoxr call ends; with a promise,
    // only the ends of promised blocks matter.
    denoise::Denoiser probe(settings);
    const std::size_t step = std::max<std::size_t>(blockFrames, 1);
    const auto total = static_cast<std::size_t>(kMeasureSeconds * settings.sampleRate);
    const std::vector<float> silence(step * settings.channels, 0.0f);
    std::vector<float> output;
    output.reserve((kMaxChunkFrames + total) * settings.channels);
    std::size_t most = 0;
    std::size_t out = 0;
    for (std::size_t in = step; in <= total; in += step) {
        out += probe.process(silence.data(), step, output);
        most = std::max(most, in - std::min(in, out));
        output.clear();
    }
    // Resampled, libsoxr's lag can drift by a few frames after the first 1.5 s as its calls and
    // blocks meet in new ways: with the low-latency resampling the plug-ins use, over ten
    // minutes, by at most 2 frames at the rates whose period against 48 kHz is short (8 to
    // 192 kHz, 11025 Hz too), where 1 ms more keeps the output from ever running dry; by up to
    // 29 (7999 Hz) where the period is a second, as with 44101 Hz: 5 ms more there.
    if (settings.sampleRate != 48000.0) {
        const auto rate = static_cast<std::uint64_t>(settings.sampleRate);
        const std::uint64_t period = rate / std::gcd(rate, std::uint64_t{48000});
        const double marginSeconds = period <= rate / kShortPeriodsPerSecond ? 0.001 : 0.005;
        most += static_cast<std::size_t>(settings.sampleRate * marginSeconds);
    }
    return most;
}

void DelayedDenoiser::run(const float* input, float* output, float* dry, std::size_t frames) {
    const std::size_t dryFrames = dryLine.size() / channels;
    for (std::size_t i = 0; i < frames; ++i) {
        float* slot = dryLine.data() + dryFrame * channels;
        std::copy_n(slot, channels, dry + i * channels);
        std::copy_n(input + i * channels, channels, slot);
        dryFrame = dryFrame + 1 == dryFrames ? 0 : dryFrame + 1;
    }
    produced.clear();
    const std::size_t ready = denoiser.process(input, frames, produced);
    // In behind what is held.
    std::size_t write = (readFrame + heldFrames) % ringFrames;
    for (std::size_t i = 0; i < ready; ++i) {
        std::copy_n(produced.data() + i * channels, channels, ring.data() + write * channels);
        write = write + 1 == ringFrames ? 0 : write + 1;
    }
    heldFrames += ready;
    // Out from the front.
    const std::size_t available = std::min(frames, heldFrames);
    for (std::size_t i = 0; i < available; ++i) {
        std::copy_n(ring.data() + readFrame * channels, channels, output + i * channels);
        readFrame = readFrame + 1 == ringFrames ? 0 : readFrame + 1;
    }
    heldFrames -= available;
    if (available < frames) {
        std::fill(output + available * channels, output + frames * channels, 0.0f);
        missed += frames - available;
    }
}

void DelayedDenoiser::warmUp() {
    const std::size_t chunk = chunkFrames();
    const std::vector<float> silence(chunk * channels, 0.0f);
    std::vector<float> output(silence.size());
    std::vector<float> dry(silence.size());
    // Through the ring and the dry line once over, and every buffer of the library at its largest.
    const std::size_t frames =
        std::max(ringFrames, dryLine.size() / channels) + kWarmUpChunks * chunk;
    for (std::size_t done = 0; done < frames; done += chunk) {
        run(silence.data(), output.data(), dry.data(), chunk);
    }
}

float DelayedDenoiser::voiceActivity() const {
    return denoiser.lastVoiceActivity().value_or(0.0f);
}

}  // namespace sonoloom::live
