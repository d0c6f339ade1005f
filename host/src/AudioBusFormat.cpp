/*
 * Compares bus formats and renders them as readable text.
 */
#include <sonoloom/AudioBusFormat.h>

namespace sonoloom {

// Delegates to operator==, so all three fields must be equal.
bool AudioBusFormat::matchBusFormats(const AudioBusFormat& input, const AudioBusFormat& output) {
    return input == output;
}

std::string AudioBusFormat::toString() const {
    return std::to_string(sampleRate) + " Hz, " + std::to_string(numberOfChannels) + " ch, " +
           std::to_string(numberOfFrames) + " frames";
}

}  // namespace sonoloom
