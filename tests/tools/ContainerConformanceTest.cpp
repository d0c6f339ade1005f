// Files as sox, ffmpeg, flac, oggenc and opusenc write them, by default and with their common
// options, read as ffmpeg reads them: the same rate, channels and number of frames, and the same
// samples with no lag (exactly for PCM, within a lossy decoder's differences otherwise).
#include "RealEncoders.h"
#include "TestAudio.h"
#include "ToolProcess.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>
#include "WaveChannelMask.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace sonoloom::tools::denoise::test {

using audiofile::WaveChannelMask;
namespace {

struct ContainerCase {
    const char* name;
    int rate;
    int channels;
    std::vector<std::string> encoder;  // IN: the source WAV (16-bit PCM), OUT: the file made
    const char* extension;             // of the file made
    double tolerance = 1e-6;           // of matchesDecode: 0 but for float rounding when lossless
    // ffmpeg's decode runs past the source's end, ours stops there (as the file says, and sox or
    // libvorbisfile read it): the samples are compared as far as the source goes.
    bool sourceLength = false;
    // ffmpeg complains of the file (sox's GSM: "Packet is too small").
    bool ffmpegComplains = false;
    // Changes the encoder's file (chunks put in), or nullptr.
    std::string (*alter)(const std::string& bytes) = nullptr;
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
    if (row.alter != nullptr) {
        writeBytes(input, row.alter(readBytes(input)));
    }
    const Decoded oracle = ffmpegDecode(input);
    ASSERT_EQ(oracle.errors.empty(), !row.ffmpegComplains) << oracle.errors;
    ASSERT_GT(oracle.audio.frames(), 0u);

