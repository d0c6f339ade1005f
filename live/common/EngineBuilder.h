#pragma once

#include "DelayedDenoiser.h"
#include "InstanceLog.h"
#include "LiveControls.h"

#include <semaphore.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace sonoloom::live {

// Makes DelayedDenoisers for new control values on a thread of its own, since making one
// allocates and takes milliseconds, and deletes the ones the audio thread is done with. The audio
// thread only reads and writes atomics here and posts a semaphore: it never locks and never
// waits. The thread sleeps until it is posted, so an idle instance never wakes up.
//
// Under continuous automation every build is finished and handed over, then the latest values
// are built: each change lands within about two builds, however often the controls move.
class EngineBuilder {
public:
    EngineBuilder(double sampleRate, unsigned channels, std::size_t blockFrames, InstanceLog log);
    ~EngineBuilder();
    EngineBuilder(const EngineBuilder&) = delete;
    EngineBuilder& operator=(const EngineBuilder&) = delete;

    // Asks for an engine for these controls; a later request replaces an earlier one not yet
    // begun. [audio thread]
    void request(const LiveControls& controls);
    // The engine last made, or null. [audio thread]
    std::unique_ptr<DelayedDenoiser> take();
    // Hands an engine over to be deleted off the audio thread; false (and the engine kept) while
    // the previous one has not gone yet. [audio thread]
    bool retire(std::unique_ptr<DelayedDenoiser>& engine);
    // From now on engines are made for blocks of any length (the host broke its promise).
    // [audio thread]
    void dropBlockPromise() { blockFrames.store(0, std::memory_order_relaxed); }
    // The block length engines are made for (see DelayedDenoiser), 0 for any. [any thread]
    std::size_t blockPromise() const { return blockFrames.load(std::memory_order_relaxed); }
    // Drops what was asked for and made, at activate/deactivate; a build under way is dropped
    // when it ends. [not the audio thread]
    void reset();

private:
    void loop();
    // The values last asked for and their generation, read whole however the audio thread
    // writes meanwhile.
    std::uint64_t readRequest(LiveControls& controls) const;

    const double sampleRate;
    const unsigned channels;
    const InstanceLog log;
    std::atomic<std::size_t> blockFrames;
    // A sequence lock: odd while the audio thread writes the values.
    std::array<std::atomic<float>, static_cast<std::size_t>(Control::Count)> wanted{};
    std::atomic<std::uint64_t> generation{0};
    std::atomic<DelayedDenoiser*> made{nullptr};
    std::atomic<DelayedDenoiser*> retired{nullptr};

    sem_t wake;  // posted for each request and retirement: sem_post neither locks nor waits
    std::atomic<bool> stopping{false};
    std::mutex mutex;          // the builder thread against reset(), never the audio thread
    std::uint64_t served = 0;  // the generation last built
    std::uint64_t resets = 0;  // engines begun before a reset are dropped
    std::thread thread;
};

}  // namespace sonoloom::live
