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

    // Throws ToolError (Failure) on a write error.
    void write(const float* interleaved, std::size_t frames);
    // Throws ToolError (Failure).
    void commit();

    // The output format for an input format and the output options: the input's own container
    // and sample format unless overridden. When the container cannot hold the sample format
    // (Vorbis into WAV, say), the closest one it can is taken. Throws ToolError (Failure) when
    // libsndfile writes none of them.
    static int chooseFormat(int inputFormat, int sampleRate, int channels, int containerOverride,
                            int sampleFormatOverride);

private:
    std::string path;
    std::unique_ptr<AtomicFile> target;    // a file
    std::unique_ptr<MemoryStream> memory;  // standard output
    SNDFILE* file = nullptr;
};

}  // namespace sonoloom::tools::denoise
