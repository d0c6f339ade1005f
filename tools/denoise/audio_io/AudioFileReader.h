#pragma once

#include "app/Options.h"
#include "audio_io/MemoryStream.h"

#include <sndfile.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace sonoloom::tools::denoise {

// Reads one input with libsndfile as interleaved normalised floats. "-" is standard input, read
// whole into memory first. Every bad-input case throws ToolError with its own exit status.
class AudioFileReader {
public:
    // Throws ToolError: InputMissing, InputUnreadable (also: not audio), InputEmpty.
    AudioFileReader(const std::string& path, const std::optional<RawFormat>& raw);

    AudioFileReader(const AudioFileReader&) = delete;
    AudioFileReader& operator=(const AudioFileReader&) = delete;

    int getSampleRate() const { return info.samplerate; }
    int getChannels() const { return info.channels; }
    // Full SF_FORMAT_* value (container, sample format, byte order).
    int getFormat() const { return info.format; }
    // Frames the header announces; nullopt when the container does not say.
    std::optional<std::uint64_t> getAnnouncedFrames() const;
    const std::string& getPath() const { return path; }
    bool isStandardInput() const { return path == "-"; }

    // Reads up to maxFrames frames into interleaved; 0 at the end. Throws ToolError
    // (InputTruncated) when the data is cut off or corrupt.
    std::size_t read(float* interleaved, std::size_t maxFrames);

    // The name used in messages: the path, or "standard input".
    std::string getDisplayName() const;

private:
    void checkHeaderComplete();
    [[noreturn]] void throwTruncated(const std::string& why) const;

    // Owned descriptor. libsndfile is told not to close it: when sf_open_fd fails it would close it
    // itself, and a second close here could hit a descriptor another worker just opened.
    struct Descriptor {
        Descriptor() = default;
        Descriptor(const Descriptor&) = delete;
        Descriptor& operator=(const Descriptor&) = delete;
        ~Descriptor();
        int value = -1;
    };
    struct SndfileCloser {
        void operator()(SNDFILE* handle) const noexcept { sf_close(handle); }
    };

    // Released in reverse order, the handle before what it reads, and, being members, also when
    // the constructor refuses a file.
    std::string path;
    std::unique_ptr<MemoryStream> memory;
    Descriptor descriptor;
    std::unique_ptr<SNDFILE, SndfileCloser> file;
    SF_INFO info{};
    std::uint64_t framesRead = 0;
    bool finished = false;
};

}  // namespace sonoloom::tools::denoise
