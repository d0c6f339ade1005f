#pragma once

#include <sonoloom/Export.h>

#include <cstdint>
#include <string>
#include <vector>

namespace sonoloom {

struct SONOLOOM_API AudioBusFormat {
    std::uint32_t sampleRate;
    std::uint32_t numberOfChannels;
    std::uint32_t numberOfFrames;

    // True when both formats have the same rate, channel count and frame count.
    static bool matchBusFormats(const AudioBusFormat& input, const AudioBusFormat& output);
    // For example "48000 Hz, 1 ch, 480 frames".
    std::string toString() const;

    bool operator==(const AudioBusFormat& other) const {
        return sampleRate == other.sampleRate && numberOfChannels == other.numberOfChannels &&
               numberOfFrames == other.numberOfFrames;
    }
    bool operator!=(const AudioBusFormat& other) const { return !(*this == other); }
};

using AudioBusFormatList = std::vector<AudioBusFormat>;

}  // namespace sonoloom
