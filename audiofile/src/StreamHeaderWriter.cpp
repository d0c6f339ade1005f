/*
 * Builds the header bytes placed in front of streamed WAV, WAVEX or AU audio, and names the raw
 * sample layout that follows them. canStream decides whether a format can be written this way.
 * headerFor produces the header with the RIFF, data and AU sizes set to 0xFFFFFFFF, and
 * StreamHeaderReader's isPlaceholderLength reads such all-ones sizes as no length.
 * sampleEncodingFor gives the SF_FORMAT_RAW format with the byte order the container needs, so the
 * samples can follow the header as plain raw data. The two tag tables mirror the reader's
 * wavSubtype and auSubtype.
 */
#include <sonoloom/audiofile/StreamHeaderWriter.h>

#include <sndfile.h>

#include <cstdint>

namespace sonoloom::audiofile {

namespace {

// Appends the low size bytes of value, least significant first; e.g. 0x0102 with size 2 appends
// 0x02, then 0x01.
void appendLittle(std::string& bytes, std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) {
        bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFFu));
    }
}

// Always appends all four bytes, most significant first, as the AU header's 32-bit words are laid
// out.
void appendBig(std::string& bytes, std::uint32_t value) {
    for (int i = 3; i >= 0; --i) {
        bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFFu));
    }
}

struct WavEncoding {
    std::uint16_t tag;
    std::uint16_t bits;
};

// Format tag and bits per sample of a WAV subtype; tag 0 for one that needs a codec.
WavEncoding wavEncodingOf(int subtype) {
    switch (subtype) {
        case SF_FORMAT_PCM_U8:
            return {1, 8};
        case SF_FORMAT_PCM_16:
            return {1, 16};
        case SF_FORMAT_PCM_24:
            return {1, 24};
        case SF_FORMAT_PCM_32:
            return {1, 32};
        case SF_FORMAT_FLOAT:
            return {3, 32};
        case SF_FORMAT_DOUBLE:
            return {3, 64};
        case SF_FORMAT_ALAW:
            return {6, 8};
        case SF_FORMAT_ULAW:
            return {7, 8};
        default:
            return {0, 0};
    }
}

// The AU encoding code of each subtype, the inverse of auSubtype in StreamHeaderReader; 0 for a
// subtype AU has no code for, such as unsigned 8-bit PCM.
std::uint32_t auEncodingOf(int subtype) {
    switch (subtype) {
        case SF_FORMAT_ULAW:
            return 1;
        case SF_FORMAT_PCM_S8:
            return 2;
        case SF_FORMAT_PCM_16:
            return 3;
        case SF_FORMAT_PCM_24:
            return 4;
        case SF_FORMAT_PCM_32:
            return 5;
        case SF_FORMAT_FLOAT:
            return 6;
        case SF_FORMAT_DOUBLE:
            return 7;
        case SF_FORMAT_ALAW:
            return 27;
        default:
            return 0;
    }
}

}  // namespace

// A raw stream qualifies when either container's table knows the subtype; WAV and WAVEX share one
// table, and any other major type is refused.
bool StreamHeaderWriter::canStream(int format) {
    const int subtype = format & SF_FORMAT_SUBMASK;
    switch (format & SF_FORMAT_TYPEMASK) {
        case SF_FORMAT_RAW:
            return wavEncodingOf(subtype).tag != 0 || auEncodingOf(subtype) != 0;
        case SF_FORMAT_WAV:
        case SF_FORMAT_WAVEX:
            return wavEncodingOf(subtype).tag != 0;
        case SF_FORMAT_AU:
            return auEncodingOf(subtype) != 0;
        default:
            return false;
    }
}

