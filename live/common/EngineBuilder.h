#pragma once

#include "DelayedDenoiser.h"
#include "LiveControls.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace sonoloom::live {

// Makes DelayedDenoisers for new control values on a thread of its own, since making one
// allocates and takes milliseconds, and deletes the ones the audio thread is done with. The audio
// thread only reads and writes atomics here: it never locks and never waits.
class EngineBuilder {
public:
    EngineBuilder(double sampleRate, unsigned channels);
    ~EngineBuilder();
    EngineBuilder(const EngineBuilder&) = delete;
    EngineBuilder& operator=(const EngineBuilder&) = delete;

    // Asks for an engine for these controls; a later request replaces an earlier one not yet
    // served. [audio thread]
    void request(const LiveControls& controls);
    // The engine last made, or null. [audio thread]
    std::unique_ptr<DelayedDenoiser> take();
    // Hands an engine over to be deleted off the audio thread; false (and the engine kept) while
    // the previous one has not gone yet. [audio thread]
    bool retire(std::unique_ptr<DelayedDenoiser>& engine);
    // Drops what was asked for and made, at activate/deactivate. [not the audio thread]
    void reset();

private:
    void loop();
    LiveControls requested() const;

    const double sampleRate;
    const unsigned channels;
    std::array<std::atomic<float>, static_cast<std::size_t>(Control::Count)> wanted{};
    std::atomic<std::uint64_t> generation{0};
    std::uint64_t served = 0;  // the builder thread's own
    std::atomic<DelayedDenoiser*> made{nullptr};
    std::atomic<DelayedDenoiser*> retired{nullptr};

    std::mutex mutex;  // the builder thread's sleep only
    std::condition_variable wake;
    bool stopping = false;
    std::thread thread;
};

}  // namespace sonoloom::live
