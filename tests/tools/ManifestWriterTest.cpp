// ManifestWriter: what a line holds for each status, that lines are appended to what the file
// already has, and that workers appending at once never interleave.
#include "TestAudio.h"
#include "app/ManifestWriter.h"
#include "common/JsonFieldReader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <thread>

namespace sonoloom::tools::denoise::test {

using audiofile::ExitCode;
namespace {

// Reads the file back one line per entry; getline drops each '\n', so a file ending in a newline
// yields no extra empty entry, and a file that cannot be opened yields an empty vector.
std::vector<std::string> linesOf(const std::string& path) {
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The two empty strings appear in the expected done line as "plugin_version":null and
// "rnnoise_version":null.
ManifestWriter::RunFacts facts() {
    return {"1.2.3", "/opt/lib/libSonoloomRNNoise.so", "", ""};
}

// Quotes in the paths test JSON escaping, and each figure shows its rounding: 3.25 is written
// "3.250", 0.61234 "0.6123", -4.216 "-4.22", -71.5 "-71.50", 0.1234 "0.123".
JobReport finishedReport() {
    JobReport report;
    report.input = "corpus/a \"b\".wav";
    report.output = "out/a \"b\".wav";
    report.audioSeconds = 3.25;
    report.wallSeconds = 0.1234;
    report.quality.meanVoiceActivity = 0.61234;
    report.quality.levelChangeDb = -4.216;
    report.sampleRate = 16000;
    report.channels = 2;
    report.quality.noiseFloorBeforeDb = -48.04;
    report.quality.noiseFloorAfterDb = -71.5;
    report.quality.inputSnrDb = 23.456;
    report.clippedSamples = 3;
    return report;
}

// The whole line is compared, trailing newline included; fields the report never sets
// (speech_level_change_db, attenuation_limit_db, auto_limit_heard) come out as null.
TEST(ManifestWriterTest, DoneLineHoldsPathsFiguresAndVersions) {
    TemporaryDirectory dir;
    const ManifestWriter writer(dir / "m.jsonl", facts());
    EXPECT_EQ(writer.line(finishedReport(), ManifestWriter::Status::Done, "a \"b\".wav"),
              "{\"input\":\"corpus/a \\\"b\\\".wav\",\"output\":\"out/a \\\"b\\\".wav\","
              "\"relative_path\":\"a \\\"b\\\".wav\",\"status\":\"done\",\"exit_status\":0,"
              "\"error\":null,\"duration\":3.250,\"sample_rate\":16000,\"channels\":2,"
              "\"mean_voice_activity\":0.6123,\"noise_floor_before_db\":-48.04,"
              "\"noise_floor_after_db\":-71.50,\"level_change_db\":-4.22,"
              "\"speech_level_change_db\":null,\"input_snr_db\":23.46,"
              "\"attenuation_limit_db\":null,\"auto_limit_heard\":null,\"clipped_samples\":3,"
              "\"wall_seconds\":0.123,\"tool_version\":\"1.2.3\","
              "\"plugin\":\"/opt/lib/libSonoloomRNNoise.so\",\"plugin_version\":null,"
              "\"rnnoise_version\":null}\n");
}

TEST(ManifestWriterTest, FailedAndSkippedLinesCarryNoFigures) {
    TemporaryDirectory dir;
    const ManifestWriter writer(dir / "m.jsonl", facts());
    JobReport failed = finishedReport();
    failed.code = ExitCode::InputTruncated;
    failed.error = "corpus/x.wav: truncated\n(after 3 s)";
    const std::string failedLine = writer.line(failed, ManifestWriter::Status::Failed, "x.wav");
    // The report still holds all its figures, yet a failed line nulls them; InputTruncated is
    // written as exit_status 6, and the error's newline is escaped as \n.
    EXPECT_NE(failedLine.find("\"status\":\"failed\",\"exit_status\":6,"
                              "\"error\":\"corpus/x.wav: truncated\\n(after 3 s)\","
                              "\"duration\":null,\"sample_rate\":null,\"channels\":null,"
                              "\"mean_voice_activity\":null,\"noise_floor_before_db\":null,"),
              std::string::npos)
        << failedLine;
    // The report's code is left as constructed, and a skipped line shows exit_status 0 with no
    // figures.
    const std::string skippedLine =
        writer.line(finishedReport(), ManifestWriter::Status::Skipped, "a.wav");
    EXPECT_NE(skippedLine.find("\"status\":\"skipped\",\"exit_status\":0,\"error\":null,"
                               "\"duration\":null,"),
              std::string::npos)
        << skippedLine;
}

TEST(ManifestWriterTest, AppendsToWhatTheFileHolds) {
    TemporaryDirectory dir;
    writeBytes(dir / "m.jsonl", "{\"earlier\":1}\n");
    {
        ManifestWriter writer(dir / "m.jsonl", facts());
        writer.append(finishedReport(), ManifestWriter::Status::Done, "a.wav");
    }
    const std::vector<std::string> lines = linesOf(dir / "m.jsonl");
    // Two lines means the earlier content was kept rather than truncated.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "{\"earlier\":1}");
    EXPECT_EQ(JsonFieldReader::stringField(lines[1], "relative_path"), "a.wav");
}

TEST(ManifestWriterTest, WorkersAppendingAtOnceLeaveWholeLines) {
    TemporaryDirectory dir;
    ManifestWriter writer(dir / "m.jsonl", facts());
    // Long error texts make each line several kilobytes, far more than one stdio buffer.
    constexpr int kThreads = 4;
    constexpr int kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&writer, t]() {
            for (int i = 0; i < kLines; ++i) {
                JobReport report;
                report.input = std::to_string(t) + "/" + std::to_string(i) + ".wav";
                report.code = ExitCode::Failure;
                // Each thread fills its error with one letter ('a' + t) and starts its input with
                // the digit t, so every line records which thread wrote it.
                report.error = std::string(5000, static_cast<char>('a' + t));
                writer.append(report, ManifestWriter::Status::Failed, report.input);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    const std::vector<std::string> lines = linesOf(dir / "m.jsonl");
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLines));
    std::set<std::string> inputs;
    for (const std::string& line : lines) {
        const std::optional<std::string> input = JsonFieldReader::stringField(line, "input");
        const std::optional<std::string> error = JsonFieldReader::stringField(line, "error");
        ASSERT_TRUE(input && error) << line.substr(0, 80);
        // The input's first character maps back to the letter; for example, "2/17.wav" gives '2' -
        // '0' = 2, which means 'c'. A line spliced from two threads would either fail to parse or
        // mismatch here.
        EXPECT_EQ(*error, std::string(5000, static_cast<char>('a' + ((*input)[0] - '0'))));
        inputs.insert(*input);
    }
    // With 4 × 200 distinct inputs, equal sizes show that no line was duplicated or lost.
    EXPECT_EQ(inputs.size(), lines.size());
}

TEST(ManifestWriterTest, AMissingFolderIsAnUnusableOutputDirectory) {
    TemporaryDirectory dir;
    // FAIL is reached only if construction succeeds; an exception other than ToolError passes
    // through the test and fails it.
    try {
        ManifestWriter writer(dir / "no/such/m.jsonl", facts());
        FAIL() << "opened";
    } catch (const ToolError& error) {
        EXPECT_EQ(error.getCode(), ExitCode::OutputDirUnusable);
        // The message must name the path that could not be opened.
        EXPECT_NE(std::string(error.what()).find("no/such/m.jsonl"), std::string::npos);
    }
}

}  // namespace
}  // namespace sonoloom::tools::denoise::test
