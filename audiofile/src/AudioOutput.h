#pragma once

#include <sonoloom/audiofile/AtomicFile.h>
#include "FfmpegEncoder.h"
#include "PipeWriter.h"

#include <sndfile.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sonoloom::audiofile {

// What AudioFileWriter does (see there). Writes one output with libsndfile from interleaved
// normalised floats. A file is written to a temporary file beside its final name and renamed into
// place by commit(); without commit() nothing appears. "-" is standard output, written as the audio
// comes: a regular file redirected there gets its header completed on commit(); a pipe gets a
// header that needs no completing (see StreamHeaderWriter), so only WAV, AU and raw PCM can go
// there. So does a path that names a FIFO or a character device. M4A (FfmpegEncoder::kM4a) is
// written through FFmpeg's libraries, to a file only: it is completed at its end.
class AudioOutput {
public:
    // format: full SF_FORMAT_* value. Throws FileError: OutputDirUnusable, or Failure when
    // libsndfile cannot write that format (to a pipe: cannot write it front to back). existing:
    // whether a file that appears at path during the run may be replaced.
    // channelMask: a WAV output's speaker mask, written as it is (see WaveChannelMask).
    // lengthUnknown: a WAV file is written as RF64 that libsndfile turns back into WAV when it
    // closes, if the data fits in WAV's 32-bit sizes, as ffmpeg's "-rf64 auto" does.
    AudioOutput(const std::string& path, int sampleRate, int channels, int format,
                AtomicFile::Existing existing, bool lengthUnknown,
                std::optional<std::uint32_t> channelMask);
    ~AudioOutput();

    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    // The open file, for what libsndfile keeps beside the audio (tags, set before any audio);
    // null for M4A.
    SNDFILE* getHandle() const { return file; }
    // An M4A output's tags, by FFmpeg's names, before any audio.
    void setTags(const std::vector<std::pair<std::string, std::string>>& tags);

    // Throws FileError: Failure on a write error, BrokenPipe when standard output's reader is gone.
    void write(const float* interleaved, std::size_t frames);
    // Throws FileError (Failure).
    void commit();
    // After commit(): whether a WAV of unknown length had to stay RF64.
    bool grewIntoRf64() const { return grewPastWav; }

private:
    SNDFILE* openStandardOutput(SF_INFO& info);
    // Standard output as a seekable regular file ("- > out.wav"), not appended to.
    static bool standardOutputIsAFile();
    void openM4a(int sampleRate, int channels, AtomicFile::Existing existing);
    // name: for messages, "standard output" or the path.
    SNDFILE* openStream(int descriptor, SF_INFO& info, const std::string& name);
    [[noreturn]] void throwWriteError() const;
    // Whether the temporary file just closed starts as RF64 rather than RIFF.
    bool temporaryIsRf64() const;
    void writeNow(const float* interleaved, std::size_t frames);
    // Writes what was held back; a file that stays that short gets its PEAK chunk.
    void releaseHeldFrames(bool atEnd);

    std::string path;
    std::optional<std::uint32_t> mask;
    std::unique_ptr<AtomicFile> target;  // a file
    std::unique_ptr<PipeWriter> pipe;    // standard output that cannot seek, a FIFO, a device
    SNDFILE* file = nullptr;
    std::unique_ptr<FfmpegEncoder> encoder;  // M4A instead of libsndfile
    // Ogg streams get a fixed serial number on commit() (see OggPageSerial).
    bool isOgg = false;
    // libsndfile 1.2.0 pads a float AIFF of under six frames to six unless it writes a PEAK
    // chunk: its first frames wait here until the length is clear. Reserved at open, so write()
    // allocates nothing.
    static constexpr std::size_t kPaddedFrames = 6;
    std::vector<float> heldFrames;
    std::size_t heldCount = 0;
    bool holding = false;
    bool peakChunk = false;
    int channelCount = 0;
    bool autoDowngrade = false;
    bool grewPastWav = false;
};

}  // namespace sonoloom::audiofile
