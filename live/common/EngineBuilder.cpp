/*
 * EngineBuilder builds DelayedDenoiser engines on a thread of its own and deletes retired ones
 * there. request publishes control values through a generation counter and wakes the thread. The
 * thread reads a consistent snapshot, builds and warms an engine, and parks it in made for take().
 * retire hands an old engine back for the thread to delete, and reset discards any parked engine
 * and marks the current request as served.
 */
#include "EngineBuilder.h"

#include <cerrno>
#include <exception>

namespace sonoloom::live {

EngineBuilder::EngineBuilder(double rate, unsigned channelCount, std::size_t promisedBlockFrames,
                             InstanceLog instanceLog)
    : sampleRate(rate),
      channels(channelCount),
      log(std::move(instanceLog)),
      blockFrames(promisedBlockFrames) {
    sem_init(&wake, 0, 0);
    thread = std::thread([this] { loop(); });
}

EngineBuilder::~EngineBuilder() {
    stopping.store(true, std::memory_order_release);
    sem_post(&wake);
    thread.join();
    sem_destroy(&wake);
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
    // Seqlock write: the generation is odd while the values change and even again afterwards, so a
    // reader that sees an odd count, or a count that changed during its reads, retries. Each
    // request advances it by 2, for example from 4 to 6.
    generation.fetch_add(1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        wanted[i].store(values[i], std::memory_order_relaxed);
    }
    generation.fetch_add(1, std::memory_order_release);
    sem_post(&wake);
}

std::unique_ptr<DelayedDenoiser> EngineBuilder::take() {
    return std::unique_ptr<DelayedDenoiser>(made.exchange(nullptr, std::memory_order_acquire));
}

bool EngineBuilder::retire(std::unique_ptr<DelayedDenoiser>& engine) {
    DelayedDenoiser* expected = nullptr;
    // Only one retired engine can wait at a time. If the thread has not yet deleted the last one,
    // this returns false and the caller keeps ownership.
    if (!retired.compare_exchange_strong(expected, engine.get(), std::memory_order_release)) {
        return false;
    }
    static_cast<void>(engine.release());
    sem_post(&wake);
    return true;
}

void EngineBuilder::reset() {
    const std::lock_guard<std::mutex> lock(mutex);
    // Bumping resets makes a build already under way get dropped instead of handed over. Setting
    // served to the current generation keeps the thread from rebuilding for a request it has
    // already seen.
    ++resets;
    LiveControls ignored;
    served = readRequest(ignored);
    delete made.exchange(nullptr);
}

std::uint64_t EngineBuilder::readRequest(LiveControls& controls) const {
    float values[static_cast<std::size_t>(Control::Count)];
    const float* ports[static_cast<std::size_t>(Control::Count)];
    for (;;) {
        const std::uint64_t before = generation.load(std::memory_order_acquire);
        if (before % 2 != 0) {
            continue;  // being written: a few stores, done at once
        }
        for (std::size_t i = 0; i < wanted.size(); ++i) {
            values[i] = wanted[i].load(std::memory_order_relaxed);
            ports[i] = &values[i];
        }
        std::atomic_thread_fence(std::memory_order_acquire);
        // The values are used only if the generation did not change across the reads, so they all
        // come from one request.
        if (generation.load(std::memory_order_relaxed) == before) {
            controls = LiveControls::fromPorts(ports, channels > 1);
            return before;
        }
    }
}

void EngineBuilder::loop() {
    for (;;) {
        // sem_wait is retried when a signal interrupts it. Each post wakes one pass; a pass woken
        // by retire, or by a request already built, finds asked == served and only deletes the
        // retired engine.
        while (sem_wait(&wake) != 0 && errno == EINTR) {
        }
        if (stopping.load(std::memory_order_acquire)) {
            return;
        }
        delete retired.exchange(nullptr, std::memory_order_acquire);
        LiveControls controls;
        std::uint64_t epoch = 0;
        {
            const std::lock_guard<std::mutex> lock(mutex);
            const std::uint64_t asked = readRequest(controls);
            if (asked == served) {
                continue;
            }
            served = asked;
            epoch = resets;
        }
        std::unique_ptr<DelayedDenoiser> engine;
        try {
            engine =
                std::make_unique<DelayedDenoiser>(controls, sampleRate, channels, blockPromise());
            // Its memory touched here, not by the audio thread's first run().
            engine->warmUp();
        } catch (const std::exception& error) {
            // Not the audio thread: the old engine goes on, and the reason is told.
            log.error(error.what());
            continue;
        }
        const std::lock_guard<std::mutex> lock(mutex);
        if (epoch == resets) {
            // Handed over even when newer values came meanwhile: they are built next, so that
            // controls that never stop moving still take effect.
            delete made.exchange(engine.release(), std::memory_order_acq_rel);
        }
    }
}

}  // namespace sonoloom::live
