/*
 * Produces one output file or standard-output stream through libsndfile. chooseFormat settles the
 * SF_FORMAT_* value before construction. The constructor then opens libsndfile on an AtomicFile
 * descriptor for a path, or on a MemoryStream for "-", and write appends interleaved frames.
 * commit() must come last: it closes libsndfile so the header is final, then either has AtomicFile
 * publish the file or copies the buffered bytes to standard output.
 */
#include "audio_io/AudioFileWriter.h"

#include "app/ToolError.h"
#include "audio_io/FormatNames.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace sonoloom::tools::denoise {

int AudioFileWriter::chooseFormat(int inputFormat, int sampleRate, int channels,
                                  int containerOverride, int sampleFormatOverride) {
    int container = containerOverride != 0 ? containerOverride : inputFormat & SF_FORMAT_TYPEMASK;
    int sampleFormat = inputFormat & SF_FORMAT_SUBMASK;
    // "opus" names a container and its codec.
    if ((container & SF_FORMAT_SUBMASK) != 0) {
        // An override that also carries sub-format bits supplies the sample format, and only its
        // type bits stay in the container.
        sampleFormat = container & SF_FORMAT_SUBMASK;
        container &= SF_FORMAT_TYPEMASK;
    }
    if (sampleFormatOverride != 0) {
        sampleFormat = sampleFormatOverride;
    }
    // The input's byte order only applies to its own container; with another container, 0 leaves
    // the byte order to libsndfile's default for that container.
    const int byteOrder = containerOverride != 0 ? 0 : inputFormat & SF_FORMAT_ENDMASK;

    SF_INFO candidate{};
    candidate.samplerate = sampleRate;
    candidate.channels = channels;
    candidate.format = container | sampleFormat | byteOrder;
    if (sf_format_check(&candidate)) {
        return candidate.format;
    }
    // An explicit sample format is never replaced: if it fails the check, the error below is
    // thrown. Otherwise the fallbacks are tried in order without byte order, so Vorbis input going
    // into WAV fails the first check and becomes WAV with 16-bit PCM.
    if (sampleFormatOverride == 0) {
        constexpr std::array<int, 5> kFallbacks{SF_FORMAT_PCM_16, SF_FORMAT_FLOAT, SF_FORMAT_VORBIS,
                                                SF_FORMAT_OPUS, SF_FORMAT_MPEG_LAYER_III};
        for (const int fallback : kFallbacks) {
            candidate.format = container | fallback;
            if (sf_format_check(&candidate)) {
                return candidate.format;
            }
        }
    }
    throw ToolError(ExitCode::Failure, "libsndfile cannot write " +
                                           FormatNames::describe(container | sampleFormat) +
                                           " at " + std::to_string(sampleRate) + " Hz with " +
                                           std::to_string(channels) + " channel(s)");
}

AudioFileWriter::AudioFileWriter(const std::string& outputPath, int sampleRate, int channels,
                                 int format)
    : path(outputPath) {
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = channels;
    info.format = format;

    if (path == "-") {
        memory = std::make_unique<MemoryStream>();
        file = sf_open_virtual(MemoryStream::getVirtualIo(), SFM_WRITE, &info, memory.get());
    } else {
        target = std::make_unique<AtomicFile>(path);
        // The descriptor stays with AtomicFile, which syncs, closes and renames it.
        file = sf_open_fd(target->getDescriptor(), SFM_WRITE, &info, SF_FALSE);
    }
    // sf_strerror(nullptr) reports the error of the open that just failed.
    if (!file) {
        throw ToolError(ExitCode::Failure, (path == "-" ? std::string("standard output") : path) +
                                               ": cannot write " + FormatNames::describe(format) +
                                               ": " + sf_strerror(nullptr));
    }
    // With clipping on, libsndfile scales floats by 0x8000 when writing integers, the inverse of
    // its reading scale, so 16-bit input that the nodes leave alone comes back bit for bit.
    // Without it the scale is 0x7FFF and out-of-range samples wrap around.
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
}

// Only closes the libsndfile handle, so a writer dropped without commit() never copies anything to
// standard output.
AudioFileWriter::~AudioFileWriter() {
    if (file) {
        sf_close(file);
    }
}

void AudioFileWriter::write(const float* interleaved, std::size_t frames) {
    const sf_count_t written = sf_writef_float(file, interleaved, static_cast<sf_count_t>(frames));
    // A short count from sf_writef_float is treated as a failure, with no retry.
    if (written != static_cast<sf_count_t>(frames)) {
        throw ToolError(ExitCode::Failure, (path == "-" ? std::string("standard output") : path) +
                                               ": cannot write: " + sf_strerror(file));
    }
}

void AudioFileWriter::commit() {
    const int closeError = sf_close(file);
    // Cleared before the result is checked, so the destructor does not close the handle a second
    // time, even when this throws.
    file = nullptr;
    if (closeError != 0) {
        throw ToolError(ExitCode::Failure,
                        path + ": cannot finish the file: " + sf_error_number(closeError));
    }
    if (target) {
        target->commit();
        return;
    }
    const std::vector<char>& bytes = memory->getBytes();
    std::size_t offset = 0;
    // ::write may accept only part of the buffer, so the loop resumes at offset. EINTR retries,
    // and a zero or failed write throws.
    while (offset < bytes.size()) {
        const ssize_t written =
            ::write(STDOUT_FILENO, bytes.data() + offset, bytes.size() - offset);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            throw ToolError(ExitCode::Failure,
                            std::string("standard output: cannot write: ") + std::strerror(errno));
        }
        offset += static_cast<std::size_t>(written);
    }
}

}  // namespace sonoloom::tools::denoise
