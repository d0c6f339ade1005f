/*
 * End-to-end tests of FileDenoiser on a temporary float WAV of seeded noise that holds one NaN.
 * Each test builds a job from an input path, an output path, settings and an optional observer,
 * calls run(), and checks the FileResult and what is left in the out directory. The observers play
 * the caller: one records the order of callbacks, one throws from read(), and one creates the
 * output file partway through the job. SetUp makes a fresh directory and input for every test, and
 * TearDown removes the whole directory.
 */
#include <sonoloom/denoisefile/FileDenoiser.h>
#include <sonoloom/denoisefile/FileObserver.h>

#include <gtest/gtest.h>

#include <sndfile.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace sonoloom::denoisefile::test {
namespace {

namespace fs = std::filesystem;
using sonoloom::audiofile::ExitCode;

constexpr int kRate = 48000;
constexpr int kChannels = 2;
constexpr sf_count_t kFrames = 12345;  // no whole number of the job's chunks

class FileDenoiserTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable buffer; the
        // rewritten text then becomes dir.
        std::string pattern = (fs::temp_directory_path() / "denoisefile-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        fs::create_directory(dir / "out");
        // Noise, with one NaN the job must take as 0.
        samples.resize(static_cast<std::size_t>(kFrames * kChannels));
        // A fixed seed makes the noise the same on every run. With a 32-bit unsigned, seed >> 8
        // keeps 24 bits, so dividing by 2^24 gives [0, 1), and the samples land within ±0.1.
        unsigned seed = 7;
        for (float& sample : samples) {
            seed = seed * 1103515245u + 12345u;
            sample = 0.2f * (static_cast<float>(seed >> 8) / 16777216.0f - 0.5f);
        }
        // Interleaved stereo, so sample 101 is frame 50, channel 1.
        samples[101] = std::numeric_limits<float>::quiet_NaN();
        SF_INFO info{};
        info.samplerate = kRate;
        info.channels = kChannels;
        // Float samples, so the NaN is stored as written and reaches the job.
        info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
        SNDFILE* file = sf_open(input().c_str(), SFM_WRITE, &info);
        ASSERT_NE(file, nullptr);
        // sf_writef_float counts frames, not samples: 12345 frames are 24690 floats.
        ASSERT_EQ(sf_writef_float(file, samples.data(), kFrames), kFrames);
        sf_close(file);
    }

    void TearDown() override { fs::remove_all(dir); }

    std::string input() const { return (dir / "in.wav").string(); }
    std::string output() const { return (dir / "out" / "clean.flac").string(); }

    fs::path dir;
    std::vector<float> samples;
};

// Writes down what it hears, and checks the order: opened, reads and denoised audio, the input's
// end, then the finished output.
class RecordingObserver : public FileObserver {
public:
    // Asks the job to keep every block's voice activity, which written() then counts.
    bool needsBlockHistory() const override { return true; }
    void opened(const OpenedInput& input) override {
        events += "o";
        seen = input;
    }
    void read(const float* interleaved, std::size_t frames) override {
        // A letter is added only when it differs from the last one, so a run of reads shows as a
        // single 'r'.
        events += events.back() == 'r' ? "" : "r";
        // True when frame 50, which holds sample 101, lies in this chunk; if the chunk starts at
        // frame 40, the sample sits at index 101 - 80 = 21.
        if (framesRead <= 101 / kChannels && 101 / kChannels < framesRead + frames) {
            nanSeen = std::isnan(interleaved[101 - framesRead * kChannels]);
        }
        framesRead += frames;
    }
    void denoised(const float*, std::size_t frames) override {
        events += events.back() == 'd' ? "" : "d";
        framesDenoised += frames;
    }
    void inputEnded() override { events += "e"; }
    void written(const WrittenOutput& output) override {
        events += "w";
        writtenFormat = output.format;
        writtenRate = output.sampleRate;
        // The length of the first channel's voice activity; 0 when there is none.
        blocks =
            output.denoiser.voiceActivity().empty() ? 0 : output.denoiser.voiceActivity()[0].size();
    }

    // Starts with a space so events.back() has a character before the first callback.
    std::string events = " ";
    OpenedInput seen;
    std::size_t framesRead = 0;
    std::size_t framesDenoised = 0;
    bool nanSeen = false;
    int writtenFormat = 0;
    int writtenRate = 0;
    std::size_t blocks = 0;
};

