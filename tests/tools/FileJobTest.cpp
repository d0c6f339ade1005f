// FileJob and a signal: a regular file's job is cut short only while its input is being read.
// The signal is raised by the job's own progress calls, so each case lands where it is meant to.
#include "TestAudio.h"
#include "jobs/FileJob.h"
#include "jobs/JobProgress.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <ostream>
#include <string>

namespace sonoloom::tools::denoise::test {

using audiofile::ExitCode;
namespace {

// Where in the job the interrupt flag goes up.
enum class SignalAt { FirstChunk, InputEnd };

// Raises the flag as a signal handler would, at one point of the job.
class SignallingProgress : public JobProgress {
public:
    SignallingProgress(std::atomic<bool>& flag, SignalAt at) : flag(flag), at(at) {}

    void addTotal(std::uint64_t) override {}
    void advance(std::uint64_t) override { raiseAt(SignalAt::FirstChunk); }
    void inputEnded() override { raiseAt(SignalAt::InputEnd); }
    void fileDone() override {}

private:
    void raiseAt(SignalAt point) {
        if (point == at) {
            flag.store(true);
        }
    }

    std::atomic<bool>& flag;
    SignalAt at;
};

struct SignalCase {
    const char* name;
    SignalAt at;
    ExitCode code;
    bool outputLeft;  // the denoised file is in place, whole
};

void PrintTo(const SignalCase& row, std::ostream* stream) {
    *stream << row.name;
}

class FileJobSignalTest : public ::testing::TestWithParam<SignalCase> {
protected:
    TemporaryDirectory dir;
};

TEST_P(FileJobSignalTest, ReportsWhatTheOutputHolds) {
    const SignalCase& row = GetParam();
    // Ten reads of the job's chunk size.
    Audio input;
    input.sampleRate = 48000;
    input.channels = 1;
    input.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    input.samples = noisySpeech(1.0, 48000, 5);
    writeAudio(dir / "in.wav", input);
    std::filesystem::create_directory(dir / "out");

    std::atomic<bool> flag{false};
    SignallingProgress progress(flag, row.at);
    JobSettings settings;
    settings.interrupted = &flag;
    settings.progress = &progress;
    FileJob job(dir / "in.wav", dir / "out/denoised.wav", {}, settings);
    const JobReport report = job.run();

    ASSERT_TRUE(flag.load()) << "the signal never came";
    EXPECT_EQ(static_cast<int>(report.code), static_cast<int>(row.code)) << report.error;
    if (row.outputLeft) {
        EXPECT_EQ(report.error, "");
        EXPECT_EQ(readAudio(dir / "out/denoised.wav").frames(), input.frames());
        EXPECT_DOUBLE_EQ(report.audioSeconds, 1.0);
    } else {
        // Nothing half-written is left, the hidden temporary file included.
        EXPECT_TRUE(std::filesystem::is_empty(dir / "out"));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FileJobSignalTest,
                         ::testing::Values(SignalCase{"WhileReading", SignalAt::FirstChunk,
                                                      ExitCode::Interrupted, false},
                                           SignalCase{"AfterTheWholeFileWasRead",
                                                      SignalAt::InputEnd, ExitCode::Success, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sonoloom::tools::denoise::test
