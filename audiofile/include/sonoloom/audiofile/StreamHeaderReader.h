#pragma once

#include <sonoloom/audiofile/Export.h>

#include <cstdint>
#include <optional>
#include <string>

namespace sonoloom::audiofile {

class PipeReader;

/// Reads the header of a WAV or AU stream as it arrives on a pipe, up to the first sample, so that
/// the samples that follow can be decoded as raw PCM while they come in. libsndfile's own parsers
/// seek past the data to look for trailing chunks, which a pipe cannot do. Anything else (other
/// containers, compressed WAV codecs, big-endian RIFX) is left to libsndfile from a spooled copy:
/// the bytes read so far are kept for it.
class SONOLOOM_AUDIOFILE_API StreamHeaderReader {
public:
    /// Reads from the reader's current position. Throws FileError (InputUnreadable) on a read
    /// failure; a stream that ends inside its header is simply not streamable.
    explicit StreamHeaderReader(PipeReader& reader);

    /// False: process a spooled copy instead, beginning with getConsumed().
    bool isStreamable() const { return streamable; }
    /// Every byte read, header included; empty when the stream had no data at all.
    const std::string& getConsumed() const { return consumed; }

    /// Full SF_FORMAT_* value as libsndfile reports it for the same file.
    int getFormat() const { return format; }
    /// The samples' encoding, as an SF_FORMAT_RAW format with byte order.
    int getSampleEncoding() const { return encoding; }
    int getSampleRate() const { return sampleRate; }  ///< frames per second
    int getChannels() const { return channels; }      ///< samples per frame
    /// Bytes of samples the header announces; nothing for the unknown-length placeholders of
    /// streaming writers (0, 0xFFFFFFFF, and sox's 0x7FFFF000).
    std::optional<std::uint64_t> getDataBytes() const { return dataBytes; }
    /// The speaker mask of a WAVE_FORMAT_EXTENSIBLE header; nothing for other headers.
    std::optional<std::uint32_t> getChannelMask() const { return channelMask; }

    /// Whether an announced data length is one of those placeholders.
    static bool isPlaceholderLength(std::uint64_t length);

private:
    bool take(std::size_t size);
    std::uint32_t littleEndian32(std::size_t offset) const;
    std::uint16_t littleEndian16(std::size_t offset) const;
    std::uint32_t bigEndian32(std::size_t offset) const;
    bool readWav();
    bool readAu();

    PipeReader& reader;
    std::string consumed;
    bool streamable = false;
    int format = 0;
    int encoding = 0;
    int sampleRate = 0;
    int channels = 0;
    std::optional<std::uint64_t> dataBytes;
    std::optional<std::uint32_t> channelMask;
};

}  // namespace sonoloom::audiofile
