#pragma once

#include <sonoloom/audiofile/Export.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sonoloom::audiofile {

/// Containers whose header sizes are 32-bit: a WAV output that cannot fit in 4 GiB is written as
/// RF64 instead, as ffmpeg's "-rf64 auto" does, and an AIFF or AU one is refused before any work,
/// naming containers that hold it.
class SONOLOOM_AUDIOFILE_API LargeOutputRule {
public:
    /// format: the full SF_FORMAT_* value chosen; frames: the output's length at its rate, when
    /// known (a WAV of unknown length is AudioFileWriter's to open as RF64 that can shrink back).
    /// Returns the format to write, with a note for the summary when it changed. Throws FileError
    /// (Failure) for AIFF and AU that cannot hold it.
    static int apply(int format, int channels, std::optional<std::uint64_t> frames,
                     std::vector<std::string>& notes);

    /// The bytes of the samples alone.
    static std::uint64_t dataBytes(int format, int channels, std::uint64_t frames);
    /// The most sample bytes such a container holds, with room left for its header and tags.
    static constexpr std::uint64_t kLimit = 0xFFFFFFFFull - 0x100000;
};

}  // namespace sonoloom::audiofile
