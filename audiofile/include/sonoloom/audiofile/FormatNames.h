#pragma once

#include <sonoloom/audiofile/Export.h>

#include <optional>
#include <string>

namespace sonoloom::audiofile {

/// The names the command line uses for libsndfile's containers and sample formats.
class SONOLOOM_AUDIOFILE_API FormatNames {
public:
    /// "s8", "u8", "s16", "s24", "s32", "f32", "f64", "ulaw", "alaw" -> SF_FORMAT_* subtype.
    static std::optional<int> parseSampleFormat(const std::string& name);
    /// "wav", "flac", "ogg", "opus", "mp3", "aiff", "au", "caf", "w64", "rf64", "raw" ->
    /// SF_FORMAT_* major type, with the codec in the subtype bits for "opus" and "mp3".
    static std::optional<int> parseContainer(const std::string& name);
    /// File name extension (without the dot) for a full SF_FORMAT_* value; "raw" for headerless.
    static std::string extensionFor(int format);
    /// Readable description of a full SF_FORMAT_* value, e.g. "WAV 16-bit".
    static std::string describe(int format);
    /// The names sampleFormat() takes, for messages: "s8 u8 s16 ...".
    static const char* sampleFormatList();
    /// The names container() takes, for messages.
    static const char* containerList();
};

}  // namespace sonoloom::audiofile
