// MP3 files as ffmpeg and lame write them, with their defaults and common options, read as ffmpeg
// reads them: the same number of frames (gapless trimming included) and the same samples, with no
// lag. ffmpeg puts an ID3v2 tag and a LAME Info frame first; lame adds a tag when asked.
#include "RealEncoders.h"
#include "TestAudio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace sonoloom::tools::denoise::test {
namespace {

struct Mp3Case {
    const char* name;
    int rate;
    int channels;
    double seconds;
    std::vector<std::string> encoder;  // IN: the source WAV, OUT: the MP3
    // Bytes of the encoder's file kept (0: all), for a file of fewer frames than any encoder ends.
    std::size_t keptBytes = 0;
    // A file of one frame: ffmpeg refuses it ("Invalid frame size"), and so does libmpg123 ("a
    // one-frame stream?"): no audio to be had, as unreadable input.
    bool refused = false;
};

void PrintTo(const Mp3Case& row, std::ostream* out) {
    *out << row.name;
}

class Mp3ConformanceTest : public ::testing::TestWithParam<Mp3Case> {
protected:
    TemporaryDirectory dir;
};

TEST_P(Mp3ConformanceTest, ReadsWhatFfmpegDecodes) {
    const Mp3Case& row = GetParam();
    const std::string source = dir / "source.wav";
    const std::string mp3 = dir / "in.mp3";
    writeSource(source, row.rate, row.channels, row.seconds);
    ASSERT_TRUE(runEncoder(row.encoder, source, mp3));
    if (row.keptBytes > 0) {
        writeBytes(mp3, readBytes(mp3).substr(0, row.keptBytes));
    }
    // Forced, since ffmpeg's probe gives up on a file of a frame or two.
    const Decoded oracle = ffmpegDecode(mp3, "mp3");
    const PassedThrough ours = passThrough(mp3, dir / "out.wav", {"--strict"});
    if (row.refused) {
        EXPECT_NE(oracle.errors, "");
        EXPECT_EQ(ours.run.exitCode, 4) << ours.run.err;
        return;
    }
    ASSERT_EQ(ours.run.exitCode, 0) << ours.run.err;
    EXPECT_EQ(ours.run.err, "");
    ASSERT_EQ(oracle.errors, "");
    ASSERT_GT(oracle.audio.frames(), 0u);
    // libmpg123 and FFmpeg's decoder part most in low-rate joint stereo (a few granules of lame
    // -V 2 at 24 kHz, 5 % of the RMS), each as near the source as the other.
    EXPECT_TRUE(matchesDecode(ours.audio, oracle.audio, 0.1));
}

const std::vector<std::string> kFfmpeg{"ffmpeg", "-nostdin", "-v", "error", "-i", "IN"};

std::vector<std::string> ffmpeg(std::vector<std::string> options) {
    std::vector<std::string> command = kFfmpeg;
    command.insert(command.end(), options.begin(), options.end());
    command.emplace_back("OUT");
    return command;
}

std::vector<std::string> lame(std::vector<std::string> options) {
    std::vector<std::string> command{"lame", "--quiet"};
    command.insert(command.end(), options.begin(), options.end());
    command.insert(command.end(), {"IN", "OUT"});
    return command;
}

INSTANTIATE_TEST_SUITE_P(
    Encoders, Mp3ConformanceTest,
    ::testing::Values(
        // ID3v2 tag, then the Info frame: read twice over before.
        Mp3Case{"FfmpegDefault", 48000, 1, 1.0, ffmpeg({})},
        Mp3Case{"FfmpegDefaultStereo", 44100, 2, 1.0, ffmpeg({})},
        Mp3Case{"FfmpegWithoutXing", 44100, 2, 1.0, ffmpeg({"-write_xing", "0"})},
        Mp3Case{"FfmpegWithoutId3v2", 48000, 1, 1.0, ffmpeg({"-id3v2_version", "0"})},
        Mp3Case{"FfmpegId3v1AtTheEnd", 48000, 1, 1.0, ffmpeg({"-write_id3v1", "1"})},
        Mp3Case{"FfmpegApeTagAtTheEnd", 48000, 2, 1.0, ffmpeg({"-write_apetag", "1"})},
        Mp3Case{"FfmpegTitled", 32000, 1, 1.0, ffmpeg({"-metadata", "title=A title"})},
        Mp3Case{"LameCbr", 44100, 2, 1.0, lame({"-b", "128"})},
        Mp3Case{"LameCbrId3v2", 44100, 2, 1.0, lame({"-b", "128", "--add-id3v2", "--tt", "T"})},
        Mp3Case{"LameVbr", 48000, 1, 1.0, lame({"-V", "4"})},
        Mp3Case{"LameVbrId3v2", 48000, 1, 1.0, lame({"-V", "4", "--add-id3v2", "--tt", "T"})},
        Mp3Case{"LameAbr", 22050, 2, 1.0, lame({"--abr", "96"})},
        Mp3Case{"LameAbrId3v2", 22050, 2, 1.0, lame({"--abr", "96", "--add-id3v2", "--ta", "A"})},
        // MPEG-2.5, MPEG-2 and MPEG-1 rates, mono and stereo.
        Mp3Case{"Lame8kHz", 8000, 1, 1.0, lame({})}, Mp3Case{"Lame11kHz", 11025, 2, 1.0, lame({})},
        Mp3Case{"Lame12kHz", 12000, 1, 1.0, lame({"--add-id3v2", "--tt", "T"})},
        Mp3Case{"Ffmpeg16kHz", 16000, 1, 1.0, ffmpeg({})},
        Mp3Case{"Lame24kHzStereo", 24000, 2, 1.0, lame({"-V", "2"})},
        Mp3Case{"Ffmpeg32kHzStereo", 32000, 2, 1.0, ffmpeg({"-b:a", "96k"})},
        // Two frames as ffmpeg writes the shortest input; then the first of them alone (64 kbit/s
        // at 48 kHz: 192 bytes a frame, no padding).
        Mp3Case{"FfmpegTwoFrames", 48000, 1, 0.002,
                ffmpeg({"-write_xing", "0", "-id3v2_version", "0", "-b:a", "64k"})},
        Mp3Case{"OneFrame", 48000, 1, 0.002,
                ffmpeg({"-write_xing", "0", "-id3v2_version", "0", "-b:a", "64k"}), 192, true},
        Mp3Case{"FfmpegTenthOfASecond", 48000, 1, 0.1, ffmpeg({})},
        Mp3Case{"LameTenthOfASecond", 44100, 2, 0.1, lame({"--add-id3v2", "--tt", "T"})}),
    [](const auto& info) { return std::string(info.param.name); });

std::string randomBytes(std::size_t count) {
    std::string bytes;
    std::uint32_t state = 977;
    for (std::size_t i = 0; i < count; ++i) {
        state = state * 1664525u + 1013904223u;
        bytes += static_cast<char>(state >> 24);
    }
    return bytes;
}

// Damaged and joined MP3s. None may play audio twice or lose a part without a word: damage is
// warned of and refused with --strict; a joined part at another rate goes on converted.
struct JoinedCase {
    const char* name;
    // The file, from two encodes by ffmpeg's defaults: first at 48 kHz, second as the row says.
    std::string (*make)(const std::string& first, const std::string& second);
    int secondRate;
    int secondChannels;
    const char* warning;  // empty: none, and --strict takes the file
};

void PrintTo(const JoinedCase& row, std::ostream* out) {
    *out << row.name;
}

class Mp3JoinedTest : public ::testing::TestWithParam<JoinedCase> {
protected:
    std::string encode(const std::string& name, int rate, int channels, double seconds) {
        const std::string source = dir / (name + ".wav");
        const std::string mp3 = dir / (name + ".mp3");
        writeSource(source, rate, channels, seconds);
        EXPECT_TRUE(runEncoder(ffmpeg({}), source, mp3));
        return mp3;
    }

