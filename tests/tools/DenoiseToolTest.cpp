// End to end: the built tool on files the tests make, checked against librnnoise itself.
#include "ReferencePipeline.h"
#include "TestAudio.h"
#include "ToolRunner.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <regex>
#include <sstream>

namespace sonoloom::tools::denoise::test {
namespace {

constexpr long kMaxDelay = 4800;

class DenoiseToolTest : public ::testing::Test {
protected:
    TemporaryDirectory dir;

    // 48 kHz mono 16-bit noisy speech, with its reference output and the delay between the two.
    struct Reference {
        std::vector<std::int16_t> input;
        ReferenceOutput output;
        std::size_t delay = 0;
    };

    Reference makeReference(const std::string& path, double seconds) {
        Reference reference;
        reference.input = toShorts(noisySpeech(seconds, 48000, 7));
        writeShorts(path, 48000, reference.input);
        reference.output = runReference(reference.input, kMaxDelay / 480 + 1);
        std::vector<float> in(reference.input.begin(), reference.input.end());
        std::vector<float> out(reference.output.samples.begin(), reference.output.samples.end());
        reference.delay = static_cast<std::size_t>(bestLag(in, out, 0, kMaxDelay));
        return reference;
    }
};

TEST_F(DenoiseToolTest, MonoSixteenBitAtNodeRateMatchesDirectLibrnnoiseSampleForSample) {
    const Reference reference = makeReference(dir / "in.wav", 3.0);
    // RNNoise's own delay, measured here independently of the tool.
    RecordProperty("rnnoise_delay_samples_48k", static_cast<int>(reference.delay));
    ASSERT_GT(reference.delay, 0u);

    const ToolRun run = runTool({dir / "in.wav", dir / "out.wav"});
    ASSERT_EQ(run.exitCode, 0) << run.err;

    const std::vector<std::int16_t> output = readShorts(dir / "out.wav");
    ASSERT_EQ(output.size(), reference.input.size());
    const std::vector<std::int16_t> expected(
        reference.output.samples.begin() + static_cast<std::ptrdiff_t>(reference.delay),
        reference.output.samples.begin() +
            static_cast<std::ptrdiff_t>(reference.delay + reference.input.size()));
    std::size_t firstDifference = 0;
    while (firstDifference < output.size() &&
           output[firstDifference] == expected[firstDifference]) {
        ++firstDifference;
    }
    EXPECT_EQ(firstDifference, output.size()) << "first differing sample " << firstDifference;
}

TEST_F(DenoiseToolTest, KeepLatencyGivesTheRawDelayedStream) {
    const Reference reference = makeReference(dir / "in.wav", 2.0);
    const ToolRun run = runTool({"--keep-latency", dir / "in.wav", dir / "out.wav"});
    ASSERT_EQ(run.exitCode, 0) << run.err;

    const std::vector<std::int16_t> output = readShorts(dir / "out.wav");
    ASSERT_EQ(output.size(), reference.input.size());
    EXPECT_TRUE(std::equal(output.begin(), output.end(), reference.output.samples.begin()));
}

TEST_F(DenoiseToolTest, VadCsvHoldsRnnoiseProbabilityOfEveryInputBlock) {
    const std::vector<std::int16_t> input = toShorts(noisySpeech(3.0, 48000, 8, false));
    writeShorts(dir / "in.wav", 48000, input);
    const ReferenceOutput reference = runReference(input, 0);
    const ToolRun run = runTool({"--vad", dir / "vad.csv", dir / "in.wav", dir / "out.wav"});
    ASSERT_EQ(run.exitCode, 0) << run.err;

    std::istringstream csv(readBytes(dir / "vad.csv"));
    std::string line;
    ASSERT_TRUE(std::getline(csv, line));
    EXPECT_EQ(line, "time_s,vad,input_db,output_db");
    const std::size_t blocks = (input.size() + 479) / 480;
    std::size_t row = 0;
    double speech = 0.0;
    double noise = 0.0;
    for (; std::getline(csv, line); ++row) {
        double time = -1.0;
        double probability = -1.0;
        ASSERT_EQ(std::sscanf(line.c_str(), "%lf,%lf", &time, &probability), 2) << line;
        ASSERT_LT(row, blocks);
        EXPECT_NEAR(time, 0.01 * static_cast<double>(row), 1e-9);
        EXPECT_NEAR(probability, reference.vad[row], 0.00005) << "block " << row;
        (row < 100 ? noise : speech) += probability;
    }
    EXPECT_EQ(row, blocks);
    // The first second is noise only; the rest is speech.
    EXPECT_GT(speech / static_cast<double>(blocks - 100), noise / 100.0 + 0.2);
}

TEST_F(DenoiseToolTest, StereoFloatAt44100ComesBackInKindAlignedAndChannelsApart) {
    // Left: noisy speech. Right: silence, which must stay silence.
    const std::vector<float> left = noisySpeech(2.5, 44100, 11);
    Audio input;
    input.sampleRate = 44100;
    input.channels = 2;
    input.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    for (float sample : left) {
        input.samples.push_back(sample);
        input.samples.push_back(0.0f);
    }
    writeAudio(dir / "in.wav", input);

    ASSERT_EQ(runTool({dir / "in.wav", dir / "out.wav"}).exitCode, 0);
    ASSERT_EQ(runTool({"--keep-latency", dir / "in.wav", dir / "raw.wav"}).exitCode, 0);

    const Audio output = readAudio(dir / "out.wav");
    EXPECT_EQ(output.sampleRate, 44100);
    EXPECT_EQ(output.channels, 2);
    EXPECT_EQ(output.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    EXPECT_EQ(output.frames(), input.frames());

    const std::vector<float> outputLeft = output.channel(0);
    const std::vector<float> outputRight = output.channel(1);
    EXPECT_GT(*std::max_element(outputLeft.begin(), outputLeft.end()), 0.05f);
    for (float sample : outputRight) {
        ASSERT_EQ(sample, 0.0f);
    }
    // Latency compensated after resampling: lined up with the input to the sample.
    EXPECT_EQ(bestLag(left, outputLeft, -kMaxDelay, kMaxDelay), 0);

    // The raw stream lags by the node's delay, scaled to this rate.
    const std::vector<float> rawLeft = readAudio(dir / "raw.wav").channel(0);
    const long rawLag = bestLag(left, rawLeft, 0, kMaxDelay);
    RecordProperty("delay_samples_44100_raw_stream", static_cast<int>(rawLag));
    const Reference reference = makeReference(dir / "probe.wav", 2.0);
    EXPECT_NEAR(static_cast<double>(rawLag),
                static_cast<double>(reference.delay) * 44100.0 / 48000.0, 1.0);
}

struct BypassCase {
    int sampleRate;
    int format;
};

class BypassTest : public DenoiseToolTest, public ::testing::WithParamInterface<BypassCase> {};

TEST_P(BypassTest, OutputEqualsInputAndAnImpulseStaysPut) {
    const BypassCase& params = GetParam();
    Audio input;
    input.sampleRate = params.sampleRate;
    input.channels = 1;
    input.format = SF_FORMAT_WAV | params.format;
    input.samples = noisySpeech(1.5, params.sampleRate, 3, false);
    const std::size_t impulseAt = input.samples.size() / 3 + 17;
    input.samples[impulseAt] = 0.99f;
    writeAudio(dir / "in.wav", input);
    const Audio written = readAudio(dir / "in.wav");

    const ToolRun run = runTool({"--bypass", dir / "in.wav", dir / "out.wav"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Audio output = readAudio(dir / "out.wav");
    ASSERT_EQ(output.frames(), written.frames());
    EXPECT_EQ(output.format, written.format);

    const auto peak = [](const std::vector<float>& samples) {
        return static_cast<std::size_t>(
            std::max_element(samples.begin(), samples.end(),
                             [](float a, float b) { return std::fabs(a) < std::fabs(b); }) -
            samples.begin());
    };
    EXPECT_EQ(peak(output.samples), impulseAt);
    if (params.sampleRate == 48000) {
        // No resampling: a plain copy, bit for bit.
        EXPECT_EQ(output.samples, written.samples);
    } else {
        // Through libsoxr and back: the same signal, band-limited.
        double error = 0.0;
        double energy = 0.0;
        for (std::size_t i = 0; i < written.samples.size(); ++i) {
            error += std::pow(output.samples[i] - written.samples[i], 2.0);
            energy += std::pow(written.samples[i], 2.0);
        }
        EXPECT_LT(error / energy, 0.05);
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, BypassTest,
                         ::testing::Values(BypassCase{48000, SF_FORMAT_PCM_16},
                                           BypassCase{48000, SF_FORMAT_FLOAT},
                                           BypassCase{44100, SF_FORMAT_PCM_24},
                                           BypassCase{16000, SF_FORMAT_PCM_16}),
                         [](const auto& info) {
                             return std::to_string(info.param.sampleRate) +
                                    (info.param.format == SF_FORMAT_FLOAT ? "Float" : "Pcm");
                         });

TEST_F(DenoiseToolTest, StandardInputAndOutputCarryWavAndRawPcm) {
    const std::vector<std::int16_t> samples = toShorts(noisySpeech(1.5, 16000, 5));
    writeShorts(dir / "in.wav", 16000, samples);
    std::string rawBytes(reinterpret_cast<const char*>(samples.data()), samples.size() * 2);
    writeBytes(dir / "in.raw", rawBytes);
    ASSERT_EQ(runTool({dir / "in.wav", dir / "file.wav"}).exitCode, 0);

    ToolInvocation wav;
    wav.arguments = {"-", "-"};
    wav.standardInput = dir / "in.wav";
    const ToolRun wavRun = runTool(wav);
    ASSERT_EQ(wavRun.exitCode, 0) << wavRun.err;
    EXPECT_EQ(wavRun.out, readBytes(dir / "file.wav"));
    // The summary goes to standard error when standard output carries audio.
    EXPECT_NE(wavRun.err.find("standard input -> standard output"), std::string::npos);

    ToolInvocation raw;
    raw.arguments = {"--raw", "16000:1:s16", "-", "-"};
    raw.standardInput = dir / "in.raw";
    const ToolRun rawRun = runTool(raw);
    ASSERT_EQ(rawRun.exitCode, 0) << rawRun.err;
    const std::vector<std::int16_t> fromFile = readShorts(dir / "file.wav");
    ASSERT_EQ(rawRun.out.size(), fromFile.size() * 2);
    EXPECT_EQ(std::memcmp(rawRun.out.data(), fromFile.data(), rawRun.out.size()), 0);
}

TEST_F(DenoiseToolTest, OutputFormatOptionsOverrideTheInputsContainerAndSampleFormat) {
    writeShorts(dir / "talk.wav", 48000, toShorts(noisySpeech(1.2, 48000, 6)));
    ASSERT_EQ(::mkdir((dir / "out").c_str(), 0755), 0);

    ASSERT_EQ(runTool({"--container", "flac", "--sample-format", "s24", "-o", dir / "out",
                       dir / "talk.wav"})
                  .exitCode,
              0);
    // Named after the input, with the container's extension.
    const Audio flac = readAudio(dir / "out/talk.flac");
    EXPECT_EQ(flac.format, SF_FORMAT_FLAC | SF_FORMAT_PCM_24);
    EXPECT_EQ(flac.frames(), readShorts(dir / "talk.wav").size());

    ASSERT_EQ(runTool({"--sample-format", "f32", dir / "talk.wav", dir / "float.wav"}).exitCode, 0);
    EXPECT_EQ(readAudio(dir / "float.wav").format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
}

TEST_F(DenoiseToolTest, SeveralInputsRunInParallelIntoADirectory) {
    writeShorts(dir / "a.wav", 48000, toShorts(noisySpeech(1.5, 48000, 1)));
    Audio flac;
    flac.sampleRate = 16000;
    flac.channels = 2;
    flac.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    flac.samples = noisySpeech(2.0, 32000, 2);  // read as 16 kHz stereo: two different talkers
    writeAudio(dir / "b.flac", flac);
    ASSERT_EQ(::mkdir((dir / "out").c_str(), 0755), 0);

    const ToolRun run =
        runTool({"-j", "2", "-o", dir / "out", dir / "a.wav", dir / "missing.wav", dir / "b.flac"});
    // The missing file fails alone; the others are done anyway.
    EXPECT_EQ(run.exitCode, 3);
    ASSERT_EQ(run.errLines().size(), 1u) << run.err;
    EXPECT_NE(run.err.find("missing.wav: no such file"), std::string::npos);
    EXPECT_EQ(readShorts(dir / "out/a.wav").size(), readShorts(dir / "a.wav").size());
    const Audio b = readAudio(dir / "out/b.flac");
    EXPECT_EQ(b.format, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    EXPECT_EQ(b.sampleRate, 16000);
    EXPECT_EQ(b.channels, 2);
    EXPECT_EQ(b.frames(), flac.frames());
    // One summary line per finished file, in input order.
    const std::regex summary(
        R"(.*a\.wav -> .*a\.wav: 1\.50 s of audio, [0-9.]+x real time, voice activity [0-9]+%, level [-+][0-9.]+ dB(, [^\n]*)?\n)"
        R"(.*b\.flac -> .*b\.flac: 2\.00 s of audio, .*\n)");
    EXPECT_TRUE(std::regex_match(run.out, summary)) << run.out;
}

TEST_F(DenoiseToolTest, QuietAndNonTerminalRunsPrintNothingButTheirResult) {
    writeShorts(dir / "in.wav", 48000, toShorts(noisySpeech(1.2, 48000, 4)));
    const ToolRun normal = runTool({dir / "in.wav", dir / "out.wav"});
    ASSERT_EQ(normal.exitCode, 0);
    // Standard error is a file here, not a terminal: no progress bar.
    EXPECT_EQ(normal.err, "");
    EXPECT_EQ(std::count(normal.out.begin(), normal.out.end(), '\n'), 1);

    const ToolRun quiet = runTool({"--quiet", dir / "in.wav", dir / "quiet.wav"});
    ASSERT_EQ(quiet.exitCode, 0);
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(readBytes(dir / "quiet.wav"), readBytes(dir / "out.wav"));
}

TEST_F(DenoiseToolTest, NoArgumentsDenoisesTheBuiltInExampleTheSameWayEveryTime) {
    ToolInvocation invocation;
    invocation.workingDirectory = dir.path();
    const ToolRun first = runTool(invocation);
    ASSERT_EQ(first.exitCode, 0) << first.err;
    const std::string noisy = dir / "sonoloom-denoise-demo/noisy.wav";
    const std::string denoised = dir / "sonoloom-denoise-demo/denoised.wav";
    EXPECT_NE(first.out.find(noisy), std::string::npos) << first.out;
    EXPECT_NE(first.out.find(denoised), std::string::npos) << first.out;
    EXPECT_NE(first.out.find("espeak-ng speech"), std::string::npos) << first.out;

    const Audio clip = readAudio(noisy);
    const Audio result = readAudio(denoised);
    EXPECT_EQ(clip.sampleRate, 48000);
    EXPECT_EQ(clip.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    EXPECT_EQ(result.frames(), clip.frames());
    // The lead-in is noise only; denoised it is much quieter.
    const auto energy = [](const std::vector<float>& samples) {
        double sum = 0.0;
        for (std::size_t i = 0; i < 24000; ++i) {
            sum += static_cast<double>(samples[i]) * samples[i];
        }
        return sum;
    };
    EXPECT_LT(energy(result.samples), 0.01 * energy(clip.samples));

    const std::string clipBytes = readBytes(noisy);
    ASSERT_EQ(runTool(invocation).exitCode, 0);
    EXPECT_EQ(readBytes(noisy), clipBytes);
    // Only the two files: no temporary file of espeak-ng or of the writer is left behind.
    const std::filesystem::directory_iterator entries(dir / "sonoloom-denoise-demo");
    EXPECT_EQ(std::distance(begin(entries), end(entries)), 2);
}

TEST_F(DenoiseToolTest, WithoutEspeakTheExampleFallsBackToSyntheticSpeechAndSaysSo) {
    ToolInvocation invocation;
    invocation.workingDirectory = dir.path();
    invocation.environment = {"PATH=" + dir.path()};
    const ToolRun run = runTool(invocation);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("espeak-ng is not installed"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("synthetic speech"), std::string::npos) << run.out;
    EXPECT_GT(readAudio(dir / "sonoloom-denoise-demo/denoised.wav").frames(), 48000u);
}

}  // namespace
}  // namespace sonoloom::tools::denoise::test
