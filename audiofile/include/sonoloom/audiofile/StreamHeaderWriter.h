#pragma once

#include <sonoloom/audiofile/Export.h>

#include <cstdint>
#include <optional>
#include <string>

namespace sonoloom::audiofile {

/// Headers for output that cannot seek back to fill in lengths: WAV with the unknown-length
/// placeholders that ffmpeg writes to pipes (0xFFFFFFFF for the RIFF and data sizes) and AU with
/// its own "unknown" data size. The samples follow as raw PCM, so the output is valid however much
/// of it gets written.
class SONOLOOM_AUDIOFILE_API StreamHeaderWriter {
public:
    /// Whether a full SF_FORMAT_* value can be written front to back: raw PCM, AU and WAV with a
    /// sample format they take without a codec.
    static bool canStream(int format);
    /// The header bytes; empty for raw PCM. Only for formats canStream accepts.
    /// channelMask: a WAV header becomes WAVE_FORMAT_EXTENSIBLE to carry it.
    static std::string headerFor(int format, int sampleRate, int channels,
                                 std::optional<std::uint32_t> channelMask = std::nullopt);
    /// How the samples after the header are encoded, as an SF_FORMAT_RAW format with byte order.
    static int sampleEncodingFor(int format);
    /// The containers canStream accepts, for messages: "wav, au or raw".
    static const char* streamableContainers();
};

}  // namespace sonoloom::audiofile
