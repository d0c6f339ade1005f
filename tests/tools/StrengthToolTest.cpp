// End to end: the attenuation limit, the gate and the quality report through the built tool.
#include "ReferencePipeline.h"
#include "TestAudio.h"
#include "ToolRunner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>

namespace sonoloom::tools::denoise::test {
namespace {

// Fixture giving each test its own temporary directory, deleted with everything in it when the
// test ends.
class StrengthToolTest : public ::testing::Test {
protected:
    TemporaryDirectory dir;
};

// With a 0 dB limit the tool must return the 16-bit input unchanged, and with --keep-latency the
// same input shifted later by the delay that the reference pipeline shows.
TEST_F(StrengthToolTest, ZeroLimitGivesTheInputAlignedOrDelayedLikeTheKeptLatency) {
    const std::vector<std::int16_t> input = toShorts(noisySpeech(2.0, 48000, 7));
    writeShorts(dir / "in.wav", 48000, input);
    ASSERT_EQ(runTool({"-a", "0", dir / "in.wav", dir / "aligned.wav"}).exitCode, 0);
    EXPECT_EQ(readShorts(dir / "aligned.wav"), input);

    // --keep-latency delays the denoised signal by the nodes' delay; the input mixed in follows it.
    const ReferenceOutput reference = runReference(input, 0);
    std::vector<float> in(input.begin(), input.end());
    std::vector<float> out(reference.samples.begin(), reference.samples.end());
    // Cross-correlating the input with the reference output over lags 0 to 4800 (0.1 s at 48 kHz)
    // measures the delay, and a delay of 0 would leave the second half of the test proving
    // nothing.
    const auto delay = static_cast<std::size_t>(bestLag(in, out, 0, 4800));
    ASSERT_GT(delay, 0u);
    ASSERT_EQ(runTool({"--keep-latency", "-a", "0", dir / "in.wav", dir / "late.wav"}).exitCode, 0);
    // The expected result is `delay` zeros followed by the input cut short by `delay` samples, so
    // it keeps the input's length: a delay of 480 on 96000 samples gives 480 zeros, then the first
    // 95520 input samples.
    std::vector<std::int16_t> expected(delay, 0);
    expected.insert(expected.end(), input.begin(),
                    input.end() - static_cast<std::ptrdiff_t>(delay));
    EXPECT_EQ(readShorts(dir / "late.wav"), expected);
}

// A 0 dB limit must also give back exact 32-bit float samples at 44.1 kHz in stereo, not only
// 16-bit mono at 48 kHz.
TEST_F(StrengthToolTest, ZeroLimitOnResampledStereoFloatGivesTheInputBitForBit) {
    const std::vector<float> left = noisySpeech(1.5, 44100, 3, false);
    Audio input;
    input.sampleRate = 44100;
    input.channels = 2;
    input.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    // The right channel is the left one reversed at half gain, so a swapped or mixed pair of
    // channels would not compare equal.
    for (std::size_t i = 0; i < left.size(); ++i) {
        input.samples.push_back(left[i]);
        input.samples.push_back(0.5f * left[left.size() - 1 - i]);
    }
    writeAudio(dir / "in.wav", input);
    // Uses the `--option=value` spelling, where the test above uses `-a 0`.
    ASSERT_EQ(runTool({"--attenuation-limit=0", dir / "in.wav", dir / "out.wav"}).exitCode, 0);
    EXPECT_EQ(readAudio(dir / "out.wav").samples, input.samples);
}

TEST_F(StrengthToolTest, AutoLimitAndGateReportTheirFiguresInTheSummaryAndTheCsv) {
    // Plain (not pre-emphasised) synthetic speech after a second of noise: RNNoise hears a voice.
    writeShorts(dir / "in.wav", 48000, toShorts(noisySpeech(3.0, 48000, 8, false)));
    const ToolRun run = runTool(
        {"-a", "auto", "--gate", "0.5", "--vad", dir / "v.csv", dir / "in.wav", dir / "out.wav"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Group 1 captures the noise floor before processing and group 2 the floor after it. The limit
    // clause accepts either a dB figure followed by " (" or "none (full strength; ", and both must
    // end in "whole recording heard)".
    const std::regex summary(
        R"(.*level [-+][0-9.]+ dB, noise floor (-[0-9.]+) -> (-[0-9.]+) dB, speech [-+][0-9.]+ dB, )"
        R"(input SNR -?[0-9.]+ dB, limit auto ([0-9.]+ dB \(|none \(full strength; )whole recording heard\)\n)");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(run.out, match, summary)) << run.out;
    // The noise between words went down.
    EXPECT_LT(std::stod(match[2]), std::stod(match[1]) - 3.0) << run.out;

    std::istringstream csv(readBytes(dir / "v.csv"));
    std::string line;
    ASSERT_TRUE(std::getline(csv, line));
    // The column order here is the order the sscanf format below reads.
    EXPECT_EQ(line, "time_s,vad,input_db,output_db,limit_db,gate");
    std::size_t rows = 0;
    double gateClosedBlocks = 0;
    while (std::getline(csv, line)) {
        double time = 0, vad = 0, in = 0, out = 0, gate = -1;
        // limit_db is read as text of at most 15 characters up to the next comma, not as a number.
        char limit[16] = {};
        ASSERT_EQ(std::sscanf(line.c_str(), "%lf,%lf,%lf,%lf,%15[^,],%lf", &time, &vad, &in, &out,
                              limit, &gate),
                  6)
            << line;
        ASSERT_GE(gate, 0.0);
        ASSERT_LE(gate, 1.0);
        // Only a gate value of exactly 0 counts as closed. Partial values between 0 and 1 pass the
        // bounds check but are not counted.
        gateClosedBlocks += gate == 0.0 ? 1 : 0;
        ++rows;
    }
    // 300 rows over 3 s of audio is one row per 10 ms block.
    EXPECT_EQ(rows, 300u);
    // Most of the first second, noise only, is gated.
    EXPECT_GT(gateClosedBlocks, 50);
}

// One parameter row. `name` becomes the test's suffix through the lambda at the end of the
// instantiation.
struct HearingCase {
    const char* name;
    int rate;
    std::vector<std::string> options;
    // True: the input reaches the tool as "-" through `cat` in a shell pipeline instead of being
    // named as a file.
    bool pipe;
    const char* summaryHas;    // in the summary line; nullptr: nothing to find
    const char* summaryLacks;  // never in it
    // Text that must appear somewhere in the JSON-lines manifest.
    const char* manifestHas;
};

class StrengthHearingTest : public ::testing::TestWithParam<HearingCase> {
protected:
    TemporaryDirectory dir;
};

// What the summary line and the manifest say of how `auto` heard the input (a regular file whole,
// a pipe as it streamed) and of narrow-band input at full strength.
TEST_P(StrengthHearingTest, SummaryAndManifestSayHowTheLimitWasChosen) {
    const HearingCase& param = GetParam();
    // Two seconds of plain synthetic speech at the case's rate, of which the first second is noise
    // only.
    writeShorts(dir / "in.wav", param.rate, toShorts(noisySpeech(2.0, param.rate, 8, false)));
    ToolInvocation invocation;
    invocation.arguments = param.options;
    // The case's options come first, then the manifest, the input ("-" for the pipe case) and the
    // output.
    invocation.arguments.insert(
        invocation.arguments.end(),
        {"--manifest", dir / "m.jsonl", param.pipe ? "-" : dir / "in.wav", dir / "out.wav"});
    if (param.pipe) {
        // Through a pipe: standard input redirected from the file would be the regular file.
        invocation.program = "sh";
        // In the shell script, $0 is "sh" and $1 is the input path, which is saved in f and
        // shifted off. The remaining arguments are the tool path and its own arguments, so the
        // command becomes `cat in.wav | tool ... - out.wav`.
        invocation.arguments.insert(
            invocation.arguments.begin(),
            {"-c", "f=$1; shift; cat \"$f\" | \"$@\"", "sh", dir / "in.wav", toolPath()});
    }
    const ToolRun run = runTool(invocation);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find(param.summaryHas), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find(param.summaryLacks), std::string::npos) << run.out;
    const std::string manifest = readBytes(dir / "m.jsonl");
    EXPECT_NE(manifest.find(param.manifestHas), std::string::npos) << manifest;
    // Two seconds of mono audio at `rate`: 96000 samples at 48 kHz or 16000 at 8 kHz, one per
    // input sample.
    EXPECT_EQ(readShorts(dir / "out.wav").size(), static_cast<std::size_t>(param.rate) * 2);
}

// Five rows: auto on a file and on a pipe, no limit at 8 kHz and at 48 kHz, and an explicit 12 dB
// limit at 8 kHz.
INSTANTIATE_TEST_SUITE_P(
    Cases, StrengthHearingTest,
    ::testing::Values(
        HearingCase{"FileHeardWhole",
                    48000,
                    {"-a", "auto"},
                    false,
                    "(whole recording heard)",
                    "as it streamed",
                    "\"auto_limit_heard\":\"whole\""},
        HearingCase{"PipeAsItStreamed",
                    48000,
                    {"-a", "auto"},
                    true,
                    "as it streamed)",
                    "whole recording heard",
                    "\"auto_limit_heard\":\"stream\""},
        HearingCase{"NarrowBandAtFullStrength",
                    8000,
                    {},
                    false,
                    "; narrow-band input (telephone speech?): full strength can damage it, try "
                    "-a auto\n",
                    "limit",
                    "\"auto_limit_heard\":null"},
        HearingCase{"WideBandAtFullStrength",
                    48000,
                    {},
                    false,
                    "input SNR",
                    "narrow-band",
                    "\"auto_limit_heard\":null"},
        HearingCase{"NarrowBandWithALimit",
                    8000,
                    {"-a", "12"},
                    false,
                    "limit 12.0 dB\n",
                    "narrow-band",
                    "\"attenuation_limit_db\":12.00"}),
    [](const auto& info) { return info.param.name; });

// A gate with a 120 ms look-back, reading "-" from standard input, must report the latency it
// adds.
TEST_F(StrengthToolTest, GateOnAStreamStatesTheLatencyItsLookbackAdds) {
    writeShorts(dir / "in.wav", 48000, toShorts(noisySpeech(1.0, 48000, 2)));
    ToolInvocation invocation;
    invocation.arguments = {"--gate", "0.6", "--gate-lookback", "120", "-", dir / "out.wav"};
    // Here standard input is redirected from the file itself, unlike the `cat` pipeline in
    // StrengthHearingTest.
    invocation.standardInput = dir / "in.wav";
    const ToolRun run = runTool(invocation);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find(", gate look-back adds 120 ms latency\n"), std::string::npos) << run.out;
    // One second at 48 kHz, so the output keeps the input's 48000 samples.
    EXPECT_EQ(readShorts(dir / "out.wav").size(), 48000u);
}

// Each argument set must be refused with exit status 2 and a "(see --help)" hint, and must leave
// no output file behind.
TEST_F(StrengthToolTest, RefusedValuesStopBeforeAnyWorkWithTheUsageStatus) {
    writeShorts(dir / "in.wav", 48000, toShorts(noisySpeech(1.5, 48000, 2)));
    // The four sets are a gate of 2 with a look-back, a negative limit with -q, a negative gate
    // hold, and --bypass together with --gate.
    for (const std::vector<std::string>& arguments :
         std::vector<std::vector<std::string>>{{"--gate", "2", "--gate-lookback", "10"},
                                               {"-a", "-6", "-q"},
                                               {"--gate", "0.5", "--gate-hold", "-1"},
                                               {"--bypass", "--gate", "0.5"}}) {
        std::vector<std::string> all = arguments;
        all.push_back(dir / "in.wav");
        all.push_back(dir / "out.wav");
        const ToolRun run = runTool(all);
        EXPECT_EQ(run.exitCode, 2) << arguments[0];
        EXPECT_NE(run.err.find("(see --help)"), std::string::npos) << run.err;
        // The output path must not exist, which shows the tool stopped before any processing.
        EXPECT_FALSE(std::ifstream(dir / "out.wav").good()) << "an output was written";
    }
}

}  // namespace
}  // namespace sonoloom::tools::denoise::test
