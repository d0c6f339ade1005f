// Files as sox, ffmpeg, flac, oggenc and opusenc write them, by default and with their common
// options, read as ffmpeg reads them: the same rate, channels and number of frames, and the same
// samples with no lag (exactly for PCM, within a lossy decoder's differences otherwise).
#include "RealEncoders.h"
#include "TestAudio.h"
#include "ToolProcess.h"

#include "audio_io/WaveChannelMask.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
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

// A video's first audio stream, as ffmpeg muxes a short test picture with the source.
std::vector<std::string> video(std::vector<std::string> codecs) {
    std::vector<std::string> command{"ffmpeg", "-nostdin", "-v",       "error",
                                     "-f",     "lavfi",    "-i",       "testsrc=size=64x48:rate=10",
                                     "-i",     "IN",       "-shortest"};
    command.insert(command.end(), codecs.begin(), codecs.end());
    command.emplace_back("OUT");
    return command;
}

// What libsndfile cannot read, read through FFmpeg's libraries: the same decoder as the oracle's,
// so the same samples (at 48 kHz, where the pipeline's resampling is out of the way).
INSTANTIATE_TEST_SUITE_P(
    Ffmpeg, ContainerConformanceTest,
    ::testing::Values(
        ContainerCase{"AacInM4a", 48000, 2, ffmpeg({"-c:a", "aac"}), "m4a"},
        ContainerCase{"AacInM4aAt44kHz", 44100, 1, ffmpeg({"-c:a", "aac", "-b:a", "64k"}), "m4a",
                      0.01},
        ContainerCase{"AlacInM4a", 48000, 2, ffmpeg({"-c:a", "alac"}), "m4a"},
        ContainerCase{"AdtsAac", 48000, 1, ffmpeg({}), "aac"},
        ContainerCase{"Mp4Video", 48000, 2, video({"-c:v", "mpeg4", "-c:a", "aac"}), "mp4"},
        ContainerCase{"MkvVideo", 48000, 2, video({"-c:v", "mpeg4", "-c:a", "libvorbis"}), "mkv"},
        ContainerCase{"MkaFlac", 48000, 1, ffmpeg({"-c:a", "flac"}), "mka"},
        ContainerCase{"WebmVideo", 48000, 1,
                      video({"-c:v", "libvpx", "-b:v", "50k", "-c:a", "libopus"}), "webm"},
        ContainerCase{"Wma", 48000, 2, ffmpeg({}), "wma"},
        ContainerCase{"Ac3", 48000, 2, ffmpeg({}), "ac3"}),
    [](const auto& info) { return std::string(info.param.name); });

// A 5.1 AAC keeps its layout: the WAV written holds the mask ffmpeg's own WAV does.
TEST(FfmpegInputTest, FiveOneAacKeepsItsLayout) {
    TemporaryDirectory dir;
    writeSource(dir / "six.wav", 48000, 6, 0.3);
    ASSERT_TRUE(runEncoder(ffmpeg({"-af", "channelmap=channel_layout=5.1", "-c:a", "aac"}),
                           dir / "six.wav", dir / "six.m4a"));
    const Decoded oracle = ffmpegDecode(dir / "six.m4a");
    ASSERT_EQ(oracle.errors, "");
    const PassedThrough ours = passThrough(dir / "six.m4a", dir / "out.wav");
    ASSERT_EQ(ours.run.exitCode, 0) << ours.run.err;
    EXPECT_TRUE(matchesDecode(ours.audio, oracle.audio));
    const auto maskOf = [](const std::string& path) {
        const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        const std::optional<std::uint32_t> mask = WaveChannelMask::read(descriptor);
        ::close(descriptor);
        return mask;
    };
    EXPECT_EQ(maskOf(dir / "out.wav"), std::optional<std::uint32_t>(0x3Fu));
    EXPECT_EQ(maskOf(dir / "out.wav"), maskOf(dir / "six.m4a.ffmpeg.wav"));
}

