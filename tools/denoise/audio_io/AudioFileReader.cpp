/*
 * Opens one audio input with libsndfile, from a file or from standard input, and reads it as
 * interleaved float frames while watching for truncation. The constructor maps each failure to its
 * own exit code: missing, unreadable, empty or not audio. For files with a header, it also scans
 * libsndfile's log for a data chunk shorter than its header announced. read returns frames until
 * libsndfile gives none, then checks once whether the end came early and whether any frame came at
 * all.
 */
#include "audio_io/AudioFileReader.h"

#include "app/ToolError.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <vector>

namespace sonoloom::tools::denoise {

namespace {

std::vector<char> readAllOfStandardInput() {
    std::vector<char> bytes;
    // Reads 64 KiB chunks until end of file, retrying any read interrupted by a signal. The whole
    // stream is kept in memory.
    char chunk[65536];
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof(chunk));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            throw ToolError(ExitCode::InputUnreadable,
                            std::string("standard input: cannot read: ") + std::strerror(errno));
        }
        if (got == 0) {
            return bytes;
        }
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
}

// Streamed WAV and AIFF writers that cannot seek back leave these placeholders as data length.
bool isPlaceholderLength(unsigned long long length) {
    // A length of 0, or one at or above 0x7FFF0000, is taken as a placeholder and is never
    // compared with what the file holds.
    return length == 0 || length >= 0x7FFF0000ULL;
}

}  // namespace

AudioFileReader::AudioFileReader(const std::string& inputPath, const std::optional<RawFormat>& raw)
    : path(inputPath) {
    // For raw input the caller supplies the rate, channel count and sample format, since
    // headerless data carries none of them; little-endian byte order is assumed.
    if (raw) {
        info.samplerate = raw->sampleRate;
        info.channels = raw->channels;
        info.format = SF_FORMAT_RAW | raw->sampleFormat | SF_ENDIAN_LITTLE;
    }

    if (isStandardInput()) {
        memory = std::make_unique<MemoryStream>(readAllOfStandardInput());
        // Empty standard input is refused here unless it is raw; for raw input the frame-count
        // check below decides.
        if (memory->getBytes().empty() && !raw) {
            throw ToolError(ExitCode::InputUnreadable, "standard input: no data, not audio");
        }
        file.reset(sf_open_virtual(MemoryStream::getVirtualIo(), SFM_READ, &info, memory.get()));
    } else {
        struct stat status {};
        if (::stat(path.c_str(), &status) != 0) {
            // ENOENT or ENOTDIR means the path does not exist, which has its own exit code apart
            // from other read errors.
            if (errno == ENOENT || errno == ENOTDIR) {
                throw ToolError(ExitCode::InputMissing, path + ": no such file");
            }
            throw ToolError(ExitCode::InputUnreadable,
                            path + ": cannot read: " + std::strerror(errno));
        }
        if (S_ISDIR(status.st_mode)) {
            throw ToolError(ExitCode::InputUnreadable,
                            path + ": is a directory, not an audio file");
        }
        // Opened here rather than by libsndfile so that the system's reason can be reported.
        descriptor.value = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (descriptor.value < 0) {
            throw ToolError(ExitCode::InputUnreadable,
                            path + ": cannot read: " + std::strerror(errno));
        }
        // The file is opened before this check, so an unreadable empty file reports the read error
        // instead. A size of 0 is trusted only for regular files, because a pipe or device reports
        // 0 whatever it holds.
        if (S_ISREG(status.st_mode) && status.st_size == 0 && !raw) {
            throw ToolError(ExitCode::InputUnreadable, path + ": empty file, not audio");
        }
        // With SF_FALSE libsndfile does not close the descriptor. The Descriptor member closes it
        // on destruction, including when a later check throws.
        file.reset(sf_open_fd(descriptor.value, SFM_READ, &info, SF_FALSE));
    }

    if (!file) {
        // sf_strerror(nullptr) gives the error of the most recent failed open.
        throw ToolError(ExitCode::InputUnreadable, getDisplayName() +
                                                       ": not audio that libsndfile can read (" +
                                                       sf_strerror(nullptr) + ")");
    }
    if (info.channels <= 0 || info.samplerate <= 0) {
        throw ToolError(ExitCode::InputUnreadable,
                        getDisplayName() + ": no usable sample rate or channel count");
    }
    // A count of 0 means no audio at all; an unknown count does not stop here.
    if (info.frames == 0) {
        throw ToolError(ExitCode::InputEmpty, getDisplayName() + ": no audio frames");
    }
    // Lengths in a header only mean something for files: a stream piped into standard input
    // carries placeholders, and raw data has no header at all.
    if (!raw && !isStandardInput()) {
        checkHeaderComplete();
    }
}

