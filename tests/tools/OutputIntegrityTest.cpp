// What is written is what the user expects: no non-finite samples, a PCM output from a compressed
// input, and the input's length whatever the container.
#include "TestAudio.h"
#include "ToolRunner.h"

#include <sonoloom/audiofile/LargeOutputRule.h>
#include <sonoloom/audiofile/OutputFormatChooser.h>
#include "common/ToolError.h"

#include <gtest/gtest.h>

#include <sndfile.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

namespace sonoloom::tools::denoise::test {

using audiofile::LargeOutputRule;
using audiofile::OutputFormat;
using audiofile::OutputFormatChooser;
namespace {

std::size_t count(const std::string& text, const std::string& word) {
    std::size_t found = 0;
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        ++found;
    }
    return found;
}

// Non-finite input samples are taken as 0 wherever the signal goes: through the pipeline, into
// the dry signal of a limit and the gate, and straight through when bypassed.
struct NonFiniteCase {
    const char* name;
    float bad;
    std::vector<std::string> flags;
    bool withCsv;    // --vad, whose levels must be finite too
    bool csvMayInf;  // -a auto writes "inf" as the limit while it is at full strength
};

class NonFiniteInputTest : public ::testing::TestWithParam<NonFiniteCase> {
protected:
    TemporaryDirectory dir;
};

TEST_P(NonFiniteInputTest, NeverReachesTheOutputAndIsCountedOnce) {
    const NonFiniteCase& params = GetParam();
    Audio input{48000, 1, SF_FORMAT_WAV | SF_FORMAT_FLOAT, noisySpeech(3.0, 48000, 31, false)};
    std::fill(input.samples.begin() + 100000, input.samples.begin() + 100100, params.bad);
    writeAudio(dir / "in.wav", input);
    std::vector<std::string> arguments = params.flags;
    if (params.withCsv) {
        arguments.insert(arguments.end(), {"--vad", dir / "v.csv"});
    }
    arguments.insert(arguments.end(), {dir / "in.wav", dir / "out.wav"});

    const ToolRun run = runTool(arguments);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Audio output = readAudio(dir / "out.wav");
    ASSERT_EQ(output.frames(), input.frames());
    float peak = 0.0f;
    std::size_t nonFinite = 0;
    for (const float sample : output.samples) {
        nonFinite += std::isfinite(sample) ? 0 : 1;
        peak = std::isfinite(sample) ? std::max(peak, std::fabs(sample)) : peak;
    }
    EXPECT_EQ(nonFinite, 0u);
    // No click: the speech peaks at 0.6, full scale is 1.
    EXPECT_LT(peak, 0.9f);
    EXPECT_EQ(count(run.out, "100 non-finite input samples taken as 0"), 1u) << run.out;
    EXPECT_EQ(count(run.out, "nan"), 0u) << run.out;
    EXPECT_EQ(count(run.out, "inf dB"), 0u) << run.out;
    if (params.withCsv) {
        const std::string csv = readBytes(dir / "v.csv");
        EXPECT_EQ(count(csv, "nan"), 0u);
        if (!params.csvMayInf) {
            EXPECT_EQ(count(csv, "inf"), 0u);
        }
    }
}

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Paths, NonFiniteInputTest,
    ::testing::Values(NonFiniteCase{"NanThroughTheGate", kNan, {"--gate", "0.5"}, true, false},
                      NonFiniteCase{"NanThroughALimit", kNan, {"-a", "12"}, true, false},
                      NonFiniteCase{"NanThroughTheAutoLimit", kNan, {"-a", "auto"}, true, true},
                      NonFiniteCase{"InfinityThroughALimit", kInf, {"-a", "12"}, true, false},
                      NonFiniteCase{"MinusInfinityToSixteenBit",
                                    -kInf,
                                    {"-a", "12", "--sample-format", "s16"},
                                    false,
                                    false},
                      NonFiniteCase{"NanPlain", kNan, {}, false, false},
                      NonFiniteCase{"NanBypassed", kNan, {"--bypass"}, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A compressed input's codec is not carried into a container of another kind: it is decoded, so
// the output is PCM, as ffmpeg writes an MP3 to WAV.
struct CompressedInputCase {
    const char* name;
    int inputFormat;
    int container;
    int expected;
};

class CompressedInputTest : public ::testing::TestWithParam<CompressedInputCase> {};

TEST_P(CompressedInputTest, MapsToThePcmFormatTheContainerHolds) {
    const CompressedInputCase& params = GetParam();
    const OutputFormat chosen =
        OutputFormatChooser::choose(params.inputFormat, 48000, 1, params.container, std::nullopt);
    EXPECT_EQ(chosen.format, params.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, CompressedInputTest,
    ::testing::Values(CompressedInputCase{"Mp3ToWav", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III,
                                          SF_FORMAT_WAV, SF_FORMAT_WAV | SF_FORMAT_PCM_16},
                      CompressedInputCase{"Mp3ToAiff", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III,
                                          SF_FORMAT_AIFF, SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
                      CompressedInputCase{"OpusToWav", SF_FORMAT_OGG | SF_FORMAT_OPUS,
                                          SF_FORMAT_WAV, SF_FORMAT_WAV | SF_FORMAT_PCM_16},
                      CompressedInputCase{"VorbisToAu", SF_FORMAT_OGG | SF_FORMAT_VORBIS,
                                          SF_FORMAT_AU, SF_FORMAT_AU | SF_FORMAT_PCM_16},
                      CompressedInputCase{"Mp3ToMp3KeepsTheCodec",
                                          SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III,
                                          SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III,
                                          SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CompressedInputToolTest, AnMp3BecomesAWavByNameOrByContainer) {
    TemporaryDirectory dir;
    writeAudio(dir / "in.mp3", Audio{48000, 1, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III,
                                     noisySpeech(1.0, 48000, 32)});
    const std::size_t frames = readAudio(dir / "in.mp3").frames();
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{dir / "in.mp3", dir / "out.wav"},
          std::vector<std::string>{"--container", "wav", dir / "in.mp3", dir / "named"}}) {
        const ToolRun run = runTool(arguments);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const Audio output = readAudio(arguments.back());
        EXPECT_EQ(output.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
        EXPECT_EQ(output.frames(), frames);
    }
}

// Block codecs pad their last block: coded again, the output would grow by up to a block
// (4,089 frames for IMA ADPCM at 48 kHz).
struct BlockCodecCase {
    const char* name;
    int format;
    int sampleRate;
    // GSM 6.10 ends where the WAV's fact chunk says (as ffmpeg and sox read it); the others end
    // with their last block, padding included, as ffmpeg and sox read them too.
    bool endsAtTheFactLength;
};

class BlockCodecInputTest : public ::testing::TestWithParam<BlockCodecCase> {};

TEST_P(BlockCodecInputTest, BecomesSixteenBitPcmOfTheInputsLength) {
    const BlockCodecCase& params = GetParam();
    TemporaryDirectory dir;
    const bool au = (params.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_AU;
    const std::string input = dir / (au ? "in.au" : "in.wav");
    const std::string output = dir / (au ? "out.au" : "out.wav");
    const std::vector<float> source = noisySpeech(1.0213, params.sampleRate, 33);
    writeAudio(input, Audio{params.sampleRate, 1, params.format, source});
    const std::size_t frames =
        params.endsAtTheFactLength ? source.size() : readAudio(input).frames();
    const ToolRun run = runTool({input, output});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("codes whole blocks"), std::string::npos) << run.out;
    const Audio written = readAudio(output);
    EXPECT_EQ(written.format, (params.format & SF_FORMAT_TYPEMASK) | SF_FORMAT_PCM_16);
    EXPECT_EQ(written.frames(), frames);
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, BlockCodecInputTest,
    ::testing::Values(BlockCodecCase{"ImaAdpcm", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 48000, false},
                      BlockCodecCase{"MsAdpcm", SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM, 16000, false},
                      BlockCodecCase{"Gsm610", SF_FORMAT_WAV | SF_FORMAT_GSM610, 8000, true},
                      BlockCodecCase{"G721", SF_FORMAT_AU | SF_FORMAT_G721_32, 8000, false}),
    [](const auto& info) { return std::string(info.param.name); });

// libsndfile 1.2.0 pads a float AIFF of under six frames without a PEAK chunk to six.
struct ShortAiffCase {
    const char* name;
    int sampleFormat;
};

class ShortAiffTest : public ::testing::TestWithParam<ShortAiffCase> {};

TEST_P(ShortAiffTest, KeepsTheInputsLengthFromOneToSixFrames) {
    TemporaryDirectory dir;
    for (std::size_t frames = 1; frames <= 6; ++frames) {
        const std::vector<float> samples(frames * 2, 0.25f);
        writeAudio(dir / "in.aiff",
                   Audio{48000, 2, SF_FORMAT_AIFF | GetParam().sampleFormat, samples});
        const ToolRun run = runTool({"-q", "-y", dir / "in.aiff", dir / "out.aiff"});
        ASSERT_EQ(run.exitCode, 0) << frames << ": " << run.err;
        const Audio output = readAudio(dir / "out.aiff");
        EXPECT_EQ(output.frames(), frames);
        EXPECT_EQ(output.format, SF_FORMAT_AIFF | GetParam().sampleFormat);
        // One sound data chunk, not a second one after the first.
        const std::string bytes = readBytes(dir / "out.aiff");
        EXPECT_EQ(count(bytes, "SSND"), 1u) << frames;
    }
}

INSTANTIATE_TEST_SUITE_P(SampleFormats, ShortAiffTest,
                         ::testing::Values(ShortAiffCase{"Float", SF_FORMAT_FLOAT},
                                           ShortAiffCase{"Double", SF_FORMAT_DOUBLE}),
                         [](const auto& info) { return std::string(info.param.name); });

// Containers with 32-bit sizes: WAV goes RF64 beyond them, AIFF and AU are refused.
struct LargeOutputCase {
    const char* name;
    int format;
    int channels;
    double seconds;  // negative: length unknown
    int expected;    // 0: refused
};

class LargeOutputRuleTest : public ::testing::TestWithParam<LargeOutputCase> {};

TEST_P(LargeOutputRuleTest, KeepsWhatFitsAndMovesOrRefusesWhatDoesNot) {
    const LargeOutputCase& params = GetParam();
    std::optional<std::uint64_t> frames;
    if (params.seconds >= 0) {
        frames = static_cast<std::uint64_t>(params.seconds * 48000);
    }
    std::vector<std::string> notes;
    if (params.expected == 0) {
        EXPECT_THROW(LargeOutputRule::apply(params.format, params.channels, frames, notes),
                     ToolError);
        return;
    }
    EXPECT_EQ(LargeOutputRule::apply(params.format, params.channels, frames, notes),
              params.expected);
    EXPECT_EQ(notes.size(), params.expected == params.format ? 0u : 1u);
}

constexpr int kWavFloat = SF_FORMAT_WAV | SF_FORMAT_FLOAT;

INSTANTIATE_TEST_SUITE_P(
    Sizes, LargeOutputRuleTest,
    ::testing::Values(
        // 3 h 15 min of float stereo: 4.5 GB, read back as 8 min 35 s when its header wraps.
        LargeOutputCase{"WavFloatStereoPastFourGiB", kWavFloat, 2, 11700,
                        SF_FORMAT_RF64 | SF_FORMAT_FLOAT},
        LargeOutputCase{"WavFloatEightChannelsAt47Minutes", kWavFloat, 8, 2820,
                        SF_FORMAT_RF64 | SF_FORMAT_FLOAT},
        LargeOutputCase{"WavFloatStereoAnHourFits", kWavFloat, 2, 3600, kWavFloat},
        LargeOutputCase{"WavOfUnknownLength", kWavFloat, 2, -1, kWavFloat},
        LargeOutputCase{"AiffPastFourGiB", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, 2, 11700, 0},
        LargeOutputCase{"AuPastFourGiB", SF_FORMAT_AU | SF_FORMAT_PCM_16, 8, 5600, 0},
        // A codec counts as 16-bit PCM, a byte-wide encoding as one byte: the same 8 channels
        // for as long are 4.3 GB of G.721 (refused) but 2.2 GB of µ-law (kept).
        LargeOutputCase{"AuCodecCountsAsSixteenBits", SF_FORMAT_AU | SF_FORMAT_G721_32, 8, 5600, 0},
        LargeOutputCase{"AuMuLawCountsAsOneByte", SF_FORMAT_AU | SF_FORMAT_ULAW, 8, 5600,
                        SF_FORMAT_AU | SF_FORMAT_ULAW},
        LargeOutputCase{"W64PastFourGiB", SF_FORMAT_W64 | SF_FORMAT_FLOAT, 2, 11700,
                        SF_FORMAT_W64 | SF_FORMAT_FLOAT}),
    [](const auto& info) { return std::string(info.param.name); });

// Refused before any work: the input is never read, so a sparse file stands in for 4.3 GB.
TEST(LargeOutputToolTest, AnAiffOrAuThatCannotHoldTheOutputIsRefusedNamingOthers) {
    TemporaryDirectory dir;
    const std::string input = dir / "long.raw";
    const int descriptor = ::open(input.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(descriptor, 0);
    ASSERT_EQ(::ftruncate(descriptor, 2820LL * 48000 * 8 * 4), 0);
    ::close(descriptor);
    for (const char* name : {"out.aiff", "out.au"}) {
        const ToolRun run = runTool({"--raw", "48000:8:f32", input, dir / name});
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_NE(run.err.find("cannot hold 4.0 GiB of audio"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(".w64, .rf64 or .caf"), std::string::npos) << run.err;
        EXPECT_FALSE(std::filesystem::exists(dir / name));
    }
}

// From a pipe the length is known only at the end: the WAV is opened as RF64 and turned back into
// WAV on closing when it fits (past 4 GiB it stays RF64: LargeWavOutputTest, label large).
TEST(LargeOutputToolTest, AStreamOfUnknownLengthThatFitsIsStillAWav) {
    TemporaryDirectory dir;
    const std::vector<float> samples = noisySpeech(1.5, 48000, 34);
    writeAudio(dir / "in.raw", Audio{48000, 1, SF_FORMAT_RAW | SF_FORMAT_FLOAT, samples});
    ToolInvocation invocation;
    invocation.program = "sh";
    invocation.arguments = {"-c",       "cat \"$1\" | \"$2\" --raw 48000:1:f32 - \"$3\"",
                            "sh",       dir / "in.raw",
                            toolPath(), dir / "out.wav"};
    const ToolRun run = runTool(invocation);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out.find("RF64"), std::string::npos) << run.out;
    EXPECT_EQ(readBytes(dir / "out.wav").substr(0, 4), "RIFF");
    const Audio output = readAudio(dir / "out.wav");
    EXPECT_EQ(output.frames(), samples.size());
}

// Headerless input cut inside a frame: the whole frames are processed with a warning, as for any
// truncated input, and --strict refuses it.
struct PartialFrameCase {
    const char* name;
    std::vector<std::string> flags;
    int exitCode;
};

class RawPartialFrameTest : public ::testing::TestWithParam<PartialFrameCase> {};

TEST_P(RawPartialFrameTest, IsATruncatedInput) {
    TemporaryDirectory dir;
    std::vector<std::int16_t> speech = toShorts(noisySpeech(1.2, 16000, 33));
    speech.resize(speech.size() / 2 * 2);  // whole stereo frames
    std::string bytes(reinterpret_cast<const char*>(speech.data()), speech.size() * 2);
    bytes.resize(bytes.size() - 1);  // stereo 16-bit: 3 of the last frame's 4 bytes
    writeBytes(dir / "in.raw", bytes);
    std::vector<std::string> arguments = GetParam().flags;
    arguments.insert(arguments.end(), {"--raw", "16000:2:s16", dir / "in.raw", dir / "out.wav"});
    const ToolRun run = runTool(arguments);
    EXPECT_EQ(run.exitCode, GetParam().exitCode) << run.err;
    EXPECT_NE(run.err.find("in.raw: truncated file (it ends in a partial frame: 3 of 4 bytes)"),
              std::string::npos)
        << run.err;
    if (GetParam().exitCode == 0) {
        EXPECT_EQ(readAudio(dir / "out.wav").frames(), speech.size() / 2 - 1);
    } else {
        EXPECT_FALSE(std::filesystem::exists(dir / "out.wav"));
    }
}

INSTANTIATE_TEST_SUITE_P(Policies, RawPartialFrameTest,
                         ::testing::Values(PartialFrameCase{"WarnedAndProcessed", {}, 0},
                                           PartialFrameCase{"RefusedWithStrict", {"--strict"}, 6}),
                         [](const auto& info) { return std::string(info.param.name); });

std::vector<int> channelMapOf(const std::string& path, int channels) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    std::vector<int> map(static_cast<std::size_t>(channels), 0);
    if (file == nullptr || sf_command(file, SFC_GET_CHANNEL_MAP_INFO, map.data(),
                                      static_cast<int>(map.size() * sizeof(int))) != SF_TRUE) {
        map.clear();
    }
    if (file != nullptr) {
        sf_close(file);
    }
    return map;
}

TEST(ChannelMaskTest, AFivePointOneWavKeepsItsChannelMask) {
    TemporaryDirectory dir;
    std::vector<int> map{SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT,     SF_CHANNEL_MAP_CENTER,
                         SF_CHANNEL_MAP_LFE,  SF_CHANNEL_MAP_REAR_LEFT, SF_CHANNEL_MAP_REAR_RIGHT};
    {
        SF_INFO info{};
        info.samplerate = 48000;
        info.channels = 6;
        info.format = SF_FORMAT_WAVEX | SF_FORMAT_PCM_16;
        SNDFILE* file = sf_open((dir / "in.wav").c_str(), SFM_WRITE, &info);
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(sf_command(file, SFC_SET_CHANNEL_MAP_INFO, map.data(),
                             static_cast<int>(map.size() * sizeof(int))),
                  SF_TRUE);
        const std::vector<float> speech = noisySpeech(1.2, 48000, 34);
        std::vector<float> frames(speech.size() * 6);
        for (std::size_t i = 0; i < frames.size(); ++i) {
            frames[i] = speech[i / 6];
        }
        sf_writef_float(file, frames.data(), static_cast<sf_count_t>(speech.size()));
        sf_close(file);
    }
    ASSERT_EQ(channelMapOf(dir / "in.wav", 6), map);
    // By name (WAV) and by the input's own container.
    for (const char* name : {"out.wav", "out"}) {
        const ToolRun run = runTool({"-q", dir / "in.wav", dir / name});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(channelMapOf(dir / name, 6), map) << name;
    }
}

}  // namespace
}  // namespace sonoloom::tools::denoise::test
