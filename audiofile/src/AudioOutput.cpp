/*
 * Opens one audio output and sends frames to one of three writers: FFmpeg's encoder for M4A,
 * libsndfile on a seekable descriptor (AtomicFile's temporary file, or standard output redirected
 * to a regular file), or libsndfile on a PipeWriter behind a header written by hand. write()
 * forwards frames, but holds back the first few frames of a float AIFF until more arrive or
 * commit() settles the length. commit() closes libsndfile first, then rewrites what it left in the
 * temporary file (Ogg serials, the PEAK chunk, the WAV channel mask), and only then lets
 * AtomicFile rename it. The target is committed only in commit().
 */
#include "AudioOutput.h"

#include <sonoloom/audiofile/FileError.h>
#include <sonoloom/audiofile/FormatNames.h>
#include <sonoloom/audiofile/SndfileDescriptor.h>
#include <sonoloom/audiofile/StreamHeaderWriter.h>

#include "AiffPeakStamp.h"
#include "OggPageSerial.h"
#include "WaveChannelMask.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace sonoloom::audiofile {

namespace {

// WAVEX counts as WAV, both for keeping the channel mask and for the RF64 switch.
bool isWav(int format) {
    const int major = format & SF_FORMAT_TYPEMASK;
    return major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX;
}

}  // namespace

