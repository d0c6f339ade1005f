/*
 * Picks the window with the highest total voice activity using a sliding sum over the blocks. It
 * then turns the window's first block into a frame, clamped so that the whole excerpt stays inside
 * the file.
 */
#include "report/ExcerptPicker.h"

#include <algorithm>
#include <cmath>

namespace sonoloom::tools::denoise {

ExcerptPicker::Excerpt ExcerptPicker::pick(const std::vector<float>& voiceActivity,
                                           double blockSeconds, std::uint64_t totalFrames,
                                           double sampleRate, double seconds) {
    Excerpt excerpt;
    // For example, 10 s at 48 kHz wants 480000 frames; a shorter file caps it at its own length.
    excerpt.frames = std::min<std::uint64_t>(
        totalFrames, static_cast<std::uint64_t>(std::llround(seconds * sampleRate)));
    // In these cases the excerpt starts at frame 0.
    if (excerpt.frames == totalFrames || voiceActivity.empty() || blockSeconds <= 0.0) {
        return excerpt;
    }
    // Window length in blocks, at least one: 10 s of 0.01 s blocks gives 1000.
    const std::size_t window =
        std::max<std::size_t>(1, static_cast<std::size_t>(std::llround(seconds / blockSeconds)));
    // Windows that end inside the file.
    const auto fileBlocks =
        static_cast<std::size_t>(static_cast<double>(totalFrames) / sampleRate / blockSeconds);
    const std::size_t blocks = std::min(voiceActivity.size(), fileBlocks);
    // With no room for a second window start, the first window is the only choice.
    if (blocks <= window) {
        return excerpt;
    }
    // A sliding sum; double, so that adding and taking away leaves no drift worth a tie.
    double sum = 0.0;
    for (std::size_t i = 0; i < window; ++i) {
        sum += voiceActivity[i];
    }
    double best = sum;
    std::size_t bestStart = 0;
    for (std::size_t start = 1; start + window <= blocks; ++start) {
        sum += static_cast<double>(voiceActivity[start + window - 1]) - voiceActivity[start - 1];
        // A later window must beat the best by more than 1e-9, so equal sums keep the earliest
        // start.
        if (sum > best + 1e-9) {
            best = sum;
            bestStart = start;
        }
    }
    // Block 250 of 0.01 s at 48 kHz starts at frame 120000, unless that leaves too few frames
    // before the end.
    excerpt.firstFrame = std::min<std::uint64_t>(
        totalFrames - excerpt.frames,
        static_cast<std::uint64_t>(
            std::llround(static_cast<double>(bestStart) * blockSeconds * sampleRate)));
    return excerpt;
}

}  // namespace sonoloom::tools::denoise
