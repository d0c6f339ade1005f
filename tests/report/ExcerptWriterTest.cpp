/*
 * These tests check that ExcerptWriter::copy cuts a stretch of frames out of a source file into a
 * 16-bit WAV, fades its ends, and leaves no stray files. Each test gets its own temporary
 * directory from SetUp, which TearDown removes. writeRamp fills a two-channel source whose left
 * sample encodes its own frame index and whose right sample is its negative, so every sample read
 * back shows which source frame it came from. The parameterized test runs the same check over WAV,
 * FLAC and headerless sources, and further tests cover a stretch running past the end and failures
 * on either side.
 */
#include "report/ExcerptWriter.h"

#include <gtest/gtest.h>

#include <ostream>

#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace sonoloom::tools::denoise {
namespace {

class ExcerptWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp rewrites the XXXXXX in place, so the array holds the created directory's path
        // once the call succeeds.
        char pattern[] = "/tmp/sonoloom-excerpt-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        directory = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(directory); }

    // Two channels: a ramp that names each frame, and its negative.
    void writeRamp(const std::string& path, int format, std::size_t frames) {
        SF_INFO info{};
        info.samplerate = 8000;
        info.channels = 2;
        info.format = format;
        SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
        ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
        std::vector<float> samples(frames * 2);
        for (std::size_t i = 0; i < frames; ++i) {
            // Dividing by 65536 keeps every value below 1 for files shorter than 65536 frames.
            // Frame 12000, for example, becomes about 0.183, which 16-bit output can still tell
            // apart from its neighbours to within 1/32768.
            samples[2 * i] = static_cast<float>(i) / 65536.0f;
            samples[2 * i + 1] = -samples[2 * i];
        }
        sf_writef_float(file, samples.data(), static_cast<sf_count_t>(frames));
        sf_close(file);
    }

    // Uses EXPECT rather than ASSERT because gtest's ASSERT macros can only be used in functions
    // that return void. Returns interleaved samples and fills info with what libsndfile reports.
    std::vector<float> read(const std::string& path, SF_INFO& info) {
        info = SF_INFO{};
        SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
        EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
        std::vector<float> samples(static_cast<std::size_t>(info.frames * info.channels));
        if (file != nullptr) {
            sf_readf_float(file, samples.data(), info.frames);
            sf_close(file);
        }
        return samples;
    }

    std::string directory;
};

// raw marks a source with no header, whose rate, channels and format must be handed to copy in an
// SF_INFO.
struct SourceCase {
    const char* name;
    int format;
    bool raw;
};

// Test names in ctest show the case's name, not its bytes.
void PrintTo(const SourceCase& c, std::ostream* out) {
    *out << c.name;
}

class ExcerptWriterSourceTest : public ExcerptWriterTest,
                                public ::testing::WithParamInterface<SourceCase> {};

TEST_P(ExcerptWriterSourceTest, CopiesTheStretchIntoA16BitWav) {
    const SourceCase& c = GetParam();
    // The name has no extension, so the file's format comes only from the format passed to
    // writeRamp.
    const std::string source = directory + "/ramp";
    writeRamp(source, c.format, 30000);
    SF_INFO raw{};
    raw.samplerate = 8000;
    raw.channels = 2;
    raw.format = c.format;
    const std::string target = directory + "/excerpt.wav";
    // Asks for frames 12000 to 15999, which is 4000 frames or half a second at 8000 Hz. The
    // SF_INFO is passed only for the headerless case and null otherwise.
    ExcerptWriter::copy(source, c.raw ? &raw : nullptr, 12000, 4000, target);

    SF_INFO info{};
    const std::vector<float> samples = read(target, info);
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    EXPECT_EQ(info.samplerate, 8000);
    ASSERT_EQ(info.channels, 2);
    ASSERT_EQ(info.frames, 4000);
    // Away from the fades at either end, exactly the source's frames (to 16 bits).
    for (std::size_t i = 100; i < 3900; i += 97) {
        // Sampling every 97th frame from 100 to 3899 stays clear of the fades. Excerpt frame i
        // should hold source frame 12000 + i, so i = 100 expects 12100 / 65536, about 0.1846,
        // within one 16-bit step.
        EXPECT_NEAR(samples[2 * i], (12000.0 + static_cast<double>(i)) / 65536.0, 1.0 / 32768)
            << "frame " << i;
        EXPECT_NEAR(samples[2 * i + 1], -(12000.0 + static_cast<double>(i)) / 65536.0, 1.0 / 32768)
            << "frame " << i;
    }
    // Faded in and out, so the cut does not click.
    EXPECT_EQ(samples[0], 0.0f);
    // The last frame must be faded down to within one 16-bit step of silence.
    EXPECT_NEAR(samples[2 * 3999], 0.0f, 1.0 / 32768);
    // Nothing left behind but the excerpt.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(directory)) {
        ++files;
    }
    // The two entries are the source ramp and the excerpt. A temporary file from the copy would
    // make it three.
    EXPECT_EQ(files, 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Sources, ExcerptWriterSourceTest,
    ::testing::Values(SourceCase{"Wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, false},
                      SourceCase{"Flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, false},
                      SourceCase{"Headerless", SF_FORMAT_RAW | SF_FORMAT_FLOAT, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A 1000-frame source asked for 4000 frames from frame 600 can only give the 1000 - 600 = 400 that
// remain.
TEST_F(ExcerptWriterTest, StretchPastTheEndStopsAtTheEnd) {
    const std::string source = directory + "/ramp.wav";
    writeRamp(source, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1000);
    const std::string target = directory + "/excerpt.wav";
    ExcerptWriter::copy(source, nullptr, 600, 4000, target);
    SF_INFO info{};
    read(target, info);
    EXPECT_EQ(info.frames, 400);
}

TEST_F(ExcerptWriterTest, MissingSourceThrowsAndWritesNothing) {
    const std::string target = directory + "/excerpt.wav";
    EXPECT_THROW(ExcerptWriter::copy(directory + "/missing.wav", nullptr, 0, 100, target),
                 std::runtime_error);
    // Neither the target nor any temporary file may exist after the failed open.
    EXPECT_TRUE(std::filesystem::is_empty(directory));
}

TEST_F(ExcerptWriterTest, UnwritableTargetThrowsAndLeavesNoTemporaryFile) {
    const std::string source = directory + "/ramp.wav";
    writeRamp(source, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1000);
    EXPECT_THROW(ExcerptWriter::copy(source, nullptr, 0, 100, directory + "/no/such/dir/x.wav"),
                 std::runtime_error);
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(directory)) {
        ++files;
    }
    // Only the ramp source may remain. A partly written excerpt or its temporary file would be a
    // second entry.
    EXPECT_EQ(files, 1u);
}

}  // namespace
}  // namespace sonoloom::tools::denoise
