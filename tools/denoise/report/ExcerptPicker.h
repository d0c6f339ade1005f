#pragma once

#include <cstdint>
#include <vector>

namespace sonoloom::tools::denoise {

// Chooses the stretch of a file to listen to: the window of the wanted length with the most voice
// activity, so that the excerpt has speech in it.
class ExcerptPicker {
public:
    struct Excerpt {
        std::uint64_t firstFrame = 0;
        std::uint64_t frames = 0;
    };

    // voiceActivity: probability per block of blockSeconds from frame 0 (may be empty: then the
    // start). A file shorter than the wanted length is taken whole. Ties go to the earliest window.
    static Excerpt pick(const std::vector<float>& voiceActivity, double blockSeconds,
                        std::uint64_t totalFrames, double sampleRate, double seconds);
};

}  // namespace sonoloom::tools::denoise