AudioFileReader::Descriptor::~Descriptor() {
    if (value >= 0) {
        ::close(value);
    }
}

std::optional<std::uint64_t> AudioFileReader::getAnnouncedFrames() const {
    // libsndfile reports SF_COUNT_MAX for a length it does not know, so no count is announced in
    // that case.
    if (info.frames < 0 || info.frames == SF_COUNT_MAX) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(info.frames);
}

std::string AudioFileReader::getDisplayName() const {
    return isStandardInput() ? std::string("standard input") : path;
}

void AudioFileReader::throwTruncated(const std::string& why) const {
    throw ToolError(ExitCode::InputTruncated, getDisplayName() + ": truncated file (" + why + ")");
}

void AudioFileReader::checkHeaderComplete() {
    // libsndfile quietly shortens a data chunk that runs past the end of the file and only notes
    // it in its log ("data : 131072 (should be 49956)"), so the log is the one place to look.
    char log[8192] = {};
    sf_command(file.get(), SFC_GET_LOG_INFO, log, sizeof(log));
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string chunk;
        std::string colon;
        unsigned long long announced = 0;
        // Each line is read as a chunk name, a colon and a number, so "data : 131072 (should be
        // 49956)" gives data, ":" and 131072. Only WAV "data" and AIFF "SSND" chunks are compared.
        words >> chunk >> colon >> announced;
        if ((chunk == "data" || chunk == "SSND") && colon == ":" && !words.fail()) {
            const std::size_t should = line.find("(should be ");
            if (should != std::string::npos && !isPlaceholderLength(announced)) {
                const unsigned long long actual =
                    std::strtoull(line.c_str() + should + 11, nullptr, 10);
                if (actual < announced) {
                    throwTruncated("its header announces " + std::to_string(announced) +
                                   " bytes of audio, the file holds " + std::to_string(actual));
                }
            }
        }
        // A line reporting a chunk longer than the file means truncation, whatever the chunk's
        // name.
        if (line.find("> file length") != std::string::npos) {
            throwTruncated("a chunk runs past the end of the file");
        }
    }
}

std::size_t AudioFileReader::read(float* interleaved, std::size_t maxFrames) {
    // Once a call has returned no frames, every later call returns 0 at once, so the end checks
    // run only one time.
    if (finished || maxFrames == 0) {
        return 0;
    }
    const sf_count_t got =
        sf_readf_float(file.get(), interleaved, static_cast<sf_count_t>(maxFrames));
    if (got > 0) {
        framesRead += static_cast<std::uint64_t>(got);
        return static_cast<std::size_t>(got);
    }
    finished = true;

    // The end: was it where the file said it would be?
    if (sf_error(file.get()) != SF_ERR_NO_ERROR) {
        throwTruncated(sf_strerror(file.get()));
    }
    const std::optional<std::uint64_t> announced = getAnnouncedFrames();
    // For example, a header announcing 48000 frames with reading stopping after 30000 gives "ends
    // after 30000 of 48000 frames".
    if (announced && framesRead < *announced) {
        throwTruncated("ends after " + std::to_string(framesRead) + " of " +
                       std::to_string(*announced) + " frames");
    }
    char log[8192] = {};
    sf_command(file.get(), SFC_GET_LOG_INFO, log, sizeof(log));
    if (std::strstr(log, "ended unexpectedly") != nullptr) {
        throwTruncated("the stream ends without its end marker");
    }
    // This is reached only when no frame count was announced: the constructor refused a count of
    // 0, and any nonzero count with nothing read already failed above.
    if (framesRead == 0) {
        throw ToolError(ExitCode::InputEmpty, getDisplayName() + ": no audio frames");
    }
    return 0;
}

}  // namespace sonoloom::tools::denoise
