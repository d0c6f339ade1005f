#pragma once

#include "audio_io/AtomicFile.h"
#include "audio_io/MemoryStream.h"

#include <sndfile.h>

#include <cstddef>
#include <memory>
#include <string>

namespace sonoloom::tools::denoise {

// Writes one output with libsndfile from interleaved normalised floats. A file is written to a
// temporary file beside its final name and renamed into place by commit(); "-" collects the whole
// stream in memory and copies it to standard output on commit(). Without commit() nothing appears.
class AudioFileWriter {
public:
    // format: full SF_FORMAT_* value. Throws ToolError: OutputDirUnusable, or Failure when
    // libsndfile cannot write that format.
    AudioFileWriter(const std::string& path, int sampleRate, int channels, int format);
    ~AudioFileWriter();

    AudioFileWriter(const AudioFileWriter&) = delete;
    AudioFileWriter& operator=(const AudioFileWriter&) = delete;

    // The open file, for what libsndfile keeps beside the audio (tags, set before any audio).
    SNDFILE* getHandle() const { return file; }

    // Throws ToolError (Failure) on a write error.
    void write(const float* interleaved, std::size_t frames);
    // Throws ToolError (Failure).
    void commit();

private:
    std::string path;
    std::unique_ptr<AtomicFile> target;    // a file
    std::unique_ptr<MemoryStream> memory;  // standard output
    SNDFILE* file = nullptr;
    // Ogg streams get a fixed serial number on commit() (see OggPageSerial).
    bool isOgg = false;
};

}  // namespace sonoloom::tools::denoise
