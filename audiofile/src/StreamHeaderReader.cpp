#include <sonoloom/audiofile/StreamHeaderReader.h>

#include <sonoloom/audiofile/PipeReader.h>

#include <sndfile.h>

#include <cstring>

namespace sonoloom::audiofile {

namespace {

// Chunks before the data (LIST, bext, JUNK...) are skipped up to this much; a header larger than
// that is unusual enough to go through the spool.
constexpr std::size_t kMaxHeaderBytes = 1 << 20;
constexpr std::uint16_t kWavePcm = 0x0001;
constexpr std::uint16_t kWaveFloat = 0x0003;
constexpr std::uint16_t kWaveAlaw = 0x0006;
constexpr std::uint16_t kWaveMulaw = 0x0007;
constexpr std::uint16_t kWaveExtensible = 0xFFFE;

// SF_FORMAT_* subtype of a WAV format tag and bytes per sample; 0 for what is not plain PCM.
int wavSubtype(std::uint16_t tag, unsigned bytesPerSample) {
    switch (tag) {
        case kWavePcm:
            switch (bytesPerSample) {
                case 1:
                    return SF_FORMAT_PCM_U8;
                case 2:
                    return SF_FORMAT_PCM_16;
                case 3:
                    return SF_FORMAT_PCM_24;
                case 4:
                    return SF_FORMAT_PCM_32;
                default:
                    return 0;
            }
        case kWaveFloat:
            return bytesPerSample == 4   ? SF_FORMAT_FLOAT
                   : bytesPerSample == 8 ? SF_FORMAT_DOUBLE
                                         : 0;
        case kWaveAlaw:
            return bytesPerSample == 1 ? SF_FORMAT_ALAW : 0;
        case kWaveMulaw:
            return bytesPerSample == 1 ? SF_FORMAT_ULAW : 0;
        default:
            return 0;
    }
}

int auSubtype(std::uint32_t encoding) {
    switch (encoding) {
        case 1:
            return SF_FORMAT_ULAW;
        case 2:
            return SF_FORMAT_PCM_S8;
        case 3:
            return SF_FORMAT_PCM_16;
        case 4:
            return SF_FORMAT_PCM_24;
        case 5:
            return SF_FORMAT_PCM_32;
        case 6:
            return SF_FORMAT_FLOAT;
        case 7:
            return SF_FORMAT_DOUBLE;
        case 27:
            return SF_FORMAT_ALAW;
        default:
            return 0;
    }
}

}  // namespace

bool StreamHeaderReader::isPlaceholderLength(std::uint64_t length) {
    return length == 0 || length >= 0x7FFF0000ULL;
}

StreamHeaderReader::StreamHeaderReader(PipeReader& pipeReader) : reader(pipeReader) {
    if (!take(4)) {
        return;
    }
    if (consumed.compare(0, 4, "RIFF") == 0) {
        streamable = readWav();
    } else if (consumed.compare(0, 4, ".snd") == 0) {
        streamable = readAu();
    }
    // A 32-bit field read as a negative rate or channel count is no layout to stream with;
    // libsndfile's own parser has the last word on such a file.
    streamable = streamable && sampleRate > 0 && channels > 0;
}

bool StreamHeaderReader::take(std::size_t size) {
    if (consumed.size() + size > kMaxHeaderBytes) {
        return false;
    }
    const std::size_t before = consumed.size();
    consumed.resize(before + size);
    const std::size_t got = reader.readFully(consumed.data() + before, size);
    consumed.resize(before + got);
    return got == size;
}

std::uint32_t StreamHeaderReader::littleEndian32(std::size_t offset) const {
    const auto* bytes = reinterpret_cast<const unsigned char*>(consumed.data() + offset);
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

std::uint16_t StreamHeaderReader::littleEndian16(std::size_t offset) const {
    const auto* bytes = reinterpret_cast<const unsigned char*>(consumed.data() + offset);
    return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

std::uint32_t StreamHeaderReader::bigEndian32(std::size_t offset) const {
    const auto* bytes = reinterpret_cast<const unsigned char*>(consumed.data() + offset);
    return static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
           static_cast<std::uint32_t>(bytes[2]) << 8 | static_cast<std::uint32_t>(bytes[3]);
}

bool StreamHeaderReader::readWav() {
    if (!take(8) || consumed.compare(8, 4, "WAVE") != 0) {
        return false;
    }
    int subtype = 0;
    bool extensible = false;
    for (;;) {
        const std::size_t chunk = consumed.size();
        if (!take(8)) {
            return false;
        }
        const std::string id = consumed.substr(chunk, 4);
        const std::uint32_t size = littleEndian32(chunk + 4);
        if (id == "data") {
            if (subtype == 0) {
                return false;
            }
            if (!isPlaceholderLength(size)) {
                dataBytes = size;
            }
            format = (extensible ? SF_FORMAT_WAVEX : SF_FORMAT_WAV) | subtype;
            encoding = SF_FORMAT_RAW | subtype | SF_ENDIAN_LITTLE;
            return true;
        }
        // Chunks are padded to an even length; counted in size_t, so 0xFFFFFFFF does not wrap to 0.
        if (!take(static_cast<std::size_t>(size) + (size & 1u))) {
            return false;
        }
        if (id == "fmt " && size >= 16) {
            const std::size_t body = chunk + 8;
            std::uint16_t tag = littleEndian16(body);
            channels = littleEndian16(body + 2);
            sampleRate = static_cast<int>(littleEndian32(body + 4));
            const unsigned blockAlign = littleEndian16(body + 12);
            if (tag == kWaveExtensible && size >= 40) {
                // The sub-format GUID begins with the format tag it stands for.
                tag = littleEndian16(body + 24);
                extensible = true;
                channelMask = littleEndian32(body + 20);
            }
            subtype =
                channels > 0 ? wavSubtype(tag, blockAlign / static_cast<unsigned>(channels)) : 0;
        }
    }
}

bool StreamHeaderReader::readAu() {
    // .snd, data offset, data size, encoding, rate, channels: big-endian 32-bit words.
    if (!take(20)) {
        return false;
    }
    const std::uint32_t offset = bigEndian32(4);
    const std::uint32_t size = bigEndian32(8);
    const int subtype = auSubtype(bigEndian32(12));
    sampleRate = static_cast<int>(bigEndian32(16));
    channels = static_cast<int>(bigEndian32(20));
    // The annotation that may follow the header is skipped.
    if (subtype == 0 || offset < 24 || !take(offset - 24)) {
        return false;
    }
    if (size != 0xFFFFFFFFu) {
        dataBytes = size;
    }
    format = SF_FORMAT_AU | subtype;
    encoding = SF_FORMAT_RAW | subtype | SF_ENDIAN_BIG;
    return true;
}

}  // namespace sonoloom::audiofile
