#pragma once

#include <sonoloom/AudioBuffer.h>
#include <sonoloom/Export.h>

#include <vector>

namespace sonoloom {

// One bus of a node: a view of its float samples. Made as AudioBus{&buffer}.
struct SONOLOOM_API AudioBus {
    AudioBuffer<float>* buffer;

    // Copies the channels and frames that both buffers have; returns whether the shapes
    // (channels and frames) matched. A bus without a buffer copies nothing and returns false.
    // Allocates nothing; safe on the audio thread.
    bool copyFrom(const AudioBus& source);
};

using AudioBusList = std::vector<AudioBus>;

}  // namespace sonoloom
