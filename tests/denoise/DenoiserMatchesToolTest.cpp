/*
 * Checks that the library's Denoiser gives the same bits as the command-line tool, for each row of
 * a table that pairs tool arguments with the Settings meant to match them. For each row the test
 * writes seeded noisy speech as a float WAV into a temporary directory and runs the tool on it
 * with "-q -y" followed by the row's arguments. It then reads the tool's output back and runs
 * fresh Denoisers over the same samples in several chunk sizes, comparing bytes with memcmp. The
 * small builders each change one option on default Settings; rate and channels are filled in only
 * inside the test.
 */
#include "DenoiserSignals.h"
#include "TestAudio.h"
#include "ToolRunner.h"

#include <sonoloom/denoise/Denoiser.h>

#include <gtest/gtest.h>

#include <sndfile.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace sonoloom::denoise::test {
namespace {

namespace tool = sonoloom::tools::denoise::test;

// One comparison: a name used for the test's name, the audio's rate and channel count, and the two
// equivalent ways of asking for the same processing.
struct MatchCase {
    const char* name;
    int rate;
    unsigned channels;
    std::vector<std::string> arguments;  // the command line's
    Settings settings;                   // the same as the library's (rate and channels apart)
};

// GoogleTest calls this to print a parameter in failure messages, so only the row's name is shown
// rather than its raw bytes.
void PrintTo(const MatchCase& row, std::ostream* stream) {
    *stream << row.name;
}

Settings limited(double limitDb) {
    Settings settings;
    settings.attenuationLimitDb = limitDb;
    return settings;
}

// The tool hears a regular file whole before it chooses the limit.
Settings automatic() {
    Settings settings;
    settings.autoAttenuationLimit = true;
    settings.wholeRecording = true;
    return settings;
}

// perChannel defaults to false, so gated(0.5) is a single gate shared by all channels.
Settings gated(double threshold, bool perChannel = false) {
    Settings settings;
    settings.gateThreshold = threshold;
    settings.gatePerChannel = perChannel;
    return settings;
}

Settings keepingLatency() {
    Settings settings;
    settings.keepLatency = true;
    return settings;
}

Settings bypassed() {
    Settings settings;
    settings.bypass = true;
    return settings;
}

// Rows cover 48 kHz, 44.1 kHz and 16 kHz with one or two channels, so cases run both with and
// without resampling.
const MatchCase kMatchCases[] = {
    {"Plain48kMono", 48000, 1, {}, Settings{}},
    {"Limit48kMono", 48000, 1, {"-a", "12"}, limited(12.0)},
    {"Auto48kMono", 48000, 1, {"-a", "auto"}, automatic()},
    {"Gate48kMono", 48000, 1, {"--gate", "0.5"}, gated(0.5)},
    {"KeepLatency48kMono", 48000, 1, {"--keep-latency"}, keepingLatency()},
    {"Bypass48kMono", 48000, 1, {"--bypass"}, bypassed()},
    {"Plain44kStereo", 44100, 2, {}, Settings{}},
    {"Auto44kStereo", 44100, 2, {"-a", "auto"}, automatic()},
    {"GatePerChannel44kStereo",
     44100,
     2,
     {"--gate", "0.4", "--gate-per-channel"},
     gated(0.4, true)},
    {"Bypass44kStereo", 44100, 2, {"--bypass"}, bypassed()},
    {"Plain16kMono", 16000, 1, {}, Settings{}},
    {"Limit16kStereo", 16000, 2, {"-a", "12"}, limited(12.0)},
    {"KeepLatencyLimit16kMono",
     16000,
     1,
     {"--keep-latency", "-a", "6"},
     [] {
         // The lambda is called at once, so the row can combine a limit with keepLatency inside a
         // single brace initializer.
         Settings settings = limited(6.0);
         settings.keepLatency = true;
         return settings;
     }()},
};

class DenoiserMatchesToolTest : public ::testing::TestWithParam<MatchCase> {
protected:
    // Holds in.wav and out.wav for the current row.
    tool::TemporaryDirectory directory;
};

// The tool reads float WAV and writes it back as float, so its output is the denoised samples
// themselves; the library's must be the same bits, however the audio is cut up.
TEST_P(DenoiserMatchesToolTest, SameBitsAsTheCommandLineWhateverTheChunks) {
    const MatchCase& row = GetParam();
    // A fixed seed, so the tool and the library hear identical input.
    const std::vector<float> input = noisySpeech(2.5, row.rate, row.channels, 20260101);
    tool::Audio audio;
    audio.sampleRate = row.rate;
    audio.channels = static_cast<int>(row.channels);
    audio.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    audio.samples = input;
    const std::string inputPath = directory / "in.wav";
    const std::string outputPath = directory / "out.wav";
    tool::writeAudio(inputPath, audio);

    // Options come first and the input and output paths last, in that order.
    std::vector<std::string> arguments = {"-q", "-y"};
    arguments.insert(arguments.end(), row.arguments.begin(), row.arguments.end());
    arguments.insert(arguments.end(), {inputPath, outputPath});
    const tool::ToolRun run = tool::runTool(arguments);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const tool::Audio expected = tool::readAudio(outputPath);
    // Masks off the container so only the sample encoding is compared; the memcmp below only makes
    // sense if the tool wrote floats.
    ASSERT_EQ(expected.format & SF_FORMAT_SUBMASK, SF_FORMAT_FLOAT);
    ASSERT_EQ(expected.samples.size(), input.size());

    // row.settings leaves rate and channels at their defaults; they are taken from the row here.
    Settings settings = row.settings;
    settings.sampleRate = row.rate;
    settings.channels = row.channels;
    for (const std::size_t chunk :
         {std::size_t{1}, std::size_t{7}, std::size_t{480}, std::size_t{4096}, std::size_t{0}}) {
        // A new Denoiser for each chunk size, because finish() ends a stream and later process()
        // calls are refused.
        Denoiser denoiser(settings);
        const std::vector<float> output = denoiseInChunks(denoiser, input, row.channels, chunk);
        ASSERT_EQ(output.size(), expected.samples.size()) << "chunks of " << chunk;
        EXPECT_EQ(
            std::memcmp(output.data(), expected.samples.data(), output.size() * sizeof(float)), 0)
            << "chunks of " << chunk << " (0: all at once)";
    }
}

// Names each instance after its row, e.g.
// Cases/DenoiserMatchesToolTest.SameBitsAsTheCommandLineWhateverTheChunks/Plain48kMono.
INSTANTIATE_TEST_SUITE_P(Cases, DenoiserMatchesToolTest, ::testing::ValuesIn(kMatchCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sonoloom::denoise::test
