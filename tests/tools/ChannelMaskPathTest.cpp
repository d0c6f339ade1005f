// The speaker mask of a WAVE_FORMAT_EXTENSIBLE input reaches the output as it is: from a file and
// from a pipe, into a file and into a pipe, also a mask that names fewer speakers than there are
// channels (0x3 for six), which is not 5.1 and must not become it.
#include "TestAudio.h"
#include "ToolProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace sonoloom::tools::denoise::test {
namespace {

void appendLittle(std::string& bytes, std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) {
        bytes += static_cast<char>((value >> (8 * i)) & 0xFFu);
    }
}

// 16-bit PCM, 0.3 s of noisy speech in every channel; extensible with mask, else plain.
std::string wavBytes(int channels, std::optional<std::uint32_t> mask) {
    const int rate = 48000;
    std::vector<float> samples = noisySpeech(1.5, rate, 4, false);
    samples.resize(14400);
    const std::vector<std::int16_t> speech = toShorts(samples);
    std::string data;
    for (const std::int16_t sample : speech) {
        for (int c = 0; c < channels; ++c) {
            appendLittle(data, static_cast<std::uint16_t>(sample), 2);
        }
    }
    std::string fmt;
    appendLittle(fmt, mask ? 0xFFFEu : 1u, 2);
    appendLittle(fmt, static_cast<std::uint32_t>(channels), 2);
    appendLittle(fmt, rate, 4);
    appendLittle(fmt, static_cast<std::uint32_t>(rate * channels * 2), 4);
    appendLittle(fmt, static_cast<std::uint32_t>(channels * 2), 2);
    appendLittle(fmt, 16, 2);
    if (mask) {
        appendLittle(fmt, 22, 2);
        appendLittle(fmt, 16, 2);
        appendLittle(fmt, *mask, 4);
        appendLittle(fmt, 1, 2);
        fmt += std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
    }
    std::string body = "WAVEfmt ";
    appendLittle(body, static_cast<std::uint32_t>(fmt.size()), 4);
    body += fmt + "data";
    appendLittle(body, static_cast<std::uint32_t>(data.size()), 4);
    body += data;
    std::string file = "RIFF";
    appendLittle(file, static_cast<std::uint32_t>(body.size()), 4);
    return file + body;
}

// The mask of an extensible header; nothing for a plain one.
std::optional<std::uint32_t> maskOf(const std::string& wav) {
    const std::size_t fmt = wav.find("fmt ");
    if (fmt == std::string::npos || fmt + 32 > wav.size()) {
        return std::nullopt;
    }
    const auto byte = [&](std::size_t at) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(wav[at]));
    };
    if ((byte(fmt + 8) | byte(fmt + 9) << 8) != 0xFFFEu) {
        return std::nullopt;
    }
    const std::size_t at = fmt + 8 + 20;
    return byte(at) | byte(at + 1) << 8 | byte(at + 2) << 16 | byte(at + 3) << 24;
}

struct MaskCase {
    const char* name;
    int channels;
    std::optional<std::uint32_t> mask;
    bool inputFromPipe;
    bool outputToPipe;
    // Standard output ("-") redirected to a regular file, as `- > out.wav` has it.
    bool outputRedirected = false;
};

class ChannelMaskPathTest : public ::testing::TestWithParam<MaskCase> {
protected:
    TemporaryDirectory dir;
};

TEST_P(ChannelMaskPathTest, IsKeptAsItIs) {
    const MaskCase& row = GetParam();
    writeBytes(dir / "in.wav", wavBytes(row.channels, row.mask));
    // Pipes both ways, as `cat in.wav | sonoloom-denoise - - | ...` has them.
    ToolProcess::Pipes pipes;
    pipes.input = row.inputFromPipe;
    pipes.output = !row.outputRedirected;
    pipes.outputFile = dir / "out.wav";
    const bool toStandardOutput = row.outputToPipe || row.outputRedirected;
    ToolProcess tool(
        {"-q", row.inputFromPipe ? "-" : dir / "in.wav", toStandardOutput ? "-" : dir / "out.wav"},
        pipes);
    if (row.inputFromPipe) {
        ASSERT_TRUE(tool.feed(readBytes(dir / "in.wav")));
        tool.closeInput();
    }
    ASSERT_EQ(tool.wait(std::chrono::seconds(120)), 0) << tool.getErrors();
    const std::string output = row.outputToPipe ? tool.getOutput() : readBytes(dir / "out.wav");
    EXPECT_EQ(maskOf(output), row.mask);
    if (!row.outputToPipe) {
        const Audio audio = readAudio(dir / "out.wav");
        EXPECT_EQ(audio.channels, row.channels);
        EXPECT_EQ(audio.frames(), std::size_t{14400});
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChannelMaskPathTest,
    ::testing::Values(
        MaskCase{"FiveOneFromAPipe", 6, 0x3Fu, true, false},
        MaskCase{"SevenOneFromAPipe", 8, 0x63Fu, true, false},
        MaskCase{"FiveOneFromAPipeIntoAPipe", 6, 0x3Fu, true, true},
        MaskCase{"TwoSpeakersOfSixFromAFile", 6, 0x3u, false, false},
        MaskCase{"TwoSpeakersOfSixFromAPipe", 6, 0x3u, true, false},
        MaskCase{"NoSpeakersFromAFile", 4, 0x0u, false, false},
        MaskCase{"PlainStaysPlainFromAFile", 6, std::nullopt, false, false},
        MaskCase{"PlainStaysPlainFromAPipe", 6, std::nullopt, true, true},
        MaskCase{"FiveOneSideFromAPipeIntoRedirectedOutput", 6, 0x60Fu, true, false, true},
        MaskCase{"TwoSpeakersOfSixIntoRedirectedOutput", 6, 0x3u, false, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sonoloom::tools::denoise::test
