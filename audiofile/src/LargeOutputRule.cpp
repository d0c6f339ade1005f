/*
 * Guards outputs whose audio data would outgrow what a container can hold. The data size is frames
 * times channels times a per-sample width, taking 2 bytes when SampleWidth gives none. Past
 * kLimit, WAV is switched to RF64 with a note, AIFF and AU throw, and any other container or an
 * unknown frame count passes unchanged.
 */
#include <sonoloom/audiofile/LargeOutputRule.h>

#include <sonoloom/audiofile/FileError.h>

#include "SampleWidth.h"

#include <sndfile.h>

#include <cstdio>

namespace sonoloom::audiofile {

namespace {

// The most a sample of the format takes in the written file, for the size estimate (codecs
// count as 16-bit PCM, which they never exceed).
std::uint64_t estimatedBytesPerSample(int format) {
    return SampleWidth::bytesOf(format).value_or(2);
}

std::string gibibytes(std::uint64_t bytes) {
    char text[32];
    // Example: 5,000,000,000 bytes / 2^30 gives "4.7 GiB".
    std::snprintf(text, sizeof(text), "%.1f GiB", static_cast<double>(bytes) / (1ull << 30));
    return text;
}

}  // namespace

// Example: one hour at 48 kHz is 172,800,000 frames; stereo at 3 bytes a sample gives
// 1,036,800,000 bytes.
std::uint64_t LargeOutputRule::dataBytes(int format, int channels, std::uint64_t frames) {
    return frames * static_cast<std::uint64_t>(channels) * estimatedBytesPerSample(format);
}

int LargeOutputRule::apply(int format, int channels, std::optional<std::uint64_t> frames,
                           std::vector<std::string>& notes) {
    if (!frames || dataBytes(format, channels, *frames) <= kLimit) {
        return format;
    }
    const int major = format & SF_FORMAT_TYPEMASK;
    const std::string size = gibibytes(dataBytes(format, channels, *frames));
    if (major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX) {
        notes.push_back("written as RF64 (" + size + ": WAV holds at most 4 GiB)");
        // Only the major type changes; the subtype and endian bits are kept.
        return SF_FORMAT_RF64 | (format & (SF_FORMAT_SUBMASK | SF_FORMAT_ENDMASK));
    }
    if (major == SF_FORMAT_AIFF || major == SF_FORMAT_AU) {
        throw FileError(ExitCode::Failure,
                        std::string(major == SF_FORMAT_AIFF ? "AIFF" : "AU") + " cannot hold " +
                            size +
                            " of audio (its sizes are 32-bit); name a .w64, .rf64 or .caf output "
                            "instead");
    }
    return format;
}

}  // namespace sonoloom::audiofile