std::string StreamHeaderWriter::headerFor(int format, int sampleRate, int channels,
                                          std::optional<std::uint32_t> channelMask) {
    const int subtype = format & SF_FORMAT_SUBMASK;
    std::string bytes;
    switch (format & SF_FORMAT_TYPEMASK) {
        case SF_FORMAT_WAV:
        case SF_FORMAT_WAVEX: {
            const WavEncoding encoding = wavEncodingOf(subtype);
            // Bytes per frame; for stereo 16-bit at 44100 Hz this is 2 * 16 / 8 = 4, and the byte
            // rate written below is 44100 * 4 = 176400.
            const auto blockAlign = static_cast<std::uint32_t>(channels * encoding.bits / 8);
            const bool pcm = encoding.tag == 1;
            // The fmt body is 16, 18 or 40 bytes, so the whole header is 44, 46 or 68 bytes before
            // the first sample.
            bytes = "RIFF";
            appendLittle(bytes, 0xFFFFFFFFu, 4);
            bytes += "WAVEfmt ";
            // Formats other than integer PCM carry the (empty) extension size.
            appendLittle(bytes, channelMask ? 40 : pcm ? 16 : 18, 4);
            // A channel mask switches the header to the extensible form with tag 0xFFFE, whatever
            // the subtype; the real tag then goes into the sub-format GUID.
            appendLittle(bytes, channelMask ? 0xFFFEu : encoding.tag, 2);
            appendLittle(bytes, static_cast<std::uint32_t>(channels), 2);
            appendLittle(bytes, static_cast<std::uint32_t>(sampleRate), 4);
            appendLittle(bytes, static_cast<std::uint32_t>(sampleRate) * blockAlign, 4);
            appendLittle(bytes, blockAlign, 2);
            appendLittle(bytes, encoding.bits, 2);
            if (channelMask) {
                // Extension size 22 covers the valid-bits, mask and GUID fields (2 + 4 + 16),
                // taking the fmt body from 18 to 40 bytes.
                appendLittle(bytes, 22, 2);
                appendLittle(bytes, encoding.bits, 2);  // valid bits
                appendLittle(bytes, *channelMask, 4);
                // The sub-format GUID: the format tag, then the fixed KSDATAFORMAT tail.
                appendLittle(bytes, encoding.tag, 2);
                bytes +=
                    std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
            } else if (!pcm) {
                // Non-PCM tags without a mask still carry the extension size, set to zero.
                appendLittle(bytes, 0, 2);
            }
            // The data size is unknown too; the samples follow this field directly.
            bytes += "data";
            appendLittle(bytes, 0xFFFFFFFFu, 4);
            break;
        }
        case SF_FORMAT_AU:
            bytes = ".snd";
            // Data offset 24 is the six header words themselves, with no annotation, so readAu
            // skips nothing after them.
            appendBig(bytes, 24);
            // An all-ones data size is the one value readAu leaves unset as unknown.
            appendBig(bytes, 0xFFFFFFFFu);
            appendBig(bytes, auEncodingOf(subtype));
            appendBig(bytes, static_cast<std::uint32_t>(sampleRate));
            appendBig(bytes, static_cast<std::uint32_t>(channels));
            break;
        // RAW and any other type get no header: the result is an empty string.
        default:
            break;
    }
    return bytes;
}

// RAW formats come back unchanged and keep whatever endianness bits they carry; AU is big-endian,
// and WAV, WAVEX and every other type are taken as little-endian, matching the encodings
// StreamHeaderReader derives.
int StreamHeaderWriter::sampleEncodingFor(int format) {
    const int subtype = format & SF_FORMAT_SUBMASK;
    switch (format & SF_FORMAT_TYPEMASK) {
        case SF_FORMAT_AU:
            return SF_FORMAT_RAW | subtype | SF_ENDIAN_BIG;
        case SF_FORMAT_RAW:
            return format;
        default:
            return SF_FORMAT_RAW | subtype | SF_ENDIAN_LITTLE;
    }
}

// Text for messages, naming the containers canStream accepts (WAVEX counts as wav).
const char* StreamHeaderWriter::streamableContainers() {
    return "wav, au or raw";
}

}  // namespace sonoloom::audiofile
