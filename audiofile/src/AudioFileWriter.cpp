/*
 * Wraps an AudioOutput it owns and forwards each call to it. The Length argument reaches
 * AudioOutput only as whether it equals Length::Unknown.
 */
#include <sonoloom/audiofile/AudioFileWriter.h>

#include "AudioOutput.h"

namespace sonoloom::audiofile {

AudioFileWriter::AudioFileWriter(const std::string& path, int sampleRate, int channels, int format,
                                 AtomicFile::Existing existing, Length length,
                                 std::optional<std::uint32_t> channelMask)
    : output(std::make_unique<AudioOutput>(path, sampleRate, channels, format, existing,
                                           length == Length::Unknown, channelMask)) {}

// Defaulted where AudioOutput is a complete type, so the unique_ptr can delete it.
AudioFileWriter::~AudioFileWriter() = default;

SNDFILE* AudioFileWriter::getHandle() const {
    return output->getHandle();
}

void AudioFileWriter::setTags(const std::vector<std::pair<std::string, std::string>>& tags) {
    output->setTags(tags);
}

void AudioFileWriter::write(const float* interleaved, std::size_t frames) {
    output->write(interleaved, frames);
}

void AudioFileWriter::commit() {
    output->commit();
}

bool AudioFileWriter::grewIntoRf64() const {
    return output->grewIntoRf64();
}

}  // namespace sonoloom::audiofile
