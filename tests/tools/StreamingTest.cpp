// sonoloom-denoise between a producer and a consumer: pipes and FIFOs in and out, processed as the
// audio arrives, ended by the input, by a signal or by a reader that goes away.
#include "TestAudio.h"
#include "ToolProcess.h"
#include "ToolRunner.h"
#include "common/JsonFieldReader.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <regex>
#include <thread>

namespace sonoloom::tools::denoise::test {
namespace {

using namespace std::chrono_literals;

// Generous: the sanitizer trees on a loaded two-core machine run many times slower.
constexpr auto kTimeout = std::chrono::seconds(240);

std::uint32_t littleEndian32(const std::string& bytes, std::size_t offset) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value =
            value << 8 | static_cast<unsigned char>(bytes[offset + static_cast<std::size_t>(i)]);
    }
    return value;
}

void putLittleEndian32(std::string& bytes, std::size_t offset, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) {
        bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFFu);
    }
}

// Where a WAV file's samples begin: just after the data chunk's header.
std::size_t wavDataOffset(const std::string& bytes) {
    std::size_t at = 12;
    while (at + 8 <= bytes.size() && bytes.compare(at, 4, "data") != 0) {
        at += 8 + littleEndian32(bytes, at + 4);
    }
    return at + 8;
}

// A WAV file as a streaming writer sends it: both lengths replaced by a placeholder.
std::string withUnknownLength(std::string wav, std::uint32_t placeholder) {
    const std::size_t data = wavDataOffset(wav);
    putLittleEndian32(wav, 4, placeholder);
    putLittleEndian32(wav, data - 4, placeholder);
    return wav;
}

// Interleaved 16-bit noisy speech, each channel its own talker.
Audio speech(int rate, int channels, double seconds, int format) {
    Audio audio;
    audio.sampleRate = rate;
    audio.channels = channels;
    audio.format = format;
    const std::vector<float> all =
        noisySpeech(seconds * channels, rate, 21);  // one long take, dealt out to the channels
    const std::size_t frames = all.size() / static_cast<std::size_t>(channels);
    for (std::size_t i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            const float sample = all[static_cast<std::size_t>(c) * frames + i];
            audio.samples.push_back(std::round(sample * 32768.0f) / 32768.0f);
        }
    }
    return audio;
}

std::string rawShorts(const Audio& audio) {
    const std::vector<std::int16_t> shorts = toShorts(audio.samples);
    return std::string(reinterpret_cast<const char*>(shorts.data()), shorts.size() * 2);
}

// Every entry under a directory, hidden ones included.
std::vector<std::string> entriesOf(const std::string& directory) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The one line of a one-input run's manifest: its status and exit status.
void expectManifestLine(const std::string& path, const std::string& status, int exitStatus) {
    const std::string text = readBytes(path);
    ASSERT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    EXPECT_EQ(JsonFieldReader::stringField(text, "status"), status) << text;
    std::smatch match;
    ASSERT_TRUE(std::regex_search(text, match, std::regex("\"exit_status\":([0-9]+)"))) << text;
    EXPECT_EQ(std::stoi(match[1]), exitStatus) << text;
}

// --- The same audio streamed and file to file ---------------------------------------------------

enum class Feed { WavFfmpeg, WavSox, Au, Raw, FlacSpooled };

struct StreamCase {
    const char* name;
    int sampleRate;
    int channels;
    Feed feed;
};

class DenoiseStreamOutputTest : public ::testing::TestWithParam<StreamCase> {
protected:
    TemporaryDirectory dir;
};

