#pragma once

#include <sonoloom/AudioBuffer.h>
#include <sonoloom/Export.h>

#include <vector>

namespace sonoloom {

// One bus of a node: a view of its float samples. Made as AudioBus{&buffer}.
//
// Threads: like its buffer, used by one thread at a time; the audio thread during process.
struct SONOLOOM_API AudioBus {
    AudioBuffer<float>* buffer;

    // [audio thread] Copies the channels and frames that both buffers have; returns whether the
    // shapes (channels and frames) matched. A bus without a buffer copies nothing and returns
    // false. Real-time safe: neither allocates, locks, logs nor throws.
    bool copyFrom(const AudioBus& source) noexcept;
};

// [control thread] Made and resized before processing starts; the audio thread only reads and
// writes the buses in it, which allocates nothing.
using AudioBusList = std::vector<AudioBus>;

}  // namespace sonoloom
