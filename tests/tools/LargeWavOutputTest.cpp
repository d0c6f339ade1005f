// A WAV output past 4 GiB, written for real: 47 minutes of 8-channel float. Labelled "large":
// it writes 4.3 GB and is run by hand (scripts/soak --large-output), not in every CI run.
#include "TestAudio.h"
#include "ToolRunner.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>

#include <cstdint>

namespace sonoloom::tools::denoise::test {
namespace {

constexpr std::int64_t kFrames = 2820LL * 48000;  // 4.33 GB as 8 channels of float

class LargeWavOutputTest : public ::testing::Test {
protected:
    TemporaryDirectory dir;
    const std::string input = dir / "long.raw";
    const std::string output = dir / "out.wav";

    void SetUp() override {
        const int descriptor = ::open(input.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(descriptor, 0);
        // Sparse: silence that takes no disk.
        ASSERT_EQ(::ftruncate(descriptor, kFrames * 8 * 4), 0);
        ::close(descriptor);
    }

    SF_INFO readBack() const {
        SF_INFO info{};
        SNDFILE* file = sf_open(output.c_str(), SFM_READ, &info);
        EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
        sf_close(file);
        return info;
    }
};

TEST_F(LargeWavOutputTest, PastFourGiBBecomesRf64AndReadsBackWhole) {
    // --bypass: the container is under test, not the denoiser.
    const ToolRun run = runTool({"--bypass", "--raw", "48000:8:f32", input, output});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("written as RF64"), std::string::npos) << run.out;
    const SF_INFO info = readBack();
    EXPECT_EQ(info.format, SF_FORMAT_RF64 | SF_FORMAT_FLOAT);
    EXPECT_EQ(info.frames, kFrames);
    EXPECT_EQ(info.channels, 8);
}

// From a pipe the length is not known before the end: the file starts as RF64 and stays so.
TEST_F(LargeWavOutputTest, AStreamOfUnknownLengthPastFourGiBStaysRf64) {
    ToolInvocation invocation;
    invocation.program = "sh";
    invocation.arguments = {"-c",       "cat \"$1\" | \"$2\" --bypass --raw 48000:8:f32 - \"$3\"",
                            "sh",       input,
                            toolPath(), output};
    const ToolRun run = runTool(invocation);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("written as RF64"), std::string::npos) << run.out;
    const SF_INFO info = readBack();
    EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_RF64);
    EXPECT_EQ(info.frames, kFrames);
}

}  // namespace
}  // namespace sonoloom::tools::denoise::test