AudioOutput::AudioOutput(const std::string& outputPath, int sampleRate, int channels, int format,
                         AtomicFile::Existing existing, bool lengthUnknown,
                         std::optional<std::uint32_t> channelMask)
    : path(outputPath), mask(isWav(format) ? channelMask : std::nullopt) {
    // M4A skips libsndfile entirely and keeps the mask whatever the isWav test gave; clipping,
    // holding and the RF64 switch below never apply to it.
    if ((format & SF_FORMAT_TYPEMASK) == FfmpegEncoder::kM4a) {
        mask = channelMask;
        openM4a(sampleRate, channels, existing);
        return;
    }
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = channels;
    info.format = format;
    // Only a destination that can seek starts a WAV of unknown length as RF64, since libsndfile
    // must go back to the header at close to turn it into WAV. For example, WAV|PCM_16 becomes
    // RF64|PCM_16: the container changes and the subtype and byte order stay.
    const auto openEnded = [&](bool seekable) {
        autoDowngrade = lengthUnknown && seekable && isWav(format);
        if (autoDowngrade) {
            info.format = SF_FORMAT_RF64 | (format & (SF_FORMAT_SUBMASK | SF_FORMAT_ENDMASK));
        }
    };

    if (path == "-") {
        struct stat status {};
        // Here standard output counts as seekable when it is a regular file; openStandardOutput
        // then applies the stricter standardOutputIsAFile test.
        openEnded(::fstat(STDOUT_FILENO, &status) == 0 && S_ISREG(status.st_mode));
        file = openStandardOutput(info);
    } else {
        // AtomicFile is created before libsndfile opens anything, so a refused format still leaves
        // the target to be released with this object, uncommitted.
        target = std::make_unique<AtomicFile>(path, existing);
        openEnded(!target->isStream());
        // The descriptor stays with AtomicFile, which syncs, closes and renames it.
        file = target->isStream()
                   ? openStream(target->getDescriptor(), info, path)
                   : SndfileDescriptor::open(target->getDescriptor(), SFM_WRITE, info, path);
    }
    // openStream throws its own error for a container that cannot stream, so a null here is
    // libsndfile refusing to open, which sf_strerror(nullptr) reports.
    if (!file) {
        throw FileError(ExitCode::Failure, (path == "-" ? std::string("standard output") : path) +
                                               ": cannot write " + FormatNames::describe(format) +
                                               ": " + sf_strerror(nullptr));
    }
    // With clipping on, libsndfile scales floats by 0x8000 when writing integers, the inverse of
    // its reading scale, so 16-bit input that the nodes leave alone comes back bit for bit.
    // Without it the scale is 0x7FFF and out-of-range samples wrap around.
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    // The PEAK chunk of float WAV and AIFF files carries the time of writing; without it the
    // same input gives the same bytes on every run.
    sf_command(file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    // Asks libsndfile to rewrite the RF64 file as plain WAV at close when the data fits.
    if (autoDowngrade) {
        sf_command(file, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
    }
    isOgg = (format & SF_FORMAT_TYPEMASK) == SF_FORMAT_OGG;
    const int subtype = format & SF_FORMAT_SUBMASK;
    // Only float and double AIFF are held back. The buffer is sized once here, so with stereo it
    // holds 6 × 2 = 12 floats.
    holding = (format & SF_FORMAT_TYPEMASK) == SF_FORMAT_AIFF &&
              (subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE);
    channelCount = channels;
    if (holding) {
        heldFrames.resize(kPaddedFrames * static_cast<std::size_t>(channels));
    }
}

// All three conditions must hold: a regular file, a descriptor not opened for appending, and a
// position of 0, so the header libsndfile seeks back to rewrite sits at the start.
bool AudioOutput::standardOutputIsAFile() {
    struct stat status {};
    return ::fstat(STDOUT_FILENO, &status) == 0 && S_ISREG(status.st_mode) &&
           (::fcntl(STDOUT_FILENO, F_GETFL) & O_APPEND) == 0 &&
           ::lseek(STDOUT_FILENO, 0, SEEK_CUR) == 0;
}

// M4A needs a descriptor that can seek. A streaming target, or a standard output that is not a
// plain file, leaves -1 here and is refused before any encoder exists.
void AudioOutput::openM4a(int sampleRate, int channels, AtomicFile::Existing existing) {
    const bool toStandardOutput = path == "-";
    const std::string name = toStandardOutput ? std::string("standard output") : path;
    int descriptor = STDOUT_FILENO;
    if (!toStandardOutput) {
        target = std::make_unique<AtomicFile>(path, existing);
        descriptor = target->isStream() ? -1 : target->getDescriptor();
    } else if (!standardOutputIsAFile()) {
        descriptor = -1;
    }
    if (descriptor < 0) {
        throw FileError(ExitCode::Failure,
                        name +
                            ": cannot write M4A to a pipe, which cannot seek back to complete "
                            "its index; choose one that streams with --container " +
                            StreamHeaderWriter::streamableContainers());
    }
    encoder = std::make_unique<FfmpegEncoder>(descriptor, name, sampleRate, channels, mask);
}

// Only an M4A encoder takes tags here; libsndfile outputs get theirs through getHandle().
void AudioOutput::setTags(const std::vector<std::pair<std::string, std::string>>& tags) {
    if (encoder) {
        encoder->setTags(tags);
    }
}

SNDFILE* AudioOutput::openStandardOutput(SF_INFO& info) {
    if (standardOutputIsAFile()) {
        // "> out.wav": seekable, so libsndfile fills in the lengths on commit like for a file.
        return SndfileDescriptor::open(STDOUT_FILENO, SFM_WRITE, info, "standard output");
    }
    return openStream(STDOUT_FILENO, info, "standard output");
}

// canStream is checked before anything reaches the pipe. The header, mask included, is written by
// hand. libsndfile is then switched to the header's raw sample encoding, so it writes only
// samples, in order, through PipeWriter's virtual I/O.
SNDFILE* AudioOutput::openStream(int descriptor, SF_INFO& info, const std::string& name) {
    if (!StreamHeaderWriter::canStream(info.format)) {
        throw FileError(ExitCode::Failure,
                        name + ": cannot write " + FormatNames::describe(info.format) +
                            " to a pipe, which cannot seek back to complete its header; "
                            "choose one that streams with --container " +
                            StreamHeaderWriter::streamableContainers());
    }
    // The virtual I/O keeps pipe.get(). The destructor closes the handle in its body, before
    // members are destroyed, so the PipeWriter outlives it.
    pipe = std::make_unique<PipeWriter>(descriptor);
    const std::string header =
        StreamHeaderWriter::headerFor(info.format, info.samplerate, info.channels, mask);
    pipe->write(header.data(), header.size());
    // The samples follow the header as raw PCM, which libsndfile writes front to back.
    info.format = StreamHeaderWriter::sampleEncodingFor(info.format);
    return sf_open_virtual(PipeWriter::getVirtualIo(), SFM_WRITE, &info, pipe.get());
}

// A failure the PipeWriter recorded is thrown first, in its own terms; only otherwise does
// libsndfile's message for this handle explain the short write.
void AudioOutput::throwWriteError() const {
    if (pipe) {
        pipe->throwIfFailed();
    }
    throw FileError(ExitCode::Failure, (path == "-" ? std::string("standard output") : path) +
                                           ": cannot write: " + sf_strerror(file));
}

// commit() clears file, so this closes only an output that was never committed.
AudioOutput::~AudioOutput() {
    if (file) {
        sf_close(file);
    }
}

// Holding example, stereo float AIFF: writing 2 frames gives 0 + 2 < 6, so they are copied and
// held. Writing 5 more gives 2 + 5 = 7, which is not below 6, so the 2 held frames go out first
// and then the 5, in order.
void AudioOutput::write(const float* interleaved, std::size_t frames) {
    if (encoder) {
        encoder->write(interleaved, frames);
        return;
    }
    if (holding && heldCount + frames < kPaddedFrames) {
        const std::size_t channels = static_cast<std::size_t>(channelCount);
        std::copy(interleaved, interleaved + frames * channels,
                  heldFrames.begin() + static_cast<std::ptrdiff_t>(heldCount * channels));
        heldCount += frames;
        return;
    }
    releaseHeldFrames(false);
    writeNow(interleaved, frames);
}

// A count below frames means libsndfile failed part way.
void AudioOutput::writeNow(const float* interleaved, std::size_t frames) {
    const sf_count_t written = sf_writef_float(file, interleaved, static_cast<sf_count_t>(frames));
    if (written != static_cast<sf_count_t>(frames)) {
        throwWriteError();
    }
}

// holding is cleared first, so this runs at most once and later writes go straight through.
void AudioOutput::releaseHeldFrames(bool atEnd) {
    if (!holding) {
        return;
    }
    holding = false;
    if (heldCount == 0) {
        return;
    }
    // Reached at the end only when the whole output stayed below kPaddedFrames; peakChunk records
    // that libsndfile accepted the chunk, so commit() has AiffPeakStamp clear it.
    if (atEnd) {
        // Still short: the PEAK chunk keeps libsndfile from padding it.
        peakChunk = sf_command(file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_TRUE) == SF_TRUE;
    }
    writeNow(heldFrames.data(), heldCount);
}

void AudioOutput::commit() {
    if (encoder) {
        encoder->finish();
        if (target) {
            target->commit();
        }
        return;
    }
    // The order matters: held frames, then sf_close (which completes the header and any RF64
    // downgrade), then the checks, then the rewrites of the closed file, and the rename last.
    releaseHeldFrames(true);
    const int closeError = sf_close(file);
    // Cleared at once so the destructor does not close it again if a throw follows.
    file = nullptr;
    if (pipe) {
        pipe->throwIfFailed();
    }
    if (closeError != 0) {
        throw FileError(ExitCode::Failure,
                        path + ": cannot finish the file: " + sf_error_number(closeError));
    }
    const auto pinSerialFailed = [this]() {
        return FileError(ExitCode::Failure, path + ": cannot rewrite the Ogg pages just written");
    };
    if (target) {
        // The descriptor libsndfile wrote through is write-only; the pages are read back
        // through one of their own.
        if (isOgg && !target->isStream()) {
            const int descriptor = ::open(target->getTemporaryPath().c_str(), O_RDWR | O_CLOEXEC);
            // The descriptor is closed whether or not the rewrite succeeded; a failed open or
            // rewrite both throw.
            const bool pinned = descriptor >= 0 && OggPageSerial::rewrite(descriptor);
            if (descriptor >= 0) {
                ::close(descriptor);
            }
            if (!pinned) {
                throw pinSerialFailed();
            }
        }
        if (peakChunk && !AiffPeakStamp::clear(target->getTemporaryPath())) {
            throw FileError(ExitCode::Failure,
                            path + ": cannot rewrite the PEAK chunk just written");
        }
        // libsndfile writes a mask of its own making.
        if (mask && !target->isStream() &&
            !WaveChannelMask::stamp(target->getTemporaryPath(), *mask)) {
            throw FileError(ExitCode::Failure, path + ": cannot write the channel mask");
        }
        // Read after sf_close: if the header still says RF64, libsndfile could not turn it back
        // into WAV.
        grewPastWav = autoDowngrade && temporaryIsRf64();
        target->commit();
    } else if (mask && !pipe && !WaveChannelMask::stamp("/proc/self/fd/1", *mask)) {
        // "- > out.wav" was written by libsndfile as a file, with a mask of its own making; the
        // shell opened it write-only, so it is opened again to read the header.
        throw FileError(ExitCode::Failure, "standard output: cannot write the channel mask");
    }
}

// A failure to open or to read 4 bytes counts as not RF64.
bool AudioOutput::temporaryIsRf64() const {
    const int descriptor = ::open(target->getTemporaryPath().c_str(), O_RDONLY | O_CLOEXEC);
    char magic[4] = {};
    const bool rf64 = descriptor >= 0 && ::read(descriptor, magic, sizeof(magic)) == 4 &&
                      std::memcmp(magic, "RF64", 4) == 0;
    if (descriptor >= 0) {
        ::close(descriptor);
    }
    return rf64;
}

}  // namespace sonoloom::audiofile
