#pragma once

#include <sonoloom/AudioBus.h>
#include <sonoloom/AudioBusFormat.h>
#include <sonoloom/SLAny.h>
#include <sonoloom/SingleBusAudioProcessorNode.h>

#include <atomic>
#include <cmath>
#include <cstddef>
#include <deque>

namespace sonoloom::tools::denoise::test {

// A stand-in for the noise filter with a delay the test chooses: while enabled it delays its
// input by `delay` samples and, when rnnoiseLike, also high-passes it with RNNoise's own input
// filter and rides its gain up and down, as a denoiser would. Disabled it copies.
class DelayNode : public SingleBusAudioProcessorNode {
public:
    explicit DelayNode(std::size_t delay, bool rnnoiseLike = false)
        : line(delay, 0.0f), rnnoiseLike(rnnoiseLike) {
        registerProperty(
            "enabled", SLAnyMap{{"type", SLAny("boolean")}},
            SLAny(SLAnyGetter([this]() -> Result<SLAny> { return SLAny(enabled.load()); })),
            SLAny(SLAnySetter([this](const SLAny& value) -> Result<void> {
                enabled.store(SLAny::convert<bool>(value));
                return Result<void>();
            })));
    }

    bool setBusFormat(AudioBusFormat& input, AudioBusFormat& output) override {
        return input == output && input == AudioBusFormat{48000, 1, 480};
    }

    bool process(AudioBus& input, AudioBus& output) noexcept override {
        output.copyFrom(input);
        if (!enabled.load()) {
            return true;
        }
        float* samples = output.buffer->getWritePointer(0);
        for (std::size_t i = 0; i < 480; ++i, ++time) {
            float x = samples[i];
            if (rnnoiseLike) {
                // RNNoise's DC blocker, then a gain that swells between 0.3 and 1.
                const double y = x - 2.0 * x1 + x2 + 1.99599 * y1 - 0.99600 * y2;
                x2 = x1;
                x1 = x;
                y2 = y1;
                y1 = y;
                const double gain = 0.65 + 0.35 * std::sin(static_cast<double>(time) * 2e-4);
                x = static_cast<float>(y * gain);
            }
            line.push_back(x);
            samples[i] = line.front();
            line.pop_front();
        }
        return true;
    }

private:
    std::deque<float> line;
    const bool rnnoiseLike;
    std::atomic<bool> enabled{true};
    std::size_t time = 0;
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
};

}  // namespace sonoloom::tools::denoise::test
