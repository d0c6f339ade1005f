/*
 * Builds the ordered list of fields that a manifest line and Python's result dict are both made
 * from. FieldList, a local builder, appends one RecordField per call and returns itself so calls
 * chain, so the order of calls in fields() is the order of the keys. fields() reports measured
 * figures only for the Done status and writes null for them otherwise, while wall time, versions
 * and the plug-in path come out for every status. factsOf() supplies the run-wide version strings;
 * one that is unknown is left empty and so written as null.
 */
#include <sonoloom/denoisefile/ManifestRecord.h>

#include <optional>
#include <utility>

namespace sonoloom::denoisefile {

namespace {

// Adds fields in order; a figure that is empty is null.
class FieldList {
public:
    FieldList& text(const char* key, std::string value) {
        RecordField field;
        field.key = key;
        field.kind = RecordField::Kind::Text;
        field.text = std::move(value);
        fields.push_back(std::move(field));
        return *this;
    }
    // Empty text is null: an unknown version, no error.
    FieldList& textOrNull(const char* key, const std::string& value) {
        return value.empty() ? null(key) : text(key, value);
    }
    FieldList& integer(const char* key, std::int64_t value) {
        RecordField field;
        field.key = key;
        field.kind = RecordField::Kind::Integer;
        field.integer = value;
        fields.push_back(std::move(field));
        return *this;
    }
    // An empty optional becomes null; a present value is stored as it is, and one that is not
    // finite is left for the writer to turn into null.
    FieldList& figure(const char* key, std::optional<double> value, int decimals) {
        if (!value) {
            return null(key);
        }
        RecordField field;
        field.key = key;
        field.kind = RecordField::Kind::Figure;
        field.figure = *value;
        field.decimals = decimals;
        fields.push_back(std::move(field));
        return *this;
    }
    // A default RecordField already has Kind::Null, so only the key is set.
    FieldList& null(const char* key) {
        RecordField field;
        field.key = key;
        fields.push_back(std::move(field));
        return *this;
    }

    std::vector<RecordField> fields;
};

}  // namespace

ManifestRecord::RunFacts ManifestRecord::factsOf(const std::string& pluginPath) {
    // The build's RNNoise version; the word "unknown" becomes an empty string, which textOrNull
    // later writes as null.
    const std::string rnnoise = SONOLOOM_RNNOISE_BUILD_VERSION;
    // The plug-in version is this build's own release, the same string as the tool version.
    return {SONOLOOM_DENOISEFILE_VERSION, pluginPath, SONOLOOM_DENOISEFILE_VERSION,
            rnnoise == "unknown" ? std::string() : rnnoise};
}

const char* ManifestRecord::statusName(Status status) {
    switch (status) {
        case Status::Done:
            return "done";
        case Status::Skipped:
            return "skipped";
        case Status::Failed:
            return "failed";
    }
    // Reached only for a value outside the three enumerators, such as one cast from an integer.
    return "failed";
}

std::vector<RecordField> ManifestRecord::fields(const FileResult& result, Status status,
                                                const std::string& relativePath,
                                                const RunFacts& facts) {
    // Only a Done job's figures are reported: a skipped or failed job writes null for each, even
    // when the result holds a value, e.g. a failed job with audioSeconds 2.5 still gets
    // "duration": null.
    const bool measured = status == Status::Done;
    const auto figure = [&](const std::optional<double>& value) {
        return measured ? value : std::nullopt;
    };
    const sonoloom::denoise::Quality& quality = result.quality;
    FieldList list;
    list.text("input", result.input)
        .text("output", result.output)
        .text("relative_path", relativePath)
        .text("status", statusName(status))
        .integer("exit_status", static_cast<int>(result.code))
        .textOrNull("error", result.error)
        .figure("duration", figure(result.audioSeconds), 3);
    // Sample rate and channels are whole numbers rather than figures, so they are gated on the
    // status here instead of through the figure lambda.
    if (measured) {
        list.integer("sample_rate", result.sampleRate).integer("channels", result.channels);
    } else {
        list.null("sample_rate").null("channels");
    }
    list.figure("mean_voice_activity", figure(quality.meanVoiceActivity), 4)
        .figure("noise_floor_before_db", figure(quality.noiseFloorBeforeDb), 2)
        .figure("noise_floor_after_db", figure(quality.noiseFloorAfterDb), 2)
        .figure("level_change_db", figure(quality.levelChangeDb), 2)
        .figure("speech_level_change_db", figure(quality.speechLevelChangeDb), 2)
        .figure("input_snr_db", figure(quality.inputSnrDb), 2)
        .figure("attenuation_limit_db", figure(quality.attenuationLimitDb), 2);
    // Says whether the automatic limit heard the whole recording before choosing or chose as the
    // stream went; null when the limit was not automatic or no limit was found.
    if (quality.attenuationLimitAuto && quality.attenuationLimitDb) {
        list.text("auto_limit_heard", quality.attenuationLimitHeardWhole ? "whole" : "stream");
    } else {
        list.null("auto_limit_heard");
    }
    if (measured) {
        list.integer("clipped_samples", static_cast<std::int64_t>(result.clippedSamples));
    } else {
        list.null("clipped_samples");
    }
    // Wall time is written for every status, since a skipped or failed job still took time.
    list.figure("wall_seconds", result.wallSeconds, 3)
        .text("tool_version", facts.toolVersion)
        .text("plugin", facts.pluginPath)
        .textOrNull("plugin_version", facts.pluginVersion)
        .textOrNull("rnnoise_version", facts.rnnoiseVersion);
    // Moving the vector out of the builder avoids copying every field.
    return std::move(list.fields);
}

}  // namespace sonoloom::denoisefile
