// MP3 input is read to where its data ends, whether or not a Xing/Info frame says how long it is.
// libsndfile alone stops at libmpg123's guess for a file without one (half of a VBR file, or a
// false "truncated" for a whole CBR one).
#include "TestAudio.h"
#include "ToolProcess.h"
#include "ToolRunner.h"

#include <sonoloom/audiofile/AudioFileReader.h>
#include "common/ToolError.h"

#include <gtest/gtest.h>

#include <sndfile.h>

#include <array>
#include <chrono>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace sonoloom::tools::denoise::test {

using audiofile::AudioFileReader;
namespace {

constexpr std::size_t kSamplesPerFrame = 1152;  // MPEG-1 layer III

// Where each frame of an MPEG-1 layer III file starts and how long it is, read from the headers.
struct Frame {
    std::size_t offset;
    std::size_t size;
};

std::vector<Frame> layerThreeFrames(const std::string& bytes) {
    static constexpr std::array<int, 15> kilobits{0,   32,  40,  48,  56,  64,  80, 96,
                                                  112, 128, 160, 192, 224, 256, 320};
    static constexpr std::array<int, 3> rates{44100, 48000, 32000};
    std::vector<Frame> frames;
    for (std::size_t at = 0; at + 4 <= bytes.size();) {
        const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[at + i]); };
        if (byte(0) != 0xFF || (byte(1) & 0xFE) != 0xFA) {
            throw std::runtime_error("no MPEG-1 layer III frame at byte " + std::to_string(at));
        }
        const std::size_t size =
            144 * 1000 * kilobits.at(byte(2) >> 4) / rates.at((byte(2) >> 2) & 3) +
            ((byte(2) >> 1) & 1);
        frames.push_back({at, size});
        at += size;
    }
    return frames;
}

// Noisy speech encoded by libsndfile's LAME, which puts a Xing (VBR) or Info (CBR) frame first.
std::string encodeMp3(const std::string& path, int rate, int channels, int bitrateMode,
                      std::size_t sourceFrames) {
    std::vector<float> interleaved(sourceFrames * static_cast<std::size_t>(channels));
    for (int channel = 0; channel < channels; ++channel) {
        const double seconds = static_cast<double>(sourceFrames) / rate;
        const std::vector<float> voice =
            noisySpeech(seconds, rate, 7 + static_cast<std::uint32_t>(channel), false);
        for (std::size_t i = 0; i < sourceFrames; ++i) {
            interleaved[i * static_cast<std::size_t>(channels) +
                        static_cast<std::size_t>(channel)] = i < voice.size() ? voice[i] : 0.0f;
        }
    }
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) {
        throw std::runtime_error(path + ": " + sf_strerror(nullptr));
    }
    sf_command(file, SFC_SET_BITRATE_MODE, &bitrateMode, sizeof(bitrateMode));
    sf_writef_float(file, interleaved.data(), static_cast<sf_count_t>(sourceFrames));
    sf_close(file);
    return readBytes(path);
}

// What libsndfile by itself decodes from the file.
std::vector<float> libsndfileSamples(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        throw std::runtime_error(path + ": " + sf_strerror(nullptr));
    }
    std::vector<float> samples;
    std::vector<float> block(4096 * static_cast<std::size_t>(info.channels));
    for (sf_count_t got = 0; (got = sf_readf_float(file, block.data(), 4096)) > 0;) {
        samples.insert(samples.end(), block.begin(), block.begin() + got * info.channels);
    }
    sf_close(file);
    return samples;
}

std::vector<float> readerSamples(AudioFileReader& reader) {
    std::vector<float> samples;
    std::vector<float> block(1000 * static_cast<std::size_t>(reader.getChannels()));
    for (std::size_t got = 0; (got = reader.read(block.data(), 1000)) > 0;) {
        samples.insert(samples.end(), block.begin(),
                       block.begin() + static_cast<long>(got) * reader.getChannels());
    }
    return samples;
}