TEST_P(DenoiseStreamOutputTest, EqualsTheFileToFileOutputSampleForSample) {
    const StreamCase& params = GetParam();
    const int container = params.feed == Feed::Au            ? SF_FORMAT_AU
                          : params.feed == Feed::FlacSpooled ? SF_FORMAT_FLAC
                                                             : SF_FORMAT_WAV;
    const Audio input =
        speech(params.sampleRate, params.channels, 2.5, container | SF_FORMAT_PCM_16);
    const std::string extension = container == SF_FORMAT_AU     ? "au"
                                  : container == SF_FORMAT_FLAC ? "flac"
                                                                : "wav";
    const std::string inputPath = dir / ("in." + extension);
    writeAudio(inputPath, input);

    // FLAC cannot be written front to back: the stream asks for WAV, and so does the reference.
    std::vector<std::string> options;
    std::string stream = readBytes(inputPath);
    switch (params.feed) {
        case Feed::WavFfmpeg:
            stream = withUnknownLength(stream, 0xFFFFFFFFu);
            break;
        case Feed::WavSox:
            stream = withUnknownLength(stream, 0x7FFFF000u);
            break;
        case Feed::Au:
            putLittleEndian32(stream, 8, 0xFFFFFFFFu);
            break;
        case Feed::Raw:
            options = {"--raw", std::to_string(params.sampleRate) + ":" +
                                    std::to_string(params.channels) + ":s16"};
            stream = rawShorts(input);
            break;
        case Feed::FlacSpooled:
            options = {"--container", "wav"};
            break;
    }
    std::vector<std::string> fileArguments = options;
    if (params.feed == Feed::Raw) {
        fileArguments.clear();
    }
    // Named like its input: the output's extension picks its container.
    const std::string referencePath = dir / ("reference." + extension);
    fileArguments.insert(fileArguments.end(), {inputPath, referencePath});
    const ToolRun reference = runTool(fileArguments);
    ASSERT_EQ(reference.exitCode, 0) << reference.err;

    ASSERT_EQ(::mkdir((dir / "tmp").c_str(), 0700), 0);
    std::vector<std::string> streamArguments = options;
    streamArguments.insert(streamArguments.end(), {"-", "-"});
    ToolProcess::Pipes pipes;
    pipes.environment = {"TMPDIR=" + dir / "tmp"};
    ToolProcess tool(streamArguments, pipes);
    // In pieces that split frames and headers, as pipes do.
    for (std::size_t at = 0; at < stream.size(); at += 1001) {
        ASSERT_TRUE(tool.feed(stream.substr(at, 1001)));
    }
    tool.closeInput();
    ASSERT_EQ(tool.wait(kTimeout), 0) << tool.getErrors();

    if (params.feed == Feed::Raw) {
        const Audio expected = readAudio(referencePath);
        EXPECT_EQ(tool.getOutput(), rawShorts(expected));
    } else {
        writeBytes(dir / "streamed.out", tool.getOutput());
        const Audio streamed = readAudio(dir / "streamed.out");
        const Audio expected = readAudio(referencePath);
        EXPECT_EQ(streamed.format, expected.format);
        EXPECT_EQ(streamed.sampleRate, params.sampleRate);
        EXPECT_EQ(streamed.frames(), input.frames());
        EXPECT_TRUE(streamed.samples == expected.samples);
    }
    if (params.feed == Feed::WavFfmpeg || params.feed == Feed::WavSox) {
        // The ffmpeg convention for a WAV of unknown length.
        EXPECT_EQ(littleEndian32(tool.getOutput(), 4), 0xFFFFFFFFu);
        EXPECT_EQ(littleEndian32(tool.getOutput(), wavDataOffset(tool.getOutput()) - 4),
                  0xFFFFFFFFu);
    }
    // The spool has no name at any time.
    EXPECT_TRUE(entriesOf(dir / "tmp").empty());
}

INSTANTIATE_TEST_SUITE_P(
    Feeds, DenoiseStreamOutputTest,
    ::testing::Values(StreamCase{"FfmpegWav48kMono", 48000, 1, Feed::WavFfmpeg},
                      StreamCase{"SoxWav44kStereo", 44100, 2, Feed::WavSox},
                      StreamCase{"Au16kMono", 16000, 1, Feed::Au},
                      StreamCase{"Raw44kStereo", 44100, 2, Feed::Raw},
                      StreamCase{"Flac48kSpooled", 48000, 1, Feed::FlacSpooled}),
    [](const auto& info) { return std::string(info.param.name); });

// --- A live producer ----------------------------------------------------------------------------

class DenoiseStreamLiveTest : public ::testing::Test {
protected:
    TemporaryDirectory dir;
};

