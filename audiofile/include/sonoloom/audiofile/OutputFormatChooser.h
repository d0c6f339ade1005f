#pragma once

#include <sonoloom/audiofile/Export.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace sonoloom::audiofile {

/// What an output is written as, and why it differs from the input where it does.
struct OutputFormat {
    int format = 0;      ///< full SF_FORMAT_* value
    int sampleRate = 0;  ///< frames per second
    /// One short sentence per change the container forced (sample format, rate), for the summary.
    std::vector<std::string> notes;
};

/// Decides an output's container, sample format and rate. The container comes from --container,
/// else from the output's extension, else from the input; the input's sample format and rate are
/// kept wherever that container can hold them, otherwise the nearest ones it can are taken. Block
/// codecs (ADPCM, GSM 6.10, G.72x) become 16-bit PCM, which keeps the input's length.
class SONOLOOM_AUDIOFILE_API OutputFormatChooser {
public:
    /// The container an output name asks for: an SF_FORMAT_* major type, with the codec in the
    /// subtype bits for "opus" and "mp3". Extensions are matched without regard to case, ours
    /// first (wav flac ogg opus mp3 aiff caf w64 rf64 au raw and a few aliases), then every other
    /// one libsndfile writes. nullopt for a name without an extension and for "-". Throws FileError
    /// (Usage) for an extension that names no container, listing the known ones.
    static std::optional<int> containerForName(const std::filesystem::path& path);
    /// "wav flac ogg opus mp3 aiff caf w64 rf64 au raw", for messages.
    static const char* knownExtensions();

    /// Throws FileError (Usage) unless the container (as from containerForName) holds the
    /// --sample-format asked for, naming the ones it does hold; path is for the message.
    static void checkSampleFormat(const std::string& path, int container, int sampleFormat);

    /// container: from containerForName or --container; nullopt keeps the input's, byte order
    /// included. sampleFormat: --sample-format, which is taken as asked or refused. Throws
    /// FileError (Failure) when libsndfile writes no sample format of that container.
    static OutputFormat choose(int inputFormat, int sampleRate, int channels,
                               std::optional<int> container, std::optional<int> sampleFormat);

    /// The rate closest to sampleRate that the container holds (the higher one on a tie): Opus
    /// and MP3 have fixed sets, every other container takes any rate.
    static int nearestRate(int format, int sampleRate);

    /// libsndfile's short name of a format's container, for messages: "FLAC", "W64".
    static std::string containerName(int format);

private:
    static bool isLossyCodec(int sampleFormat);
    /// Codecs that write whole blocks of samples, padding the last one (ADPCM, GSM 6.10, G.72x).
    static bool isBlockCodec(int sampleFormat);
    /// Sample formats to try for an input's, most faithful first.
    static std::vector<int> candidatesFor(int inputSampleFormat);
};

}  // namespace sonoloom::audiofile