enum class Ending {
    Whole,         // every frame, no warning
    XingSaysMore,  // cut after the Xing frame counted them all: a warning as before
    InsideAFrame,  // cut in the middle of a frame
};

struct MpegCase {
    const char* name;
    int rate;
    int channels;
    int bitrateMode;      // SF_BITRATE_MODE_*
    bool xing;            // false: the Xing/Info frame removed, as ffmpeg -write_xing 0 writes
    double keptFraction;  // of the audio frames, cut at a frame boundary
    std::size_t cutInto;  // bytes of the next frame left after the cut
    bool throughPipe;     // fed to standard input through a pipe
    Ending ending;
};

// Failures name the row rather than dump its bytes.
void PrintTo(const MpegCase& row, std::ostream* out) {
    *out << row.name;
}

class MpegLengthTest : public ::testing::TestWithParam<MpegCase> {
protected:
    // Writes the case's file; returns the frames it must decode to, exactly.
    std::size_t makeInput() {
        const MpegCase& params = GetParam();
        const std::string encoded = encodeMp3(dir / "encoded.mp3", params.rate, params.channels,
                                              params.bitrateMode, kSourceFrames);
        std::vector<Frame> frames = layerThreeFrames(encoded);
        // The tag follows the side information: 17 bytes in mono, 32 in stereo.
        const bool mono = (static_cast<unsigned char>(encoded[3]) >> 6) == 3;
        const std::string tag = encoded.substr(frames[0].offset + (mono ? 21 : 36), 4);
        EXPECT_TRUE(tag == "Xing" || tag == "Info") << tag;
        std::string bytes = encoded;
        if (!params.xing) {
            bytes.erase(0, frames[0].size);
            frames = layerThreeFrames(bytes);
        }
        const auto kept =
            static_cast<std::size_t>(params.keptFraction * static_cast<double>(frames.size()));
        if (kept < frames.size()) {
            bytes.resize(frames[kept].offset + params.cutInto);
        }
        writeBytes(input, bytes);
        if (params.xing) {
            return params.ending == Ending::Whole ? kSourceFrames : 0;
        }
        return kept * kSamplesPerFrame;
    }

    ToolRun runOn(const std::vector<std::string>& options, const std::string& output) {
        std::vector<std::string> arguments = options;
        if (!GetParam().throughPipe) {
            arguments.insert(arguments.end(), {input, output});
            return runTool(arguments);
        }
        arguments.insert(arguments.end(), {"-", output});
        ToolProcess::Pipes pipes;
        ToolProcess tool(arguments, pipes);
        EXPECT_TRUE(tool.feed(readBytes(input)));
        tool.closeInput();
        ToolRun run;
        run.exitCode = tool.wait(std::chrono::seconds(120));
        run.err = tool.getErrors();
        return run;
    }

    static constexpr std::size_t kSourceFrames = 3 * 44100;
    TemporaryDirectory dir;
    const std::string input = dir / "in.mp3";
};

TEST_P(MpegLengthTest, IsReadToItsRealEndAndWarnsOnlyWhenCut) {
    const MpegCase& params = GetParam();
    const std::size_t expectedFrames = makeInput();
    const std::string name = params.throughPipe ? "standard input" : input;

    const ToolRun run = runOn({}, dir / "out.wav");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::size_t written = readAudio(dir / "out.wav").frames();
    const ToolRun strict = runOn({"--strict"}, dir / "strict.wav");
    switch (params.ending) {
        case Ending::Whole:
            EXPECT_EQ(run.err, "");
            EXPECT_EQ(written, expectedFrames);
            EXPECT_EQ(strict.exitCode, 0) << strict.err;
            break;
        case Ending::XingSaysMore:
            // The Xing count is the whole encode; libsndfile's own decoder adds a note of its own
            // that the stream is shorter than the Xing frame says.
            EXPECT_NE(run.err.find("sonoloom-denoise: warning: " + name +
                                   ": truncated file (ends "
                                   "after " +
                                   std::to_string(written) + " of " +
                                   std::to_string(kSourceFrames) + " frames)"),
                      std::string::npos)
                << run.err;
            EXPECT_LT(written, kSourceFrames);
            EXPECT_EQ(strict.exitCode, 6) << strict.err;
            break;
        case Ending::InsideAFrame:
            EXPECT_NE(run.err.find(name + ": truncated file (it ends in a partial MPEG frame)"),
                      std::string::npos)
                << run.err;
            EXPECT_EQ(written, expectedFrames);
            EXPECT_EQ(strict.exitCode, 6) << strict.err;
            break;
    }
}

