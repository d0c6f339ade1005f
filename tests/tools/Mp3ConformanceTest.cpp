// MP3 files as ffmpeg and lame write them, with their defaults and common options, read as ffmpeg
// reads them: the same number of frames (gapless trimming included) and the same samples, with no
// lag. ffmpeg puts an ID3v2 tag and a LAME Info frame first; lame adds a tag when asked.
#include "RealEncoders.h"
#include "TestAudio.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace sonoloom::tools::denoise::test
