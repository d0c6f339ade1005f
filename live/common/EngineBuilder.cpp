#include "EngineBuilder.h"

#include <chrono>
#include <cstdio>
#include <exception>

namespace sonoloom::live {

namespace {

// How often the builder looks for a request: the audio thread cannot wake it without a lock.
constexpr auto kPollInterval = std::chrono::milliseconds(5);

}  // namespace

EngineBuilder::EngineBuilder(double rate, unsigned channelCount)
    : sampleRate(rate), channels(channelCount), thread([this] { loop(); }) {}

EngineBuilder::~EngineBuilder() {
    {
        const std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    wake.notify_all();
    thread.join();
    delete made.exchange(nullptr);
    delete retired.exchange(nullptr);
}

void EngineBuilder::request(const LiveControls& controls) {
    const float values[] = {controls.attenuationLimitDb,
                            controls.autoLimit ? 1.0f : 0.0f,
                            controls.gateThreshold,
                            controls.gateHoldMs,
                            controls.gateLookbackMs,
                            controls.enabled ? 1.0f : 0.0f,
                            controls.gatePerChannel ? 1.0f : 0.0f};
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        wanted[i].store(values[i], std::memory_order_relaxed);
    }
    generation.fetch_add(1, std::memory_order_release);
}

std::unique_ptr<DelayedDenoiser> EngineBuilder::take() {
    return std::unique_ptr<DelayedDenoiser>(made.exchange(nullptr, std::memory_order_acquire));
}

bool EngineBuilder::retire(std::unique_ptr<DelayedDenoiser>& engine) {
    DelayedDenoiser* expected = nullptr;
    if (!retired.compare_exchange_strong(expected, engine.get(), std::memory_order_release)) {
        return false;
    }
    static_cast<void>(engine.release());
    return true;
}

void EngineBuilder::reset() {
    const std::lock_guard<std::mutex> lock(mutex);
    served = generation.load(std::memory_order_acquire);
    delete made.exchange(nullptr);
}

LiveControls EngineBuilder::requested() const {
    float values[static_cast<std::size_t>(Control::Count)];
    const float* ports[static_cast<std::size_t>(Control::Count)];
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        values[i] = wanted[i].load(std::memory_order_relaxed);
        ports[i] = &values[i];
    }
    return LiveControls::fromPorts(ports, channels > 1);
}

void EngineBuilder::loop() {
    std::unique_lock<std::mutex> lock(mutex);
    while (!stopping) {
        wake.wait_for(lock, kPollInterval);
        delete retired.exchange(nullptr, std::memory_order_acquire);
        const std::uint64_t asked = generation.load(std::memory_order_acquire);
        if (stopping || asked == served) {
            continue;
        }
        const LiveControls controls = requested();
        lock.unlock();
        std::unique_ptr<DelayedDenoiser> engine;
        try {
            engine = std::make_unique<DelayedDenoiser>(controls, sampleRate, channels);
        } catch (const std::exception& error) {
            // Not the audio thread: the old engine goes on, and the reason is told.
            std::fprintf(stderr, "sonoloom-denoise plug-in: %s\n", error.what());
        }
        lock.lock();
        // Asked again meanwhile: that one is made next, this one is not wanted.
        if (generation.load(std::memory_order_acquire) == asked) {
            served = asked;
            delete made.exchange(engine.release(), std::memory_order_acq_rel);
        }
    }
}

}  // namespace sonoloom::live