// Decoded directly, the reader announces the length it then delivers, and its samples are
// libsndfile's own: all of them for a file with a Xing frame, and as far as libsndfile goes
// without one.
TEST_P(MpegLengthTest, ReaderGivesLibsndfilesSamplesToTheEnd) {
    const MpegCase& params = GetParam();
    const std::size_t expectedFrames = makeInput();
    AudioFileReader reader(input, std::nullopt, false);
    const std::vector<float> samples = readerSamples(reader);
    const std::size_t frames = samples.size() / static_cast<std::size_t>(params.channels);
    const std::vector<float> reference = libsndfileSamples(input);

    if (params.ending == Ending::XingSaysMore) {
        EXPECT_EQ(reader.getAnnouncedFrames(), kSourceFrames);
        EXPECT_EQ(samples.size(), reference.size());
    } else {
        EXPECT_EQ(reader.getAnnouncedFrames(), expectedFrames);
        EXPECT_EQ(frames, expectedFrames);
    }
    ASSERT_LE(reference.size(), samples.size());
    EXPECT_EQ(std::memcmp(samples.data(), reference.data(), reference.size() * sizeof(float)), 0);
    if (params.xing) {
        EXPECT_EQ(samples.size(), reference.size());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, MpegLengthTest,
    ::testing::Values(
        MpegCase{"VbrWithoutXing", 44100, 2, SF_BITRATE_MODE_VARIABLE, false, 1.0, 0, false,
                 Ending::Whole},
        MpegCase{"CbrWithoutXing", 44100, 2, SF_BITRATE_MODE_CONSTANT, false, 1.0, 0, false,
                 Ending::Whole},
        MpegCase{"CbrWithXing", 44100, 2, SF_BITRATE_MODE_CONSTANT, true, 1.0, 0, false,
                 Ending::Whole},
        MpegCase{"VbrWithXingCut", 44100, 2, SF_BITRATE_MODE_VARIABLE, true, 0.5, 0, false,
                 Ending::XingSaysMore},
        // Without a count a cut at a frame boundary looks like a whole file, to any decoder.
        MpegCase{"VbrWithoutXingCutBetweenFrames", 44100, 1, SF_BITRATE_MODE_VARIABLE, false, 0.5,
                 0, false, Ending::Whole},
        MpegCase{"VbrWithoutXingCutInsideAFrame", 44100, 1, SF_BITRATE_MODE_VARIABLE, false, 0.5,
                 100, false, Ending::InsideAFrame},
        MpegCase{"VbrWithoutXingThroughAPipe", 48000, 1, SF_BITRATE_MODE_VARIABLE, false, 1.0, 0,
                 true, Ending::Whole}),
    [](const auto& info) { return std::string(info.param.name); });

// Where libmpg123 alone stops early: the Xing count of the first of two joined files, or bytes
// that are no frames in the middle. Decoding goes on to the last frame; skipped bytes are warned
// of and refused with --strict, joined files (with a tag between them) are not damage.
struct SpliceCase {
    const char* name;
    // The file, made from one whole encode of kSpliceFrames frames and its frame list.
    std::string (*make)(const std::string& encoded, const std::vector<Frame>& frames);
    std::size_t minFrames;
    std::size_t maxFrames;
    const char* warning;  // empty: none, and --strict takes the file
};

constexpr std::size_t kSpliceFrames = 2 * 44100;

std::string randomBytes(std::size_t count) {
    std::string bytes;
    std::uint32_t state = 12345;
    for (std::size_t i = 0; i < count; ++i) {
        state = state * 1664525u + 1013904223u;
        bytes += static_cast<char>(state >> 24);
    }
    return bytes;
}

void PrintTo(const SpliceCase& row, std::ostream* out) {
    *out << row.name;
}

class MpegSpliceTest : public ::testing::TestWithParam<SpliceCase> {
protected:
    TemporaryDirectory dir;
};

TEST_P(MpegSpliceTest, IsReadToItsLastFrame) {
    const SpliceCase& row = GetParam();
    const std::string encoded =
        encodeMp3(dir / "encoded.mp3", 44100, 1, SF_BITRATE_MODE_VARIABLE, kSpliceFrames);
    const std::string input = dir / "in.mp3";
    writeBytes(input, row.make(encoded, layerThreeFrames(encoded)));

    AudioFileReader reader(input, std::nullopt, false);
    const std::size_t frames = readerSamples(reader).size();
    EXPECT_GE(frames, row.minFrames);
    EXPECT_LE(frames, row.maxFrames);
    const ToolRun run = runTool({"-q", input, dir / "out.wav"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(readAudio(dir / "out.wav").frames(), frames);
    const ToolRun strict = runTool({"-q", "--strict", input, dir / "strict.wav"});
    if (std::string(row.warning).empty()) {
        // libsndfile's own decoder may note that the Xing count is not the file's: no more.
        EXPECT_EQ(run.err.find("damaged"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("truncated"), std::string::npos) << run.err;
        EXPECT_EQ(strict.exitCode, 0) << strict.err;
    } else {
        EXPECT_NE(run.err.find(input + ": damaged MPEG audio: skipped " + row.warning),
                  std::string::npos)
            << run.err;
        EXPECT_EQ(strict.exitCode, 4) << strict.err;
        EXPECT_NE(strict.err.find("damaged MPEG audio"), std::string::npos) << strict.err;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, MpegSpliceTest,
    ::testing::Values(
        // cat a.mp3 a.mp3: each half has its own Info frame and is decoded whole.
        SpliceCase{
            "TwoJoinedFiles",
            [](const std::string& encoded, const std::vector<Frame>&) { return encoded + encoded; },
            2 * kSpliceFrames, 2 * kSpliceFrames, ""},
        SpliceCase{"JoinedWithATagBetween",
                   [](const std::string& encoded, const std::vector<Frame>&) {
                       std::string tag("ID3\x04\x00\x00\x00\x00\x00\x14", 10);
                       return encoded + tag + std::string(20, '\0') + encoded;
                   },
                   2 * kSpliceFrames, 2 * kSpliceFrames, ""},
        // 2000 bytes of noise between two frames: at most the frames around them are lost.
        SpliceCase{"NoiseBetweenFrames",
                   [](const std::string& encoded, const std::vector<Frame>& frames) {
                       const std::size_t at = frames[frames.size() / 2].offset;
                       return encoded.substr(0, at) + randomBytes(2000) + encoded.substr(at);
                   },
                   kSpliceFrames - 3 * kSamplesPerFrame, kSpliceFrames + 2 * kSamplesPerFrame,
                   "2000 bytes"},
        // Noise over the middle of a frame: that frame is lost with the noise.
        SpliceCase{"NoiseInsideAFrame",
                   [](const std::string& encoded, const std::vector<Frame>& frames) {
                       const std::size_t at = frames[frames.size() / 3].offset + 100;
                       return encoded.substr(0, at) + randomBytes(3000) + encoded.substr(at);
                   },
                   kSpliceFrames - 4 * kSamplesPerFrame, kSpliceFrames + 2 * kSamplesPerFrame,
                   "3000 bytes"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sonoloom::tools::denoise::test