// Tags of an M4A reach an output that holds them; a cut MP4 is truncated as any cut file is, and
// refused with --strict; from a pipe an M4A is read whole.
TEST(FfmpegInputTest, TagsCutsAndPipes) {
    TemporaryDirectory dir;
    writeSource(dir / "source.wav", 48000, 1, 0.5);
    ASSERT_TRUE(runEncoder(ffmpeg({"-c:a", "aac", "-metadata", "title=A voice memo", "-metadata",
                                   "artist=Someone", "-movflags", "+faststart"}),
                           dir / "source.wav", dir / "memo.m4a"));
    const ToolRun tagged = runTool({"-q", "--bypass", dir / "memo.m4a", dir / "memo.flac"});
    ASSERT_EQ(tagged.exitCode, 0) << tagged.err;
    SF_INFO info{};
    SNDFILE* flac = sf_open((dir / "memo.flac").c_str(), SFM_READ, &info);
    ASSERT_NE(flac, nullptr);
    const char* title = sf_get_string(flac, SF_STR_TITLE);
    const char* artist = sf_get_string(flac, SF_STR_ARTIST);
    EXPECT_EQ(std::string(title != nullptr ? title : ""), "A voice memo");
    EXPECT_EQ(std::string(artist != nullptr ? artist : ""), "Someone");
    sf_close(flac);

    const std::string whole = readBytes(dir / "memo.m4a");
    writeBytes(dir / "cut.m4a", whole.substr(0, whole.size() / 2));
    const ToolRun cut = runTool({"-q", "--bypass", dir / "cut.m4a", dir / "cut.wav"});
    EXPECT_EQ(cut.exitCode, 0) << cut.err;
    EXPECT_NE(cut.err.find(dir / "cut.m4a" + ": truncated file (ends after"), std::string::npos)
        << cut.err;
    const ToolRun strict = runTool({"-q", "--bypass", "--strict", dir / "cut.m4a", dir / "s.wav"});
    EXPECT_EQ(strict.exitCode, 6) << strict.err;

    ToolProcess::Pipes pipes;
    ToolProcess tool({"-q", "--bypass", "--sample-format", "f32", "-", dir / "piped.wav"}, pipes);
    ASSERT_TRUE(tool.feed(whole));
    tool.closeInput();
    ASSERT_EQ(tool.wait(std::chrono::seconds(120)), 0) << tool.getErrors();
    EXPECT_TRUE(matchesDecode(readAudio(dir / "piped.wav"), ffmpegDecode(dir / "memo.m4a").audio));
}

// clean.m4a is AAC in M4A as ffmpeg writes it from the same audio (its encoder, the encoder's
// delay in the edit list, the same length), with the input's tags and channels.
TEST(FfmpegOutputTest, M4aIsWrittenAsFfmpegWritesIt) {
    TemporaryDirectory dir;
    writeSource(dir / "source.wav", 48000, 2, 0.5);
    ASSERT_TRUE(
        runEncoder({"flac", "-s", "-T", "TITLE=A title", "-T", "ARTIST=Someone", "-o", "OUT", "IN"},
                   dir / "source.wav", dir / "in.flac"));
    const ToolRun run = runTool({"-q", "--bypass", dir / "in.flac", dir / "clean.m4a"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    ASSERT_TRUE(runEncoder(ffmpeg({}), dir / "source.wav", dir / "theirs.m4a"));
    const Decoded ours = ffmpegDecode(dir / "clean.m4a");
    const Decoded theirs = ffmpegDecode(dir / "theirs.m4a");
    ASSERT_EQ(ours.errors, "");
    EXPECT_TRUE(matchesDecode(ours.audio, theirs.audio, 1e-3));

    ToolInvocation probe;
    probe.program = "ffprobe";
    probe.arguments = {"-v",
                       "error",
                       "-show_entries",
                       "stream=codec_name:format_tags=title,artist",
                       "-of",
                       "default=noprint_wrappers=1",
                       dir / "clean.m4a"};
    const ToolRun probed = runTool(probe);
    EXPECT_NE(probed.out.find("codec_name=aac"), std::string::npos) << probed.out;
    EXPECT_NE(probed.out.find("TAG:title=A title"), std::string::npos) << probed.out;
    EXPECT_NE(probed.out.find("TAG:artist=Someone"), std::string::npos) << probed.out;

    // AAC takes a set of rates: 37 kHz becomes the nearest, 32 kHz, said so; and M4A has no
    // sample format to ask for.
    writeSource(dir / "odd.wav", 37000, 1, 0.2);
    const ToolRun odd = runTool({"--bypass", dir / "odd.wav", dir / "odd.m4a"});
    ASSERT_EQ(odd.exitCode, 0) << odd.err;
    EXPECT_NE(odd.out.find("resampled to 32000 Hz"), std::string::npos) << odd.out;
    EXPECT_EQ(ffmpegDecode(dir / "odd.m4a").audio.sampleRate, 32000);
    const ToolRun format = runTool({"--sample-format", "s16", dir / "odd.wav", dir / "format.m4a"});
    EXPECT_EQ(format.exitCode, 2) << format.err;
}

}  // namespace
}  // namespace sonoloom::tools::denoise::test