    const PassedThrough ours = passThrough(input, dir / "out.wav", {"--strict"});
    ASSERT_EQ(ours.run.exitCode, 0) << ours.run.err;
    EXPECT_EQ(ours.run.err, "");
    Audio expected = oracle.audio;
    if (row.sourceLength) {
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

void appendLittle(std::string& bytes, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes += static_cast<char>((value >> (8 * i)) & 0xFFu);
    }
}

// The WAV with `chunk` (id, then body) put in before its data chunk, the RIFF size mended.
std::string withChunkBeforeData(const std::string& wav, const std::string& id,
                                const std::string& body) {
    std::string chunk = id;
    appendLittle(chunk, static_cast<std::uint32_t>(body.size()));
    chunk += body;
    if (body.size() % 2 != 0) {
        chunk += '\0';  // the pad byte after an odd-sized body
    }
    std::string result = wav;
    result.insert(wav.find("data"), chunk);
    std::string size;
    appendLittle(size, static_cast<std::uint32_t>(result.size() - 8));
    result.replace(4, 4, size);
    return result;
}

// A cue chunk with two points, as sound editors write markers.
std::string withCuePoints(const std::string& wav) {
    std::string body;
    appendLittle(body, 2);
    for (std::uint32_t point = 1; point <= 2; ++point) {
        appendLittle(body, point);         // id
        appendLittle(body, point * 4000);  // position
        body += "data";
        appendLittle(body, 0);  // chunk start
        appendLittle(body, 0);  // block start
        appendLittle(body, point * 4000);
    }
    return withChunkBeforeData(wav, "cue ", body);
}

// A chunk of an odd size, with its pad byte: the next chunk starts one byte later.
std::string withOddSizedChunk(const std::string& wav) {
    return withChunkBeforeData(wav, "note", "odd");
}

INSTANTIATE_TEST_SUITE_P(
    Wav, ContainerConformanceTest,
    ::testing::Values(
        ContainerCase{"SoxDefault", 48000, 2, sox({}), "wav"},
        ContainerCase{"Sox24BitExtensible", 48000, 2, sox({"-b", "24"}), "wav"},
        ContainerCase{"SoxFloat", 48000, 1, sox({"-e", "floating-point", "-b", "32"}), "wav"},
        // ffmpeg's default: a LIST/INFO chunk with its software name before the data.
        ContainerCase{"FfmpegDefault", 48000, 2, ffmpeg({}), "wav"},
        ContainerCase{"FfmpegTagged", 48000, 1, ffmpeg({"-metadata", "title=A title"}), "wav"},
        ContainerCase{"FfmpegRf64Auto", 48000, 2, ffmpeg({"-rf64", "auto"}), "wav"},
        ContainerCase{"FfmpegRf64Always", 48000, 2, ffmpeg({"-rf64", "always"}), "wav"},
        ContainerCase{"FfmpegBext", 48000, 1, ffmpeg({"-write_bext", "1"}), "wav"},
        ContainerCase{"Ffmpeg24Bit", 48000, 2, ffmpeg({"-c:a", "pcm_s24le"}), "wav"},
        ContainerCase{"Ffmpeg32Bit", 48000, 1, ffmpeg({"-c:a", "pcm_s32le"}), "wav"},
        ContainerCase{"FfmpegFloat", 48000, 2, ffmpeg({"-c:a", "pcm_f32le"}), "wav"},
        ContainerCase{"FfmpegUnsigned8Bit", 48000, 1, ffmpeg({"-c:a", "pcm_u8"}), "wav"},
        ContainerCase{"FfmpegALaw", 48000, 1, ffmpeg({"-c:a", "pcm_alaw"}), "wav"},
        ContainerCase{"FfmpegMuLaw", 48000, 1, ffmpeg({"-c:a", "pcm_mulaw"}), "wav"},
        ContainerCase{"FfmpegFiveOneExtensible", 48000, 6,
                      ffmpeg({"-af", "channelmap=channel_layout=5.1(side)"}), "wav"},
        ContainerCase{"WithCuePoints", 48000, 2, ffmpeg({}), "wav", 1e-6, false, false,
                      withCuePoints},
        ContainerCase{"WithAnOddSizedChunk", 48000, 1, ffmpeg({}), "wav", 1e-6, false, false,
                      withOddSizedChunk},
        // Decoded by FFmpeg's libraries: libsndfile's own decode of ffmpeg's ADPCM differs from
        // ffmpeg's and sox's (a third further from the source).
        ContainerCase{"FfmpegImaAdpcm", 48000, 2, ffmpeg({"-c:a", "adpcm_ima_wav"}), "wav"},
        ContainerCase{"FfmpegMsAdpcm", 48000, 1, ffmpeg({"-c:a", "adpcm_ms"}), "wav"},
        // Block codecs pad their last block; the fact chunk says where the audio ends.
        ContainerCase{"FfmpegGsm", 8000, 1, ffmpeg({"-c:a", "gsm_ms"}), "wav", 0.05},
        ContainerCase{"SoxGsm", 8000, 1, sox({"-e", "gsm-full-rate"}), "wav", 0.05, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    FlacOggAiff, ContainerConformanceTest,
    ::testing::Values(
        // flac's default: a seek table and padding.
        ContainerCase{"FlacDefault", 48000, 2, {"flac", "-s", "-o", "OUT", "IN"}, "flac"},
        ContainerCase{"FlacTagged",
                      48000,
                      1,
                      {"flac", "-s", "-T", "TITLE=A title", "-o", "OUT", "IN"},
                      "flac"},
        ContainerCase{
            "FlacWithAPicture", 48000, 2,
            ffmpeg({"-f", "lavfi", "-i", "color=c=red:s=16x16:d=0.1", "-map", "0:a", "-map", "1:v",
                    "-c:v", "png", "-frames:v", "1", "-disposition:v", "attached_pic"}),
            "flac"},
        ContainerCase{"FfmpegFlac", 48000, 2, ffmpeg({}), "flac"},
        ContainerCase{"Sox24BitFlac", 48000, 2, sox({"-b", "24"}), "flac"},
        ContainerCase{"FlacInOgg", 48000, 1, ffmpeg({"-c:a", "flac"}), "oga"},
        // Lossy: libsndfile decodes with libvorbis and libopus, ffmpeg with its own decoders.
        ContainerCase{"OggencDefault", 48000, 2, {"oggenc", "-Q", "-o", "OUT", "IN"}, "ogg", 0.01},
        // ffmpeg's decode of its own Vorbis file is 64 frames longer than the source, past the
        // last page's granule position.
        ContainerCase{"FfmpegVorbis", 48000, 1, ffmpeg({"-c:a", "libvorbis"}), "ogg", 0.01, true},
        ContainerCase{
            "OpusencDefault", 48000, 2, {"opusenc", "--quiet", "IN", "OUT"}, "opus", 0.01},
        ContainerCase{"FfmpegOpus", 48000, 1, ffmpeg({"-c:a", "libopus"}), "opus", 0.01},
        ContainerCase{"SoxAiff", 48000, 2, sox({}), "aiff"},
        ContainerCase{"Sox24BitAiff", 48000, 1, sox({"-b", "24"}), "aiff"},
        ContainerCase{"SoxAifc", 48000, 2, sox({}), "aifc"},
        ContainerCase{"FfmpegAiff", 48000, 2, ffmpeg({}), "aiff"},
        ContainerCase{"FfmpegAiffFloat", 48000, 1, ffmpeg({"-c:a", "pcm_f32be"}), "aiff"}),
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

// The report's excerpts are read again from the input and the output, M4A both.
TEST(FfmpegInputTest, ReportExcerptsOfAnM4aAreCut) {
    TemporaryDirectory dir;
    writeSource(dir / "source.wav", 48000, 1, 1.5);
    ASSERT_TRUE(runEncoder(ffmpeg({"-c:a", "aac"}), dir / "source.wav", dir / "memo.m4a"));
    const ToolRun run =
        runTool({"-q", "--report", dir / "report", dir / "memo.m4a", dir / "clean.m4a"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::size_t excerpts = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "report")) {
        const std::string name = entry.path().filename().string();
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".wav") == 0) {
            EXPECT_GT(readAudio(entry.path().string()).frames(), 0u) << name;
            ++excerpts;
        }
    }
    EXPECT_EQ(excerpts, 2u);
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
