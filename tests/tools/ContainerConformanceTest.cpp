// Files as sox, ffmpeg, flac, oggenc and opusenc write them, by default and with their common
// options, read as ffmpeg reads them: the same rate, channels and number of frames, and the same
// samples with no lag (exactly for PCM, within a lossy decoder's differences otherwise).
#include "RealEncoders.h"
#include "TestAudio.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace sonoloom::tools::denoise::test {
namespace {

struct ContainerCase {
    const char* name;
    int rate;
    int channels;
    std::vector<std::string> encoder;  // IN: the source WAV (16-bit PCM), OUT: the file made
    const char* extension;             // of the file made
    double tolerance = 1e-6;           // of matchesDecode: 0 but for float rounding when lossless
    // ffmpeg complains of the end and decodes the last block's padding too (sox's GSM: "Packet is
    // too small"): the source's length is the one to have, as the fact chunk and sox say.
    bool ffmpegComplains = false;
};

void PrintTo(const ContainerCase& row, std::ostream* out) {
    *out << row.name;
}

class ContainerConformanceTest : public ::testing::TestWithParam<ContainerCase> {
protected:
    TemporaryDirectory dir;
};

TEST_P(ContainerConformanceTest, ReadsWhatFfmpegDecodes) {
    const ContainerCase& row = GetParam();
    const std::string source = dir / "source.wav";
    const std::string input = dir / (std::string("in.") + row.extension);
    writeSource(source, row.rate, row.channels, 0.5);
    ASSERT_TRUE(runEncoder(row.encoder, source, input));
    const Decoded oracle = ffmpegDecode(input);
    ASSERT_EQ(oracle.errors.empty(), !row.ffmpegComplains) << oracle.errors;
    ASSERT_GT(oracle.audio.frames(), 0u);

    const PassedThrough ours = passThrough(input, dir / "out.wav", {"--strict"});
    ASSERT_EQ(ours.run.exitCode, 0) << ours.run.err;
    EXPECT_EQ(ours.run.err, "");
    Audio expected = oracle.audio;
    if (row.ffmpegComplains) {
        expected.samples.resize(readAudio(source).samples.size());
    }
    EXPECT_TRUE(matchesDecode(ours.audio, expected, row.tolerance));
}

std::vector<std::string> ffmpeg(std::vector<std::string> options) {
    std::vector<std::string> command{"ffmpeg", "-nostdin", "-v", "error", "-i", "IN"};
    command.insert(command.end(), options.begin(), options.end());
    command.emplace_back("OUT");
    return command;
}

std::vector<std::string> sox(std::vector<std::string> options) {
    std::vector<std::string> command{"sox", "IN"};
    command.insert(command.end(), options.begin(), options.end());
    command.emplace_back("OUT");
    return command;
}

INSTANTIATE_TEST_SUITE_P(
    Wav, ContainerConformanceTest,
    ::testing::Values(
        // Block codecs pad their last block; the fact chunk says where the audio ends.
        ContainerCase{"FfmpegGsm", 8000, 1, ffmpeg({"-c:a", "gsm_ms"}), "wav", 0.05},
        ContainerCase{"SoxGsm", 8000, 1, sox({"-e", "gsm-full-rate"}), "wav", 0.05, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sonoloom::tools::denoise::test
