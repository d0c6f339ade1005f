#pragma once

#include <sonoloom/denoisefile/Export.h>
#include <sonoloom/denoisefile/FileResult.h>

#include <cstdint>
#include <string>
#include <vector>

namespace sonoloom::denoisefile {

/// One field of a file's record: JSON's null, a string, a whole number or a figure written with a
/// fixed number of decimals (not finite: null).
struct RecordField {
    /// Which of the values below the field holds.
    enum class Kind {
        Null,     ///< none: JSON's null
        Text,     ///< text
        Integer,  ///< integer
        Figure    ///< figure, with decimals
    };

    std::string key;           ///< "duration"
    Kind kind = Kind::Null;    ///< which value it holds
    std::string text;          ///< bytes, as a file name has them (need not be UTF-8)
    std::int64_t integer = 0;  ///< a whole number
    double figure = 0.0;       ///< a measured figure; not finite: written as null
    int decimals = 0;          ///< the figure's digits after the point
};

/// The fields of one input's line in a manifest (sonoloom-denoise --manifest) and of the dict
/// Python's denoise_file returns, in their order: one place makes them, so the two never drift.
class SONOLOOM_DENOISEFILE_API ManifestRecord {
public:
    /// What became of the input.
    enum class Status {
        Done,     ///< denoised: its figures are in the line
        Skipped,  ///< left alone, its output existing (the command line's -n)
        Failed    ///< failed: its exit status and message are in the line
    };

    /// What every line of a run repeats.
    struct RunFacts {
        std::string toolVersion;     ///< the release of the program ("0.1.0")
        std::string pluginPath;      ///< the plug-in that denoised
        std::string pluginVersion;   ///< empty: unknown, written as null
        std::string rnnoiseVersion;  ///< likewise
    };

    /// [any thread] This build's facts for a plug-in: its release and the RNNoise release it was
    /// built against.
    static RunFacts factsOf(const std::string& pluginPath);

    /// [any thread] input, output, relative_path, status, exit_status, error, duration,
    /// sample_rate, channels, the quality figures, auto_limit_heard, clipped_samples, wall_seconds,
    /// tool_version, plugin, plugin_version, rnnoise_version. Figures are null unless status is
    /// Done.
    static std::vector<RecordField> fields(const FileResult& result, Status status,
                                           const std::string& relativePath, const RunFacts& facts);

    /// [any thread] "done", "skipped" or "failed", as the line has it.
    static const char* statusName(Status status);
};

}  // namespace sonoloom::denoisefile
