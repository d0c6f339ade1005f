// --spectrogram, --spectrogram-range, --spectrogram-size, --report and --report-sample: parsing,
// the per-file plan and the report's table cells.
#include "ArgumentMistakeTest.h"
#include "app/ArgumentParser.h"
#include "app/RunVisuals.h"
#include "common/ToolError.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>

namespace sonoloom::tools::denoise::test {

using audiofile::ExitCode;
namespace {

// Values are accepted both as a separate argument and after '=', and `--report=rep` sets the
// report directory.
TEST(VisualOptionsTest, ValuesAreReadInBothSpellings) {
    const Options options = ArgumentParser::parse(
        {"in.wav", "out.wav", "--spectrogram", "s.png", "--spectrogram-range=30:45.5",
         "--spectrogram-size", "800x450", "--report=rep", "--report-sample", "3"});
    EXPECT_EQ(options.spectrogramPath, "s.png");
    EXPECT_EQ(options.spectrogramStart, 30.0);
    EXPECT_EQ(options.spectrogramEnd, 45.5);
    EXPECT_EQ(options.spectrogramWidth, 800);
    EXPECT_EQ(options.spectrogramHeight, 450);
    EXPECT_EQ(options.reportDir, "rep");
    EXPECT_EQ(options.reportSample, 3u);

    const Options openEnded =
        ArgumentParser::parse({"--spectrogram-range", "600:", "--report", "r", "a.wav", "-o", "d"});
    EXPECT_EQ(openEnded.spectrogramStart, 600.0);
    EXPECT_FALSE(openEnded.spectrogramEnd);
    const Options fromStart =
        ArgumentParser::parse({"--spectrogram-range", ":2.5", "--spectrogram", "s.png"});
    EXPECT_EQ(fromStart.spectrogramStart, 0.0);
    EXPECT_EQ(fromStart.spectrogramEnd, 2.5);
    // No input: the built-in example can be drawn too.
    EXPECT_EQ(ArgumentParser::parse({"--spectrogram", "demo.png"}).spectrogramPath, "demo.png");
}

// Each Mistake holds a case name, the arguments, and the text expected for that refusal.
INSTANTIATE_TEST_SUITE_P(
    VisualOptions, ArgumentMistakeTest,
    ::testing::Values(
        Mistake{"EmptyPicture", {"--spectrogram", "", "a", "b"}, "'--spectrogram' needs a file"},
        Mistake{"PictureToStandardOutput", {"--spectrogram", "-", "a", "b"}, "standard output"},
        Mistake{"EmptyReport", {"--report=", "a", "b"}, "'--report' needs a directory"},
        Mistake{"RangeWithoutColon",
                {"--spectrogram", "s.png", "--spectrogram-range", "30", "a", "b"},
                "one ':' needed"},
        Mistake{"RangeTwoColons",
                {"--spectrogram", "s.png", "--spectrogram-range", "1:2:3", "a", "b"},
                "one ':' needed"},
        Mistake{"RangeEmpty",
                {"--spectrogram", "s.png", "--spectrogram-range", ":", "a", "b"},
                "a start, an end or both"},
        Mistake{"RangeBackwards",
                {"--spectrogram", "s.png", "--spectrogram-range", "45:30", "a", "b"},
                "END must come after START"},
        Mistake{"RangeEmptyStretch",
                {"--spectrogram", "s.png", "--spectrogram-range", "3:3", "a", "b"},
                "END must come after START"},
        Mistake{"RangeNegative",
                {"--spectrogram", "s.png", "--spectrogram-range", "-1:3", "a", "b"},
                "START must be"},
        Mistake{"RangeWords",
                {"--spectrogram", "s.png", "--spectrogram-range", "1:end", "a", "b"},
                "END must be"},
        Mistake{"RangeExponent",
                {"--spectrogram", "s.png", "--spectrogram-range", "1e2:", "a", "b"},
                "START must be"},
        Mistake{"RangeInfinite",
                {"--spectrogram", "s.png", "--spectrogram-range", "0:inf", "a", "b"},
                "END must be"},
        Mistake{"RangeAlone",
                {"--spectrogram-range", "1:2", "a", "b"},
                "--spectrogram-range needs --spectrogram or --report"},
        Mistake{"SizeTooSmall",
                {"--spectrogram", "s.png", "--spectrogram-size", "320x200", "a", "b"},
                "--spectrogram-size: '320x200'"},
        Mistake{"SizeTooLarge",
                {"--spectrogram", "s.png", "--spectrogram-size", "9000x900", "a", "b"},
                "--spectrogram-size: '9000x900'"},
        Mistake{"SizeOneNumber",
                {"--spectrogram", "s.png", "--spectrogram-size", "1600", "a", "b"},
                "--spectrogram-size: '1600'"},
        Mistake{"SizeWithSign",
                {"--spectrogram", "s.png", "--spectrogram-size", "+800x450", "a", "b"},
                "--spectrogram-size: '+800x450'"},
        Mistake{"SizeAlone",
                {"--spectrogram-size", "800x450", "a", "b"},
                "--spectrogram-size needs --spectrogram or --report"},
        Mistake{"SampleZero",
                {"--report", "r", "--report-sample", "0", "a", "b"},
                "--report-sample: '0'"},
        Mistake{"SampleWord",
                {"--report", "r", "--report-sample", "all", "a", "b"},
                "--report-sample: 'all'"},
        Mistake{
            "SampleAlone", {"--report-sample", "2", "a", "b"}, "--report-sample needs --report"}),
    [](const auto& info) { return std::string(info.param.name); });

// Six inputs, a picture directory and a report sample of 2.
TEST(RunVisualsPlanTest, OnePicturePerInputInADirectoryAndTheReportSampleSpread) {
    Options options;
    options.spectrogramPath = "pics";
    options.reportDir = "rep";
    options.reportSample = 2;
    options.spectrogramStart = 1.5;
    options.spectrogramEnd = 9.0;
    // Named on the command line, then found by -r in a tree (below x/ and y/).
    const std::vector<CollectedInput> inputs{
        {"talks/a.wav", "a.wav"},    {"b.flac", "b.flac"},        {"-", "-"},
        {"more/d e.wav", "d e.wav"}, {"tree/x/a.wav", "x/a.wav"}, {"tree/y/a.wav", "y/a.wav"}};
    const auto requests = RunVisuals::plan(options, inputs, true);
    // One request is made per input, in input order.
    ASSERT_EQ(requests.size(), 6u);
    EXPECT_EQ(requests[0].spectrogramPath, "pics/a.png");
    EXPECT_EQ(requests[1].spectrogramPath, "pics/b.png");
    // Standard input ("-") is drawn as "stdin.png".
    EXPECT_EQ(requests[2].spectrogramPath, "pics/stdin.png");
    EXPECT_EQ(requests[3].spectrogramPath, "pics/d e.png");
    // The tree is mirrored, so same-named files in two folders draw two pictures.
    EXPECT_EQ(requests[4].spectrogramPath, "pics/x/a.png");
    EXPECT_EQ(requests[5].spectrogramPath, "pics/y/a.png");
    std::size_t inReport = 0;
    for (const auto& request : requests) {
        EXPECT_EQ(request.rangeStartSeconds, 1.5);
        EXPECT_EQ(request.rangeEndSeconds, 9.0);
        // A width of 1600 is expected when no --spectrogram-size is given.
        EXPECT_EQ(request.width, 1600);
        if (!request.reportDirectory.empty()) {
            ++inReport;
            EXPECT_EQ(request.reportDirectory, "rep");
        }
    }
    EXPECT_EQ(inReport, 2u);
    // The middles of the two halves of the run.
    EXPECT_EQ(requests[1].reportStem, "002-b");
    EXPECT_EQ(requests[4].reportStem, "005-a");
    EXPECT_TRUE(requests[0].reportDirectory.empty());
}

// With one input, the --spectrogram value is used as the picture file itself, and default options
// plan nothing wanted().
TEST(RunVisualsPlanTest, OneInputTakesThePathAsItsPicture) {
    Options options;
    options.spectrogramPath = "out.png";
    const auto requests = RunVisuals::plan(options, {{"in.wav", "in.wav"}}, false);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].spectrogramPath, "out.png");
    EXPECT_TRUE(requests[0].reportDirectory.empty());
    EXPECT_TRUE(requests[0].wanted());
    EXPECT_FALSE(RunVisuals::plan(Options{}, {{"in.wav", "in.wav"}}, false)[0].wanted());
}

