#pragma once

#include <sonoloom/denoisefile/Export.h>
#include <sonoloom/denoisefile/FileResult.h>

#include <cstdint>
#include <string>
#include <vector>

namespace sonoloom::denoisefile {

// One field of a file's record: JSON's null, a string, a whole number or a figure written with a
// fixed number of decimals (not finite: null).
struct RecordField {
    enum class Kind { Null, Text, Integer, Figure };

    std::string key;
    Kind kind = Kind::Null;
    std::string text;
    std::int64_t integer = 0;
    double figure = 0.0;
    int decimals = 0;
};

// The fields of one input's line in a manifest (sonoloom-denoise --manifest) and of the dict
// Python's denoise_file returns, in their order: one place makes them, so the two never drift.
class SONOLOOM_DENOISEFILE_API ManifestRecord {
public:
    enum class Status { Done, Skipped, Failed };

    // What every line of a run repeats.
    struct RunFacts {
        std::string toolVersion;
        std::string pluginPath;
        std::string pluginVersion;   // empty: unknown, written as null
        std::string rnnoiseVersion;  // likewise
    };

    // This build's facts for a plug-in: its release and the RNNoise release it was built against.
    static RunFacts factsOf(const std::string& pluginPath);

    // input, output, relative_path, status, exit_status, error, duration, sample_rate, channels,
    // the quality figures, auto_limit_heard, clipped_samples, wall_seconds, tool_version, plugin,
    // plugin_version, rnnoise_version. Figures are null unless status is Done.
    static std::vector<RecordField> fields(const FileResult& result, Status status,
                                           const std::string& relativePath, const RunFacts& facts);

    static const char* statusName(Status status);
};

}  // namespace sonoloom::denoisefile
