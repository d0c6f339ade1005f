/*
 * Tests ManifestRecord::fields, which turns a FileResult, a status, a relative path and run facts
 * into an ordered list of keyed RecordFields, each tagged with a Kind. One test pins the order of
 * the keys. A parameterised test checks, for each status, which fields are null and which carry
 * figures or text. The last test checks that factsOf reports the build's own version and passes
 * the plugin path through unchanged.
 */
#include <sonoloom/denoisefile/ManifestRecord.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace sonoloom::denoisefile::test {
namespace {

using Kind = RecordField::Kind;
using Status = ManifestRecord::Status;

// A finished job's result. levelChangeDb is negative infinity to check that a non-finite figure is
// still returned as a figure, and the automatic limit is set as not heard whole.
FileResult measuredResult() {
    FileResult result;
    result.input = "in.wav";
    result.output = "out.flac";
    result.audioSeconds = 2.5;
    result.wallSeconds = 0.25;
    result.sampleRate = 44100;
    result.channels = 2;
    result.clippedSamples = 3;
    result.quality.meanVoiceActivity = 0.61234;
    result.quality.levelChangeDb = -std::numeric_limits<double>::infinity();
    result.quality.attenuationLimitDb = 8.2;
    result.quality.attenuationLimitAuto = true;
    result.quality.attenuationLimitHeardWhole = false;
    return result;
}

// Throws rather than returning nothing, so a missing key fails the test with the key's name.
const RecordField& fieldOf(const std::vector<RecordField>& fields, const std::string& key) {
    for (const RecordField& field : fields) {
        if (field.key == key) {
            return field;
        }
    }
    throw std::runtime_error("no field " + key);
}

TEST(ManifestRecordTest, FieldsComeInTheManifestsOrder) {
    const std::vector<RecordField> fields = ManifestRecord::fields(
        measuredResult(), Status::Done, "in.wav", {"1.2.3", "/p.so", "", ""});
    std::vector<std::string> keys;
    for (const RecordField& field : fields) {
        keys.push_back(field.key);
    }
    // All 23 keys in exactly this order; any reordering, addition or removal fails.
    EXPECT_EQ(keys, (std::vector<std::string>{"input",
                                              "output",
                                              "relative_path",
                                              "status",
                                              "exit_status",
                                              "error",
                                              "duration",
                                              "sample_rate",
                                              "channels",
                                              "mean_voice_activity",
                                              "noise_floor_before_db",
                                              "noise_floor_after_db",
                                              "level_change_db",
                                              "speech_level_change_db",
                                              "input_snr_db",
                                              "attenuation_limit_db",
                                              "auto_limit_heard",
                                              "clipped_samples",
                                              "wall_seconds",
                                              "tool_version",
                                              "plugin",
                                              "plugin_version",
                                              "rnnoise_version"}));
}

struct StatusCase {
    const char* name;
    Status status;
    // Whether the row expects the measured figures to be filled.
    bool measured;
};

class ManifestRecordStatusTest : public ::testing::TestWithParam<StatusCase> {};

// Only a finished file has figures: a skipped or failed one keeps its names, status and timing.
TEST_P(ManifestRecordStatusTest, FiguresOnlyForAFinishedFile) {
    FileResult result = measuredResult();
    // Only the failed row gets an exit code and an error text.
    if (GetParam().status == Status::Failed) {
        result.code = sonoloom::audiofile::ExitCode::InputUnreadable;
        result.error = "in.wav: not audio";
    }
    const std::vector<RecordField> fields = ManifestRecord::fields(
        result, GetParam().status, "sub/in.wav", {"1.2.3", "/p.so", "", "0.2"});
    const bool measured = GetParam().measured;

    EXPECT_EQ(fieldOf(fields, "status").text, ManifestRecord::statusName(GetParam().status));
    EXPECT_EQ(fieldOf(fields, "relative_path").text, "sub/in.wav");
    // Each of these is null exactly when the status carries no measurements.
    for (const char* key : {"duration", "sample_rate", "channels", "mean_voice_activity",
                            "attenuation_limit_db", "clipped_samples"}) {
        EXPECT_EQ(fieldOf(fields, key).kind == Kind::Null, !measured) << key;
    }
    // Never measured here, whatever the status.
    for (const char* key : {"noise_floor_before_db", "input_snr_db", "plugin_version"}) {
        EXPECT_EQ(fieldOf(fields, key).kind, Kind::Null) << key;
    }
    // Timing is kept for every status.
    EXPECT_EQ(fieldOf(fields, "wall_seconds").kind, Kind::Figure);
    // The fourth run fact is what rnnoise_version reports.
    EXPECT_EQ(fieldOf(fields, "rnnoise_version").text, "0.2");
    if (measured) {
        // Four decimals, so 0.61234 is written as 0.6123.
        EXPECT_EQ(fieldOf(fields, "mean_voice_activity").decimals, 4);
        // An automatic limit that was not heard whole is reported as "stream".
        EXPECT_EQ(fieldOf(fields, "auto_limit_heard").text, "stream");
        EXPECT_EQ(fieldOf(fields, "clipped_samples").integer, 3);
        EXPECT_EQ(fieldOf(fields, "channels").integer, 2);
        // Not finite: a figure the writer turns into null.
        EXPECT_TRUE(std::isinf(fieldOf(fields, "level_change_db").figure));
    }
    if (GetParam().status == Status::Failed) {
        // InputUnreadable is expected to come out as the integer 4.
        EXPECT_EQ(fieldOf(fields, "exit_status").integer, 4);
        EXPECT_EQ(fieldOf(fields, "error").text, "in.wav: not audio");
    } else {
        // Done and skipped files have no error text.
        EXPECT_EQ(fieldOf(fields, "error").kind, Kind::Null);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ManifestRecordStatusTest,
                         ::testing::Values(StatusCase{"Done", Status::Done, true},
                                           StatusCase{"Skipped", Status::Skipped, false},
                                           StatusCase{"Failed", Status::Failed, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ManifestRecordTest, FactsAreThisBuildsRelease) {
    const ManifestRecord::RunFacts facts = ManifestRecord::factsOf("/lib/libSonoloomRNNoise.so");
    EXPECT_EQ(facts.pluginPath, "/lib/libSonoloomRNNoise.so");
    // SONOLOOM_TEST_PROJECT_VERSION comes from the build, so this ties factsOf to the version
    // being built.
    EXPECT_EQ(facts.toolVersion, SONOLOOM_TEST_PROJECT_VERSION);
    EXPECT_EQ(facts.pluginVersion, facts.toolVersion);
}

}  // namespace
}  // namespace sonoloom::denoisefile::test