TEST(RunVisualsPlanTest, RefusesWhatCannotBeDrawnApart) {
    Options options;
    options.spectrogramPath = "one.png";
    // Returns the code of a thrown ToolError, or Success when the call throws nothing.
    const auto codeOf = [](const auto& call) {
        try {
            call();
        } catch (const ToolError& error) {
            return error.getCode();
        }
        return ExitCode::Success;
    };
    // Several inputs into a single file.
    EXPECT_EQ(codeOf([&] {
                  RunVisuals::plan(options, {{"a.wav", "a.wav"}, {"b.wav", "b.wav"}}, false);
              }),
              ExitCode::Usage);
    // Two inputs named on the command line with the same stem into one directory.
    options.spectrogramPath = "pics";
    EXPECT_EQ(codeOf([&] {
                  // "x/a.wav" and "y/a.flac" share the stem "a", so both would map to
                  // "pics/a.png". The tree case in the plan test above avoids this because its
                  // relative paths differ.
                  RunVisuals::plan(options, {{"x/a.wav", "a.wav"}, {"y/a.flac", "a.flac"}}, true);
              }),
              ExitCode::Usage);
}

// cellsFor must give one cell per column. Speed is 12.0/0.15 = 80.0x, voice activity 0.614 shows
// as "61%", and -4.23 dB shows as "-4.2 dB". Figures that were never set read "n/a".
TEST(RunVisualsCellsTest, MeasuredFiguresAndNaForTheRest) {
    JobReport report;
    report.audioSeconds = 12.0;
    report.wallSeconds = 0.15;
    report.sampleRate = 44100;
    report.channels = 2;
    report.quality.meanVoiceActivity = 0.614;
    report.quality.levelChangeDb = -4.23;
    report.quality.noiseFloorBeforeDb = -52.0;
    report.quality.noiseFloorAfterDb = -78.5;
    report.clippedSamples = 3;
    const std::vector<std::string> cells = RunVisuals::cellsFor(report);
    ASSERT_EQ(cells.size(), RunVisuals::columns().size());
    EXPECT_EQ(cells,
              (std::vector<std::string>{"12.00 s", "44100 Hz, 2 ch", "61%", "-4.2 dB", "-52.0 dB",
                                        "-78.5 dB", "n/a", "n/a", "n/a", "3", "80.0x", "ok"}));

    JobReport silent = report;
    silent.quality.levelChangeDb = -std::numeric_limits<double>::infinity();
    // A level change of -infinity, as for a silent result, is written as "-inf dB".
    EXPECT_EQ(RunVisuals::cellsFor(silent)[3], "-inf dB");

    // For a failed job the leading figures are "n/a", and the last cell holds the error text in
    // place of "ok".
    JobReport failed;
    failed.code = ExitCode::InputTruncated;
    failed.error = "x.wav: truncated";
    const std::vector<std::string> failedCells = RunVisuals::cellsFor(failed);
    EXPECT_EQ(failedCells.front(), "n/a");
    EXPECT_EQ(failedCells[1], "n/a");
    EXPECT_EQ(failedCells.back(), "x.wav: truncated");
}

}  // namespace
}  // namespace sonoloom::tools::denoise::test
