/*
 * Forwards each call of the public reader to an AudioInput it owns. All opening, format detection
 * and validation happen once, in AudioInput's constructor, and each getter here returns what was
 * found then.
 */
#include <sonoloom/audiofile/AudioFileReader.h>

#include "AudioInput.h"

namespace sonoloom::audiofile {

AudioFileReader::AudioFileReader(const std::string& path, const std::optional<RawFormat>& raw,
                                 bool strict)
    : input(std::make_unique<AudioInput>(path, raw, strict)) {}

// Defaulted here, where AudioInput is a complete type, so that the unique_ptr can destroy it.
AudioFileReader::~AudioFileReader() = default;

int AudioFileReader::getSampleRate() const {
    return input->getSampleRate();
}
int AudioFileReader::getChannels() const {
    return input->getChannels();
}
int AudioFileReader::getFormat() const {
    return input->getFormat();
}
std::optional<std::uint64_t> AudioFileReader::getAnnouncedFrames() const {
    return input->getAnnouncedFrames();
}
const std::string& AudioFileReader::getPath() const {
    return input->getPath();
}
SNDFILE* AudioFileReader::getHandle() const {
    return input->getHandle();
}
TagCopier AudioFileReader::getTags() const {
    return input->getTags();
}
bool AudioFileReader::isStandardInput() const {
    return input->isStandardInput();
}
bool AudioFileReader::isStream() const {
    return input->isStream();
}
std::optional<std::uint32_t> AudioFileReader::getChannelMask() const {
    return input->getChannelMask();
}
bool AudioFileReader::wasCutShort() const {
    return input->wasCutShort();
}

// Returns the frames read. A return of 0 means the end: AudioInput has then already run its
// end-of-input checks, which may throw.
std::size_t AudioFileReader::read(float* interleaved, std::size_t maxFrames) {
    return input->read(interleaved, maxFrames);
}

const std::string& AudioFileReader::getTruncationWarning() const {
    return input->getTruncationWarning();
}

std::string AudioFileReader::getDisplayName() const {
    return input->getDisplayName();
}

}  // namespace sonoloom::audiofile