TEST_F(FileDenoiserTest, TheObserverHearsEveryStepInOrder) {
    RecordingObserver observer;
    FileDenoiser job(input(), output(), FileSettings{}, &observer);
    const FileResult result = job.run();

    ASSERT_EQ(result.code, ExitCode::Success) << result.error;
    // Opened first; then each chunk's denoised audio and the chunk itself take turns; the
    // denoiser's delay leaves some output for after the input's end; the finished output last.
    EXPECT_EQ(observer.events.substr(0, 2), " o");
    // "rdr" can only appear if reads and denoised chunks alternate rather than all reads coming
    // first.
    EXPECT_NE(observer.events.find("rdr"), std::string::npos) << observer.events;
    EXPECT_EQ(observer.events.substr(observer.events.size() - 3), "edw");
    // No callback other than these five letters ever fired.
    EXPECT_EQ(observer.events.find_first_not_of(" ordew"), std::string::npos);
    EXPECT_EQ(observer.seen.sampleRate, kRate);
    EXPECT_EQ(observer.seen.channels, static_cast<unsigned>(kChannels));
    EXPECT_EQ(observer.seen.announcedFrames, std::optional<std::uint64_t>(kFrames));
    EXPECT_FALSE(observer.seen.stream);
    EXPECT_EQ(observer.framesRead, static_cast<std::size_t>(kFrames));
    EXPECT_EQ(observer.framesDenoised, static_cast<std::size_t>(kFrames));
    // The input as it was read; the denoiser took the NaN as 0 and says so.
    EXPECT_TRUE(observer.nanSeen);
    ASSERT_FALSE(result.notes.empty());
    EXPECT_EQ(result.notes.back(), "1 non-finite input sample taken as 0");
    EXPECT_EQ(observer.writtenFormat & SF_FORMAT_TYPEMASK, SF_FORMAT_FLAC);
    EXPECT_EQ(observer.writtenRate, kRate);
    // Every block's voice activity was kept for the observer: 10 ms blocks of the whole input.
    EXPECT_EQ(observer.blocks, static_cast<std::size_t>((kFrames + 479) / 480));

    SF_INFO info{};
    SNDFILE* file = sf_open(output().c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr);
    sf_close(file);
    EXPECT_EQ(info.frames, kFrames);
    EXPECT_EQ(info.channels, kChannels);
    EXPECT_EQ(result.outputFormat, info.format);
    // 12345 / 48000, about 0.257 seconds.
    EXPECT_DOUBLE_EQ(result.audioSeconds, static_cast<double>(kFrames) / kRate);
    EXPECT_FALSE(result.pluginPath.empty());
}

// Fails at one step of the job.
class FailingObserver : public FileObserver {
public:
    explicit FailingObserver(bool asFileError) : asFileError(asFileError) {}
    // Throws on the first chunk read, before any output is finished.
    void read(const float*, std::size_t) override {
        if (asFileError) {
            throw sonoloom::audiofile::FileError(ExitCode::OutputDirUnusable, "no room");
        }
        throw std::runtime_error("the picture failed");
    }

    bool asFileError;
};

TEST_F(FileDenoiserTest, AnObserverThatThrowsEndsTheJobWithoutAnOutput) {
    for (const bool asFileError : {false, true}) {
        FailingObserver observer(asFileError);
        FileDenoiser job(input(), output(), FileSettings{}, &observer);
        const FileResult result = job.run();

        // A FileError keeps its status and message; anything else is a failure of the input.
        EXPECT_EQ(result.code, asFileError ? ExitCode::OutputDirUnusable : ExitCode::Failure);
        // Only the non-FileError message is prefixed with the input path.
        EXPECT_EQ(result.error, asFileError ? "no room" : input() + ": the picture failed");
        // The hidden temporary file is gone too.
        EXPECT_TRUE(fs::is_empty(dir / "out")) << asFileError;
    }
}

TEST_F(FileDenoiserTest, ASideFileOnTheInputIsRefusedBeforeAnyWork) {
    RecordingObserver observer;
    FileDenoiser job(input(), output(), FileSettings{}, &observer);
    job.alsoWrites((dir / "out" / "fine.csv").string());
    // This path reaches in.wav through "."; the test expects the job to treat it as the input even
    // though the text differs.
    job.alsoWrites((dir / "." / "in.wav").string());
    const FileResult result = job.run();

    EXPECT_EQ(result.code, ExitCode::OutputIsInput);
    // Still only the initial space, so opened() was never called.
    EXPECT_EQ(observer.events, " ");
    EXPECT_TRUE(fs::is_empty(dir / "out"));
}

TEST_F(FileDenoiserTest, AFileJobInterruptedLeavesNothing) {
    // Set before run(), so the job sees the interruption at its first check.
    const std::atomic<bool> interrupted{true};
    FileSettings settings;
    settings.interrupted = &interrupted;
    const FileResult result = FileDenoiser(input(), output(), settings).run();

    EXPECT_EQ(result.code, ExitCode::Interrupted);
    EXPECT_EQ(result.error, input() + ": interrupted");
    EXPECT_TRUE(fs::is_empty(dir / "out"));
}

TEST_F(FileDenoiserTest, AnOutputThatAppearsDuringTheJobStaysUnlessOverwriting) {
    for (const bool overwrite : {false, true}) {
        // Made once the output's temporary file is open, as another program would.
        class Intruder : public FileObserver {
        public:
            explicit Intruder(std::string path) : path(std::move(path)) {}
            // Writes six bytes, "theirs", at the final output path.
            void opened(const OpenedInput&) override {
                std::FILE* file = std::fopen(path.c_str(), "w");
                std::fputs("theirs", file);
                std::fclose(file);
            }
            std::string path;
        } intruder(output());
        FileSettings settings;
        settings.overwrite = overwrite;
        const FileResult result = FileDenoiser(input(), output(), settings, &intruder).run();

        EXPECT_EQ(result.code, overwrite ? ExitCode::Success : ExitCode::OutputExists)
            << result.error;
        // A six-byte file means the intruder's file survived; with overwrite it was replaced by
        // the job's output.
        EXPECT_EQ(fs::file_size(output()) == 6, !overwrite);
        // Exactly one entry, so no temporary file is left beside the output.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir / "out"), fs::directory_iterator()), 1);
        // Empties out/ so the next pass starts with no output present.
        fs::remove(output());
    }
}

}  // namespace
}  // namespace sonoloom::denoisefile::test