TEST_F(DenoiseStreamLiveTest, PacedProducerThroughAFifoGetsOutputBeforeItsInputEnds) {
    const Audio input = speech(48000, 1, 3.0, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    writeAudio(dir / "in.wav", input);
    ASSERT_EQ(runTool({dir / "in.wav", dir / "reference.wav"}).exitCode, 0);
    const std::string pcm = rawShorts(input);

    const std::string fifo = dir / "live.pcm";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ToolProcess::Pipes pipes;
    pipes.input = false;
    ToolProcess tool({"--raw", "48000:1:s16", fifo, "-"}, pipes);
    // Opening a FIFO waits for its reader; without one, retry rather than hang.
    int producer = -1;
    const auto deadline = std::chrono::steady_clock::now() + kTimeout;
    while ((producer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0 &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_GE(producer, 0) << "the tool never opened the FIFO: " << tool.getErrors();

    // The first second at the pace of a recorder, 20 ms at a time; the FIFO then stays open.
    const std::size_t piece = 960 * 2;
    const std::size_t firstSecond = 48000 * 2;
    for (std::size_t at = 0; at < firstSecond; at += piece) {
        ASSERT_TRUE(tool.feed(pcm.substr(at, piece), producer));
        std::this_thread::sleep_for(20ms);
    }
    // Most of it comes out while the producer is still there: all but the plug-in's delay and a
    // block or two (0.8 s leaves plenty of room for those).
    EXPECT_TRUE(tool.waitForOutput(firstSecond * 8 / 10, kTimeout))
        << "only " << tool.getOutput().size() << " bytes before the input ended";
    const std::size_t beforeTheEnd = tool.getOutput().size();
    EXPECT_LE(beforeTheEnd, firstSecond);

    ASSERT_TRUE(tool.feed(pcm.substr(firstSecond), producer));
    ::close(producer);
    ASSERT_EQ(tool.wait(kTimeout), 0) << tool.getErrors();
    EXPECT_EQ(tool.getOutput(), rawShorts(readAudio(dir / "reference.wav")));
}

// --- Endings: signals and a reader that goes away -----------------------------------------------

struct EndingCase {
    const char* name;
    int signalNumber;  // 0: the reader closes the pipe instead
    int exitCode;
    bool outputToFile;
};

class DenoiseStreamEndingTest : public ::testing::TestWithParam<EndingCase> {
protected:
    TemporaryDirectory dir;
};

TEST_P(DenoiseStreamEndingTest, LeavesAValidOutputOfWhatWasProcessedAndNoTemporaryFile) {
    const EndingCase& params = GetParam();
    const Audio input = speech(48000, 1, 4.0, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    writeAudio(dir / "in.wav", input);
    const std::string stream = withUnknownLength(readBytes(dir / "in.wav"), 0xFFFFFFFFu);
    const std::size_t header = wavDataOffset(stream);
    ASSERT_EQ(::mkdir((dir / "tmp").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((dir / "out").c_str(), 0700), 0);

    ToolProcess::Pipes pipes;
    pipes.environment = {"TMPDIR=" + dir / "tmp"};
    std::vector<std::string> arguments{
        "--vad", dir / "out/vad.csv", "--manifest", dir / "run.jsonl", "-", "-"};
    if (params.outputToFile) {
        arguments.back() = dir / "out/denoised.wav";
        pipes.output = false;
        pipes.outputFile = "/dev/null";
    }
    ToolProcess tool(arguments, pipes);
    // Two seconds, then the producer goes quiet with its end still open.
    const std::size_t fed = header + 2 * 48000 * 2;
    ASSERT_TRUE(tool.feed(stream.substr(0, fed)));
    if (params.outputToFile) {
        // More than a second has been denoised once the hidden temporary file holds it.
        const auto deadline = std::chrono::steady_clock::now() + kTimeout;
        const auto written = [&]() {
            std::uintmax_t size = 0;
            for (const std::string& name : entriesOf(dir / "out")) {
                size = std::max(size, std::filesystem::file_size(dir / ("out/" + name)));
            }
            return size;
        };
        while (written() < header + 48000 * 2 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(10ms);
        }
    } else {
        ASSERT_TRUE(tool.waitForOutput(header + 48000 * 2, kTimeout)) << tool.getErrors();
    }

    if (params.signalNumber != 0) {
        tool.sendSignal(params.signalNumber);
    } else {
        tool.closeOutput();
        // The next write finds no reader.
        tool.feed(stream.substr(fed));
        tool.closeInput();
    }
    ASSERT_EQ(tool.wait(kTimeout), params.exitCode) << tool.getErrors();
    EXPECT_EQ(tool.getErrors(), "");
    EXPECT_TRUE(entriesOf(dir / "tmp").empty());
    // Cut short, so not done, though what came is finished; the status is the run's.
    expectManifestLine(dir / "run.jsonl", "failed", params.exitCode);

    if (params.signalNumber == 0) {
        // Nothing is finished when the reader is gone: no CSV, no temporary file.
        EXPECT_TRUE(entriesOf(dir / "out").empty());
        return;
    }
    std::string output;
    if (params.outputToFile) {
        EXPECT_EQ(entriesOf(dir / "out"), (std::vector<std::string>{"denoised.wav", "vad.csv"}));
        output = readBytes(dir / "out/denoised.wav");
    } else {
        EXPECT_EQ(entriesOf(dir / "out"), std::vector<std::string>{"vad.csv"});
        output = tool.getOutput();
        // The unknown-length header: valid whatever was written after it.
        ASSERT_GE(output.size(), 44u);
        EXPECT_EQ(output.compare(0, 4, "RIFF"), 0);
        EXPECT_EQ(littleEndian32(output, wavDataOffset(output) - 4), 0xFFFFFFFFu);
        EXPECT_EQ((output.size() - wavDataOffset(output)) % 2, 0u);
    }
    writeBytes(dir / "partial.wav", output);
    const Audio partial = readAudio(dir / "partial.wav");
    // Everything read before the signal, delay tail included: it is what the same input cut
    // there gives file to file.
    ASSERT_GT(partial.frames(), 48000u);
    ASSERT_LE(partial.frames(), 2u * 48000u);
    Audio cut = input;
    cut.samples.resize(partial.frames());
    writeAudio(dir / "cut.wav", cut);
    ASSERT_EQ(runTool({dir / "cut.wav", dir / "cut-denoised.wav"}).exitCode, 0);
    EXPECT_TRUE(partial.samples == readAudio(dir / "cut-denoised.wav").samples);
}

INSTANTIATE_TEST_SUITE_P(Endings, DenoiseStreamEndingTest,
                         ::testing::Values(EndingCase{"Sigint", SIGINT, 130, false},
                                           EndingCase{"Sigterm", SIGTERM, 143, false},
                                           EndingCase{"Sighup", SIGHUP, 129, false},
                                           EndingCase{"SigintIntoAFile", SIGINT, 130, true},
                                           EndingCase{"ReaderClosesThePipe", 0, 141, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Signals on file-to-file jobs --------------------------------------------------------------

struct FileSignalCase {
    const char* name;
    int signalNumber;
    int exitCode;
};

class DenoiseFileSignalTest : public ::testing::TestWithParam<FileSignalCase> {
protected:
    TemporaryDirectory dir;
};

TEST_P(DenoiseFileSignalTest, EndsWith128PlusTheSignalAndLeavesNoTemporaryFile) {
    const FileSignalCase& params = GetParam();
    // Long enough at 16 kHz (resampled twice) that the job is still running when the signal
    // comes; the content does not matter.
    Audio input;
    input.sampleRate = 16000;
    input.channels = 2;
    input.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    input.samples.resize(16000 * 2 * 240);
    std::uint32_t state = 1;
    for (float& sample : input.samples) {
        state = state * 1664525u + 1013904223u;
        sample = static_cast<float>(static_cast<std::int32_t>(state)) / 4294967296.0f;
    }
    ASSERT_EQ(::mkdir((dir / "out").c_str(), 0700), 0);
    writeAudio(dir / "in.wav", input);

    ToolProcess::Pipes pipes;
    pipes.input = false;
    pipes.output = false;
    pipes.outputFile = "/dev/null";
    ToolProcess tool({"--vad", dir / "out/vad.csv", "--manifest", dir / "run.jsonl", dir / "in.wav",
                      dir / "out/denoised.wav"},
                     pipes);
    const auto deadline = std::chrono::steady_clock::now() + kTimeout;
    while (entriesOf(dir / "out").empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(entriesOf(dir / "out").size(), 1u) << "the job never began writing";
    tool.sendSignal(params.signalNumber);
    EXPECT_EQ(tool.wait(kTimeout), params.exitCode) << tool.getErrors();
    EXPECT_TRUE(entriesOf(dir / "out").empty());
    expectManifestLine(dir / "run.jsonl", "failed", params.exitCode);
}

INSTANTIATE_TEST_SUITE_P(Signals, DenoiseFileSignalTest,
                         ::testing::Values(FileSignalCase{"Sigint", SIGINT, 130},
                                           FileSignalCase{"Sigterm", SIGTERM, 143},
                                           FileSignalCase{"Sighup", SIGHUP, 129}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sonoloom::tools::denoise::test