    TemporaryDirectory dir;
};

TEST_P(Mp3JoinedTest, KeepsEveryPartOrSaysWhatItLeftOut) {
    const JoinedCase& row = GetParam();
    const Audio first = ffmpegDecode(encode("first", 48000, 1, 1.0)).audio;
    const Audio second =
        ffmpegDecode(encode("second", row.secondRate, row.secondChannels, 0.5)).audio;
    const std::string input = dir / "joined.mp3";
    writeBytes(input, row.make(readBytes(dir / "first.mp3"), readBytes(dir / "second.mp3")));

    const PassedThrough ours = passThrough(input, dir / "out.wav");
    ASSERT_EQ(ours.run.exitCode, 0) << ours.run.err;
    const PassedThrough strict = passThrough(input, dir / "strict.wav", {"--strict"});
    const std::size_t secondFrames =
        row.secondChannels == 1 ? second.frames() * 48000 / static_cast<std::size_t>(row.secondRate)
                                : 0;
    // Joined as they are, the second part's delay and padding stay in (as in ffmpeg's decode).
    EXPECT_NEAR(static_cast<double>(ours.audio.frames()),
                static_cast<double>(first.frames() + secondFrames), 2.0 * 1152);
    // The first part's samples as they were.
    Audio head = ours.audio;
    head.samples.resize(first.samples.size());
    EXPECT_TRUE(matchesDecode(head, first, 1e-3));
    if (std::string(row.warning).empty()) {
        // libsndfile's own decoder may note that the first Xing count is not the file's: no more.
        EXPECT_EQ(ours.run.err.find("warning: " + input), std::string::npos) << ours.run.err;
        EXPECT_EQ(strict.run.exitCode, 0) << strict.run.err;
    } else {
        EXPECT_NE(ours.run.err.find(input + ": " + row.warning), std::string::npos) << ours.run.err;
        EXPECT_EQ(strict.run.exitCode, 4) << strict.run.err;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, Mp3JoinedTest,
    ::testing::Values(JoinedCase{"SecondAtAnotherRate",
                                 [](const std::string& a, const std::string& b) { return a + b; },
                                 16000, 1, ""},
                      JoinedCase{"MoreThanAMebibyteOfJunkBetween",
                                 [](const std::string& a, const std::string& b) {
                                     return a + randomBytes(2000000) + b;
                                 },
                                 48000, 1, "damaged MPEG audio: skipped 20000"},
                      JoinedCase{"SecondInStereo",
                                 [](const std::string& a, const std::string& b) { return a + b; },
                                 48000, 2, "left out the MPEG audio from byte"}),
    [](const auto& info) { return std::string(info.param.name); });

// 777 random bytes put into a 128 kbit/s CBR file with an Info frame: the frame they land in is
// damaged, nothing after it is read twice. libmpg123 decodes the damaged frame, keeping the Info
// frame's count and the timing of all that follows; ffmpeg drops it (1152 frames fewer, all later
// audio earlier by as much).
TEST(Mp3DamageTest, BytesPutIntoACbrFileAreWarnedOfAndNothingIsPlayedTwice) {
    TemporaryDirectory dir;
    const std::string damaged = std::string(SONOLOOM_TEST_DATA_DIR) + "/damaged-cbr-replays.mp3";
    const Audio original =
        ffmpegDecode(std::string(SONOLOOM_TEST_DATA_DIR) + "/damaged-cbr-replays.original.mp3")
            .audio;
    ASSERT_EQ(original.frames(), 412008u);
    const Decoded oracle = ffmpegDecode(damaged);
    EXPECT_EQ(oracle.audio.frames(), original.frames() - 1152);

    const PassedThrough ours = passThrough(damaged, dir / "out.wav");
    ASSERT_EQ(ours.run.exitCode, 0) << ours.run.err;
    EXPECT_NE(ours.run.err.find("damaged-cbr-replays.mp3: damaged MPEG audio: skipped 777 bytes"),
              std::string::npos)
        << ours.run.err;
    // The original's samples, but for the damaged frame and its neighbours' overlap.
    ASSERT_EQ(ours.audio.frames(), original.frames());
    std::size_t differing = 0;
    for (std::size_t i = 0; i < original.samples.size(); ++i) {
        differing += std::fabs(ours.audio.samples[i] - original.samples[i]) > 1e-3f ? 1 : 0;
    }
    EXPECT_LE(differing, 2 * 1152u);
    const PassedThrough strict = passThrough(damaged, dir / "strict.wav", {"--strict"});
    EXPECT_EQ(strict.run.exitCode, 4) << strict.run.err;
    EXPECT_NE(strict.run.err.find("damaged MPEG audio"), std::string::npos) << strict.run.err;
}

}  // namespace
}  // namespace sonoloom::tools::denoise::test
