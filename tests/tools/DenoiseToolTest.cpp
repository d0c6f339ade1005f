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
#include <string>
#include <utility>
#include <vector>

namespace sonoloom::tools::denoise::test {
namespace {

// Largest lag, in samples, that any alignment search here tries; at 48 kHz that is 0.1 s.
constexpr long kMaxDelay = 4800;

class DenoiseToolTest : public ::testing::Test {
protected:
    // A fresh temporary folder for each test, holding every input and output it writes.
    TemporaryDirectory dir;

    // 48 kHz mono 16-bit noisy speech, with its reference output and the delay between the two.
    struct Reference {
        // The samples written to the input file.
        std::vector<std::int16_t> input;
        // What librnnoise itself makes of input, from runReference.
        ReferenceOutput output;
        // Lag in samples, within 0 to kMaxDelay, at which the reference output best matches the
        // input.
        std::size_t delay = 0;
    };

    // Writes noisy speech made with seed 7 to path as 48 kHz 16-bit mono, then runs the same
    // samples through the reference pipeline. kMaxDelay / 480 + 1 is 11 by integer division. The
    // first test slices the reference output up to delay plus the input's length, so it must reach
    // up to kMaxDelay samples past the input.
    Reference makeReference(const std::string& path, double seconds) {
        Reference reference;
        reference.input = toShorts(noisySpeech(seconds, 48000, 7));
        writeShorts(path, 48000, reference.input);
        reference.output = runReference(reference.input, kMaxDelay / 480 + 1);
        std::vector<float> in(reference.input.begin(), reference.input.end());
        std::vector<float> out(reference.output.samples.begin(), reference.output.samples.end());
        // The samples are compared as floats kept in their 16-bit scale; only forward lags are
        // searched.
        reference.delay = static_cast<std::size_t>(bestLag(in, out, 0, kMaxDelay));
        return reference;
    }
};

TEST_F(DenoiseToolTest, MonoSixteenBitAtNodeRateMatchesDirectLibrnnoiseSampleForSample) {
    const Reference reference = makeReference(dir / "in.wav", 3.0);
    // RNNoise's own delay, measured here independently of the tool.
    RecordProperty("rnnoise_delay_samples_48k", static_cast<int>(reference.delay));
    // A zero delay would make this test the same as the keep-latency one, so a measurable delay is
    // required first.
    ASSERT_GT(reference.delay, 0u);

    const ToolRun run = runTool({dir / "in.wav", dir / "out.wav"});
    ASSERT_EQ(run.exitCode, 0) << run.err;

    const std::vector<std::int16_t> output = readShorts(dir / "out.wav");
    // Compensation trims the delay at the start and keeps the length: exactly as many samples as
    // the input.
    ASSERT_EQ(output.size(), reference.input.size());
    // The reference shifted by the delay. With a delay of 480 and 144000 input samples, that is
    // reference samples 480 to 144479.
    const std::vector<std::int16_t> expected(
        reference.output.samples.begin() + static_cast<std::ptrdiff_t>(reference.delay),
        reference.output.samples.begin() +
            static_cast<std::ptrdiff_t>(reference.delay + reference.input.size()));
    // Finding the first mismatch by hand reports one index instead of printing two vectors of
    // 144000 samples.
    std::size_t firstDifference = 0;
    while (firstDifference < output.size() &&
           output[firstDifference] == expected[firstDifference]) {
        ++firstDifference;
    }
    EXPECT_EQ(firstDifference, output.size()) << "first differing sample " << firstDifference;
}

// Without compensation the tool's output is the reference stream from its first sample, cut to the
// input's length.
TEST_F(DenoiseToolTest, KeepLatencyGivesTheRawDelayedStream) {
    const Reference reference = makeReference(dir / "in.wav", 2.0);
    const ToolRun run = runTool({"--keep-latency", dir / "in.wav", dir / "out.wav"});
    ASSERT_EQ(run.exitCode, 0) << run.err;

    const std::vector<std::int16_t> output = readShorts(dir / "out.wav");
    ASSERT_EQ(output.size(), reference.input.size());
    // std::equal reads only output.size() reference samples, so the reference may run longer.
    EXPECT_TRUE(std::equal(output.begin(), output.end(), reference.output.samples.begin()));
}

TEST_F(DenoiseToolTest, VadCsvHoldsRnnoiseProbabilityOfEveryInputBlock) {
    const std::vector<std::int16_t> input = toShorts(noisySpeech(3.0, 48000, 8, false));
    writeShorts(dir / "in.wav", 48000, input);
    const ReferenceOutput reference = runReference(input, 0);
    const ToolRun run = runTool({"--vad", dir / "vad.csv", dir / "in.wav", dir / "out.wav"});
    ASSERT_EQ(run.exitCode, 0) << run.err;

    // One row per 480-sample block, a partial last block included; time is the block index times
    // 0.01 s (480 / 48000).
    std::istringstream csv(readBytes(dir / "vad.csv"));
    std::string line;
    ASSERT_TRUE(std::getline(csv, line));
    EXPECT_EQ(line, "time_s,vad,input_db,output_db");
    // Rounds up: 3.0 s is 144000 samples and 300 blocks, and 144001 samples would give 301.
    const std::size_t blocks = (input.size() + 479) / 480;
    std::size_t row = 0;
    double speech = 0.0;
    double noise = 0.0;
    for (; std::getline(csv, line); ++row) {
        double time = -1.0;
        double probability = -1.0;
        // sscanf reads time and vad and ignores the two level columns.
        ASSERT_EQ(std::sscanf(line.c_str(), "%lf,%lf", &time, &probability), 2) << line;
        // Checked before indexing reference.vad, so an extra row fails instead of reading past the
        // end.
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
    // Interleaved frames: each left sample is followed by a zero.
    for (float sample : left) {
        input.samples.push_back(sample);
        input.samples.push_back(0.0f);
    }
    writeAudio(dir / "in.wav", input);

    // Two runs on the same file, one compensated and one with --keep-latency, for the two
    // alignment checks below.
    ASSERT_EQ(runTool({dir / "in.wav", dir / "out.wav"}).exitCode, 0);
    ASSERT_EQ(runTool({"--keep-latency", dir / "in.wav", dir / "raw.wav"}).exitCode, 0);

    const Audio output = readAudio(dir / "out.wav");
    EXPECT_EQ(output.sampleRate, 44100);
    EXPECT_EQ(output.channels, 2);
    // Format, rate, channel count and length come back as they went in.
    EXPECT_EQ(output.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    EXPECT_EQ(output.frames(), input.frames());

    const std::vector<float> outputLeft = output.channel(0);
    const std::vector<float> outputRight = output.channel(1);
    // The left channel keeps signal; a tool that zeroed everything would still pass the checks on
    // the right.
    EXPECT_GT(*std::max_element(outputLeft.begin(), outputLeft.end()), 0.05f);
    // Channels are denoised apart, so not one sample may leak into the silent right.
    for (float sample : outputRight) {
        ASSERT_EQ(sample, 0.0f);
    }
    // Latency compensated after resampling: lined up with the input to the sample.
    EXPECT_EQ(bestLag(left, outputLeft, -kMaxDelay, kMaxDelay), 0);

    // The raw stream lags by the node's delay, scaled to this rate.
    const std::vector<float> rawLeft = readAudio(dir / "raw.wav").channel(0);
    // The raw stream's lag is searched forward only, as the delay can only hold it back.
    const long rawLag = bestLag(left, rawLeft, 0, kMaxDelay);
    RecordProperty("delay_samples_44100_raw_stream", static_cast<int>(rawLag));
    // A separate 48 kHz reference measures RNNoise's delay at its own rate.
    const Reference reference = makeReference(dir / "probe.wav", 2.0);
    // The expected lag is that delay scaled to 44.1 kHz, within one sample: a 480-sample delay
    // gives 441.
    EXPECT_NEAR(static_cast<double>(rawLag),
                static_cast<double>(reference.delay) * 44100.0 / 48000.0, 1.0);
}

TEST_F(DenoiseToolTest, ChannelsAndFilesOnTwoThreadsWriteTheSameBytesAsOnOne) {
    // -j 2 runs a lone file's channels side by side, and shares the two threads between files and
    // channels when there are several; neither may change a single output byte.
    struct FileCase {
        const char* name;
        int sampleRate;
        int channels;
    };
    // Stereo, four channels at 44.1 kHz, and mono, so channel splitting, resampling and the
    // single-channel path all meet two threads.
    const FileCase files[] = {
        {"stereo.wav", 48000, 2}, {"quad44k.wav", 44100, 4}, {"mono.wav", 48000, 1}};
    std::vector<std::string> inputs;
    for (const FileCase& file : files) {
        Audio audio;
        audio.sampleRate = file.sampleRate;
        audio.channels = file.channels;
        audio.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        std::vector<std::vector<float>> channels;
        for (int c = 0; c < file.channels; ++c) {
            // Seed 30 plus the channel index makes each channel a different signal, so a swapped
            // or mixed channel shows.
            channels.push_back(
                noisySpeech(2.0, file.sampleRate, 30 + static_cast<std::uint32_t>(c), false));
        }
        // Interleaves frame by frame: frame i of every channel, then frame i+1.
        for (std::size_t i = 0; i < channels[0].size(); ++i) {
            for (const auto& channel : channels) {
                audio.samples.push_back(channel[i]);
            }
        }
        writeAudio(dir / file.name, audio);
        inputs.push_back(dir / file.name);
    }

    std::vector<std::string> alone;
    for (const FileCase& file : files) {
        const std::string input = dir / file.name;
        // -y because every file reuses the same two output names.
        ASSERT_EQ(runTool({"-y", "-j", "1", input, dir / "one-thread.wav"}).exitCode, 0)
            << file.name;
        ASSERT_EQ(runTool({"-y", "-j", "2", input, dir / "two-threads.wav"}).exitCode, 0)
            << file.name;
        alone.push_back(readBytes(dir / "one-thread.wav"));
        // Rules out a header-only or truncated output before comparing, so two empty files cannot
        // pass as equal.
        EXPECT_GT(alone.back().size(), 44u * 1000) << file.name;
        EXPECT_TRUE(alone.back() == readBytes(dir / "two-threads.wav")) << file.name;
    }

    for (const char* jobs : {"1", "2"}) {
        // The inputs follow the output folder, which is made just before the run.
        std::vector<std::string> arguments{"-j", jobs, "-o", dir / ("batch-j" + std::string(jobs))};
        ::mkdir(arguments.back().c_str(), 0777);
        arguments.insert(arguments.end(), inputs.begin(), inputs.end());
        ASSERT_EQ(runTool(arguments).exitCode, 0) << "-j " << jobs;
    }
    // In a batch, on either number of threads, each file comes out as it does alone.
    for (std::size_t i = 0; i < alone.size(); ++i) {
        for (const char* batch : {"batch-j1/", "batch-j2/"}) {
            // In a batch each output keeps its input's name.
            EXPECT_TRUE(readBytes(dir / (batch + std::string(files[i].name))) == alone[i])
                << batch << files[i].name;
        }
    }
}

// One bypass case: the rate and the sample subformat of the WAV input.
struct BypassCase {
    int sampleRate;
    int format;
};

// Parameterised on BypassCase; deriving from DenoiseToolTest gives each case its own temporary
// folder.
class BypassTest : public DenoiseToolTest, public ::testing::WithParamInterface<BypassCase> {};

TEST_P(BypassTest, OutputEqualsInputAndAnImpulseStaysPut) {
    const BypassCase& params = GetParam();
    Audio input;
    input.sampleRate = params.sampleRate;
    input.channels = 1;
    input.format = SF_FORMAT_WAV | params.format;
    input.samples = noisySpeech(1.5, params.sampleRate, 3, false);
    // At 48 kHz, 1.5 s is 72000 samples, so the impulse sits at 24017.
    const std::size_t impulseAt = input.samples.size() / 3 + 17;
    // The checks take the loudest sample as the impulse, so its index in the output shows whether
    // the bypassed signal moved.
    input.samples[impulseAt] = 0.99f;
    writeAudio(dir / "in.wav", input);
    // Compared with what the file holds after quantisation, not with the floats that went in.
    const Audio written = readAudio(dir / "in.wav");

    const ToolRun run = runTool({"--bypass", dir / "in.wav", dir / "out.wav"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Audio output = readAudio(dir / "out.wav");
    ASSERT_EQ(output.frames(), written.frames());
    EXPECT_EQ(output.format, written.format);

    // Index of the sample with the largest magnitude; on a tie max_element gives the first.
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
        // Relative error: the error's energy over the signal's energy must stay below 5%.
        EXPECT_LT(error / energy, 0.05);
    }
}

// Names are the rate plus Float or Pcm; the 24-bit case is 44100Pcm, and each rate appears with
// one name, so none clash.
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
    // 16 kHz mono for 1.5 s is 24000 samples; the raw bytes are those samples in host order, two
    // bytes each.
    const std::vector<std::int16_t> samples = toShorts(noisySpeech(1.5, 16000, 5));
    writeShorts(dir / "in.wav", 16000, samples);
    std::string rawBytes(reinterpret_cast<const char*>(samples.data()), samples.size() * 2);
    writeBytes(dir / "in.raw", rawBytes);
    // file.wav, made from plain file paths, is the yardstick for both pipe runs.
    ASSERT_EQ(runTool({dir / "in.wav", dir / "file.wav"}).exitCode, 0);

    ToolInvocation wav;
    wav.arguments = {"-", "-"};
    // standardInput names a file whose bytes are piped in.
    wav.standardInput = dir / "in.wav";
    const ToolRun wavRun = runTool(wav);
    ASSERT_EQ(wavRun.exitCode, 0) << wavRun.err;
    // Audio on standard output must be the same bytes as the file written by path.
    EXPECT_EQ(wavRun.out, readBytes(dir / "file.wav"));
    // The summary goes to standard error when standard output carries audio.
    EXPECT_NE(wavRun.err.find("standard input -> standard output"), std::string::npos);

    ToolInvocation raw;
    // --raw gives the rate, channels and sample format of the raw input; with "-" as output the
    // tool writes raw samples too, as the size check shows.
    raw.arguments = {"--raw", "16000:1:s16", "-", "-"};
    raw.standardInput = dir / "in.raw";
    const ToolRun rawRun = runTool(raw);
    ASSERT_EQ(rawRun.exitCode, 0) << rawRun.err;
    const std::vector<std::int16_t> fromFile = readShorts(dir / "file.wav");
    // Two bytes per sample and as many samples as the WAV holds.
    ASSERT_EQ(rawRun.out.size(), fromFile.size() * 2);
    // memcmp compares in host order, matching how rawBytes was made.
    EXPECT_EQ(std::memcmp(rawRun.out.data(), fromFile.data(), rawRun.out.size()), 0);
}

TEST_F(DenoiseToolTest, OutputFormatOptionsOverrideTheInputsContainerAndSampleFormat) {
    writeShorts(dir / "talk.wav", 48000, toShorts(noisySpeech(1.2, 48000, 6)));
    ASSERT_EQ(::mkdir((dir / "out").c_str(), 0755), 0);

    // With -o naming a folder, the output name comes from the input and both override options
    // apply.
    ASSERT_EQ(runTool({"--container", "flac", "--sample-format", "s24", "-o", dir / "out",
                       dir / "talk.wav"})
                  .exitCode,
              0);
    // Named after the input, with the container's extension.
    const Audio flac = readAudio(dir / "out/talk.flac");
    EXPECT_EQ(flac.format, SF_FORMAT_FLAC | SF_FORMAT_PCM_24);
    // The same number of frames as the input, through the change of container.
    EXPECT_EQ(flac.frames(), readShorts(dir / "talk.wav").size());

    // A single output path with only --sample-format: the WAV container comes from the name and
    // only the sample format changes.
    ASSERT_EQ(runTool({"--sample-format", "f32", dir / "talk.wav", dir / "float.wav"}).exitCode, 0);
    EXPECT_EQ(readAudio(dir / "float.wav").format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
}

TEST_F(DenoiseToolTest, SeveralInputsRunInParallelIntoADirectory) {
    writeShorts(dir / "a.wav", 48000, toShorts(noisySpeech(1.5, 48000, 1)));
    // Read as 16 kHz stereo: two different talkers.
    const Audio flac{16000, 2, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, noisySpeech(2.0, 32000, 2)};
    writeAudio(dir / "b.flac", flac);
    ASSERT_EQ(::mkdir((dir / "out").c_str(), 0755), 0);

    const ToolRun run =
        runTool({"-j", "2", "-o", dir / "out", dir / "a.wav", dir / "missing.wav", dir / "b.flac"});
    // The missing file fails alone; the others are done anyway.
    EXPECT_EQ(run.exitCode, 3);
    // Exactly one line on standard error, the missing file's.
    ASSERT_EQ(run.errLines().size(), 1u) << run.err;
    EXPECT_NE(run.err.find("missing.wav: no such file"), std::string::npos);
    EXPECT_EQ(readShorts(dir / "out/a.wav").size(), readShorts(dir / "a.wav").size());
    const Audio b = readAudio(dir / "out/b.flac");
    EXPECT_EQ(b.format, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    EXPECT_EQ(b.sampleRate, 16000);
    EXPECT_EQ(b.channels, 2);
    EXPECT_EQ(b.frames(), flac.frames());
    // One summary line per finished file, in input order, and the closing count.
    const std::regex summary(
        R"(.*a\.wav -> .*a\.wav: 1\.50 s of audio, [0-9.]+x real time, voice activity [0-9]+%, level [-+][0-9.]+ dB(, [^\n]*)?\n)"
        R"(.*b\.flac -> .*b\.flac: 2\.00 s of audio, .*\n)"
        R"(3 inputs: 2 done, 0 skipped, 1 failed \(exit status 3\)\n)");
    EXPECT_TRUE(std::regex_match(run.out, summary)) << run.out;
}

TEST_F(DenoiseToolTest, QuietAndNonTerminalRunsPrintNothingButTheirResult) {
    writeShorts(dir / "in.wav", 48000, toShorts(noisySpeech(1.2, 48000, 4)));
    const ToolRun normal = runTool({dir / "in.wav", dir / "out.wav"});
    ASSERT_EQ(normal.exitCode, 0);
    // Standard error is a file here, not a terminal: no progress bar.
    EXPECT_EQ(normal.err, "");
    // One line: the file's summary.
    EXPECT_EQ(std::count(normal.out.begin(), normal.out.end(), '\n'), 1);

    const ToolRun quiet = runTool({"--quiet", dir / "in.wav", dir / "quiet.wav"});
    ASSERT_EQ(quiet.exitCode, 0);
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(quiet.err, "");
    // --quiet changes only what is printed, not the audio.
    EXPECT_EQ(readBytes(dir / "quiet.wav"), readBytes(dir / "out.wav"));
}

TEST_F(DenoiseToolTest, NoArgumentsDenoisesTheBuiltInExampleTheSameWayEveryTime) {
    // Without arguments the tool writes a demo clip and its denoised copy into
    // sonoloom-denoise-demo under the working directory, and names both on standard output.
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
    // A second run in the same folder must leave the clip's bytes as they were.
    ASSERT_EQ(runTool(invocation).exitCode, 0);
    EXPECT_EQ(readBytes(noisy), clipBytes);
    // Only the two files: no temporary file of espeak-ng or of the writer is left behind.
    const std::filesystem::directory_iterator entries(dir / "sonoloom-denoise-demo");
    EXPECT_EQ(std::distance(begin(entries), end(entries)), 2);
}

TEST_F(DenoiseToolTest, WithoutEspeakTheExampleFallsBackToSyntheticSpeechAndSaysSo) {
    ToolInvocation invocation;
    invocation.workingDirectory = dir.path();
    // PATH holds only the empty temporary folder, so espeak-ng cannot be found.
    invocation.environment = {"PATH=" + dir.path()};
    const ToolRun run = runTool(invocation);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("espeak-ng is not installed"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("synthetic speech"), std::string::npos) << run.out;
    // The fallback clip still has real length: more than 48000 frames.
    EXPECT_GT(readAudio(dir / "sonoloom-denoise-demo/denoised.wav").frames(), 48000u);
}

// The files a user already has are theirs: refused by default, replaced with -y, kept with -n.
struct ExistingOutputCase {
    const char* name;
    std::vector<std::string> flags;
    int exitCode;
    bool replaced;
    const char* says;  // on standard error when refused, else on standard output
};

class ExistingOutputTest : public DenoiseToolTest,
                           public ::testing::WithParamInterface<ExistingOutputCase> {};

TEST_P(ExistingOutputTest, IsReplacedOnlyWhenTheUserSaysSo) {
    const ExistingOutputCase& params = GetParam();
    // A file the user wrote stands at out.wav; each case says whether the tool may replace it.
    writeShorts(dir / "in.wav", 48000, toShorts(noisySpeech(1.2, 48000, 12)));
    writeBytes(dir / "out.wav", "the user's own file");
    std::vector<std::string> arguments = params.flags;
    arguments.push_back(dir / "in.wav");
    arguments.push_back(dir / "out.wav");

    const ToolRun run = runTool(arguments);
    EXPECT_EQ(run.exitCode, params.exitCode) << run.err;
    if (params.replaced) {
        // Replaced means a real output as long as the input.
        EXPECT_EQ(readAudio(dir / "out.wav").frames(), readShorts(dir / "in.wav").size());
    } else {
        EXPECT_EQ(readBytes(dir / "out.wav"), "the user's own file");
    }
    // A refusal reports on standard error; a run that exits 0 reports on standard output.
    const std::string& text = params.exitCode == 0 ? run.out : run.err;
    EXPECT_NE(text.find(params.says), std::string::npos) << text;
    // Nothing else in the directory: no temporary file either.
    const std::filesystem::directory_iterator entries(dir.path());
    // Only in.wav and out.wav are left.
    EXPECT_EQ(std::distance(begin(entries), end(entries)), 2);
}

// Refusal exits 10. -y and --overwrite behave alike, as do -n and --skip-existing, and each case's
// name field becomes its test name.
INSTANTIATE_TEST_SUITE_P(
    Policies, ExistingOutputTest,
    ::testing::Values(
        ExistingOutputCase{"RefusedWithoutAWord",
                           {},
                           10,
                           false,
                           "out.wav: output exists; -y/--overwrite replaces it, "
                           "-n/--skip-existing skips it"},
        ExistingOutputCase{"ReplacedWithY", {"-y"}, 0, true, "in.wav -> "},
        ExistingOutputCase{"ReplacedWithOverwrite", {"--overwrite"}, 0, true, "in.wav -> "},
        ExistingOutputCase{"SkippedWithN", {"-n"}, 0, false, "out.wav: skipped, it exists (-n)"},
        ExistingOutputCase{
            "SkippedWithSkipExisting", {"--skip-existing"}, 0, false, "skipped, it exists"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DenoiseToolTest, ABatchClosesWithItsCountsAndSkipsOnlyWhatExists) {
    writeShorts(dir / "a.wav", 48000, toShorts(noisySpeech(1.2, 48000, 13)));
    writeShorts(dir / "b.wav", 48000, toShorts(noisySpeech(1.2, 48000, 14)));
    // -o DIR is made when missing, parents included.
    ASSERT_EQ(runTool({"-q", "-o", dir / "out/new", dir / "a.wav"}).exitCode, 0);
    const std::string first = readBytes(dir / "out/new/a.wav");
    // Replaced by text, so a rewrite would show.
    writeBytes(dir / "out/new/a.wav", "kept");

    // A .wav name with no audio fails with status 4.
    writeBytes(dir / "words.wav", "not audio");

    // Missing (3) before not audio (4): the worst, not the first, is the status.
    const ToolRun run = runTool({"-n", "-o", dir / "out/new", dir / "a.wav", dir / "missing.wav",
                                 dir / "b.wav", dir / "words.wav"});
    EXPECT_EQ(run.exitCode, 4);
    EXPECT_EQ(readBytes(dir / "out/new/a.wav"), "kept");
    EXPECT_EQ(readAudio(dir / "out/new/b.wav").frames(), readShorts(dir / "b.wav").size());
    // Only done and skipped files get a line; the two failed ones are counted in the closing line.
    const std::regex expected(R"(.*a\.wav -> .*a\.wav: skipped, it exists \(-n\)\n)"
                              R"(.*b\.wav -> .*b\.wav: 1\.20 s of audio, .*\n)"
                              R"(4 inputs: 1 done, 1 skipped, 2 failed \(exit status 4\)\n)");
    EXPECT_TRUE(std::regex_match(run.out, expected)) << run.out;
    // The first run did write something, so "kept" really replaced an output.
    EXPECT_FALSE(first.empty());
}

TEST_F(DenoiseToolTest, StandardInputIntoADirectoryIsNamedInFullBeforeDuplicatesAreChecked) {
    writeShorts(dir / "stdin.wav", 48000, toShorts(noisySpeech(1.2, 48000, 15)));
    const Audio flac{16000, 1, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, noisySpeech(1.5, 16000, 16)};
    writeAudio(dir / "other.flac", flac);

    ToolInvocation clash;
    // "-" into a folder is named stdin.wav, the same output as the real stdin.wav.
    clash.arguments = {"-o", dir / "out", "-", dir / "stdin.wav"};
    clash.standardInput = dir / "other.flac";
    const ToolRun refused = runTool(clash);
    // Exit 2 and no out folder: the clash is found before anything is written.
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_NE(refused.err.find(dir / "out/stdin.wav: two inputs would write the same output"),
              std::string::npos)
        << refused.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "out"));

    // Alone, standard input is written as out/stdin.wav, in the format that name says.
    clash.arguments = {"-o", dir / "out", "-"};
    const ToolRun alone = runTool(clash);
    ASSERT_EQ(alone.exitCode, 0) << alone.err;
    const Audio written = readAudio(dir / "out/stdin.wav");
    // The name says WAV, so the output is 16-bit WAV although the stream was FLAC; rate and length
    // carry over.
    EXPECT_EQ(written.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    EXPECT_EQ(written.sampleRate, 16000);
    EXPECT_EQ(written.frames(), flac.frames());
}

// The container follows the output's name; the header is read back, not trusted.
struct ExtensionCase {
    const char* name;
    int inputFormat;
    int inputRate;
    std::vector<std::string> flags;
    const char* output;
    int expectedFormat;
    int expectedRate;
    const char* note;  // in the summary line; "" for none
};

class FormatFromExtensionTest : public DenoiseToolTest,
                                public ::testing::WithParamInterface<ExtensionCase> {};

TEST_P(FormatFromExtensionTest, HeaderReadBackMatchesTheName) {
    const ExtensionCase& params = GetParam();
    Audio input;
    input.sampleRate = params.inputRate;
    input.channels = 1;
    input.format = params.inputFormat;
    input.samples = noisySpeech(1.5, params.inputRate, 17);
    // Raw input gets a .raw name; the others get in.input, an extension that says nothing, so the
    // header decides.
    const bool raw = (params.inputFormat & SF_FORMAT_TYPEMASK) == SF_FORMAT_RAW;
    const std::string inputPath = dir / (raw ? "in.raw" : "in.input");
    writeAudio(inputPath, input);

    std::vector<std::string> arguments = params.flags;
    arguments.push_back(inputPath);
    arguments.push_back(dir / params.output);
    const ToolRun run = runTool(arguments);
    ASSERT_EQ(run.exitCode, 0) << run.err;

    const Audio output = readAudio(dir / params.output);
    // Masked to container and subformat, dropping the endianness bits.
    EXPECT_EQ(output.format & (SF_FORMAT_TYPEMASK | SF_FORMAT_SUBMASK), params.expectedFormat)
        << std::hex << output.format;
    EXPECT_EQ(output.sampleRate, params.expectedRate);
    // Frames scale with the rate: 1.5 s is 66150 frames at 44100 and 72000 at 48000.
    const double expectedFrames =
        static_cast<double>(input.frames()) * params.expectedRate / params.inputRate;
    // Every frame, through the rate change too (libsndfile trims the codecs' padding).
    EXPECT_NEAR(static_cast<double>(output.frames()), expectedFrames, 1.0);
    // No note means no parenthesis anywhere in the summary.
    if (std::string(params.note).empty()) {
        EXPECT_EQ(run.out.find('('), std::string::npos) << run.out;
    } else {
        EXPECT_NE(run.out.find(params.note), std::string::npos) << run.out;
    }
}

constexpr int kWav16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;

// Each case pairs an input with an output name. FloatIntoFlac and the Ogg and Opus cases must also
// print a note, and the last names its output "out" with no extension, leaving the container
// option to decide.
INSTANTIATE_TEST_SUITE_P(
    Containers, FormatFromExtensionTest,
    ::testing::Values(ExtensionCase{"FlacIntoWav",
                                    SF_FORMAT_FLAC | SF_FORMAT_PCM_24,
                                    48000,
                                    {},
                                    "clean.wav",
                                    SF_FORMAT_WAV | SF_FORMAT_PCM_24,
                                    48000,
                                    ""},
                      ExtensionCase{"RawIntoWav",
                                    SF_FORMAT_RAW | SF_FORMAT_PCM_16,
                                    48000,
                                    {"--raw", "48000:1:s16"},
                                    "out.wav",
                                    kWav16,
                                    48000,
                                    ""},
                      ExtensionCase{"FloatIntoFlac",
                                    SF_FORMAT_WAV | SF_FORMAT_FLOAT,
                                    44100,
                                    {},
                                    "out.flac",
                                    SF_FORMAT_FLAC | SF_FORMAT_PCM_24,
                                    44100,
                                    "written as Signed 24 bit PCM (FLAC holds no 32 bit float)"},
                      ExtensionCase{"WavIntoUpperCaseAiff",
                                    kWav16,
                                    22050,
                                    {},
                                    "OUT.AIFF",
                                    SF_FORMAT_AIFF | SF_FORMAT_PCM_16,
                                    22050,
                                    ""},
                      ExtensionCase{"WavIntoCaf",
                                    kWav16,
                                    48000,
                                    {},
                                    "out.caf",
                                    SF_FORMAT_CAF | SF_FORMAT_PCM_16,
                                    48000,
                                    ""},
                      ExtensionCase{"WavIntoOggIsVorbis",
                                    kWav16,
                                    48000,
                                    {},
                                    "out.ogg",
                                    SF_FORMAT_OGG | SF_FORMAT_VORBIS,
                                    48000,
                                    "written as Vorbis"},
                      ExtensionCase{"OpusAt44100IsResampledTo48000",
                                    kWav16,
                                    44100,
                                    {},
                                    "out.opus",
                                    SF_FORMAT_OGG | SF_FORMAT_OPUS,
                                    48000,
                                    "resampled to 48000 Hz"},
                      ExtensionCase{"Mp3",
                                    kWav16,
                                    44100,
                                    {},
                                    "out.mp3",
                                    SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III,
                                    44100,
                                    ""},
                      ExtensionCase{"ContainerOptionOverridesTheName",
                                    kWav16,
                                    48000,
                                    {"--container", "flac"},
                                    "out.wav",
                                    SF_FORMAT_FLAC | SF_FORMAT_PCM_16,
                                    48000,
                                    ""},
                      ExtensionCase{"Mp3ByContainerOption",
                                    kWav16,
                                    16000,
                                    {"--container", "mp3"},
                                    "out",
                                    SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III,
                                    16000,
                                    ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DenoiseToolTest, TagsTravelToTheOutputWhereItsContainerHoldsThem) {
    const std::vector<std::pair<int, std::string>> tags{{SF_STR_TITLE, "Morning call"},
                                                        {SF_STR_ARTIST, "Ann Example"},
                                                        {SF_STR_ALBUM, "Field notes"},
                                                        {SF_STR_COMMENT, "kitchen, fan on"},
                                                        {SF_STR_DATE, "2024-05-01"}};
    {
        // Written with libsndfile directly so the input carries five tags; the enclosing block
        // closes the file before the tool reads it.
        SF_INFO info{};
        info.samplerate = 48000;
        info.channels = 1;
        info.format = kWav16;
        SNDFILE* file = sf_open((dir / "in.wav").c_str(), SFM_WRITE, &info);
        ASSERT_NE(file, nullptr);
        for (const auto& [kind, text] : tags) {
            // sf_set_string returns 0 on success.
            ASSERT_EQ(sf_set_string(file, kind, text.c_str()), 0);
        }
        const std::vector<std::int16_t> samples = toShorts(noisySpeech(1.2, 48000, 18));
        sf_write_short(file, samples.data(), static_cast<sf_count_t>(samples.size()));
        sf_close(file);
    }
    // WAV, FLAC and Ogg must each keep all five tags.
    for (const char* name : {"out.wav", "out.flac", "out.ogg"}) {
        const ToolRun run = runTool({dir / "in.wav", dir / name});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        SF_INFO info{};
        SNDFILE* file = sf_open((dir / name).c_str(), SFM_READ, &info);
        ASSERT_NE(file, nullptr);
        for (const auto& [kind, text] : tags) {
            const char* got = sf_get_string(file, kind);
            EXPECT_EQ(got == nullptr ? std::string("<none>") : std::string(got), text)
                << name << " tag " << kind;
        }
        sf_close(file);
    }
    // W64 holds no tags: said, not silently dropped.
    const ToolRun w64 = runTool({dir / "in.wav", dir / "out.w64"});
    ASSERT_EQ(w64.exitCode, 0) << w64.err;
    EXPECT_NE(w64.out.find("5 tags not kept (W64 holds none)"), std::string::npos) << w64.out;
}

TEST_F(DenoiseToolTest, FullScaleSamplesAreCountedInTheSummary) {
    // A square wave at both ends of the 16-bit range, passed through untouched.
    std::vector<std::int16_t> square(48000);
    for (std::size_t i = 0; i < square.size(); ++i) {
        // Flips every 50 samples: 0 to 49 at 32767, 50 to 99 at -32768, so all 48000 samples sit
        // at an extreme.
        square[i] = (i / 50) % 2 == 0 ? std::int16_t{32767} : std::int16_t{-32768};
    }
    writeShorts(dir / "loud.wav", 48000, square);
    const ToolRun run = runTool({"--bypass", dir / "loud.wav", dir / "out.wav"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // All 48000 samples are counted, since bypass leaves them unchanged.
    EXPECT_NE(run.out.find(", 48000 samples at full scale (clipped; lower the input's level, or "
                           "keep the peaks with --sample-format f32)"),
              std::string::npos)
        << run.out;

    // Half the level: nothing to report.
    for (std::int16_t& sample : square) {
        // Integer division truncates toward zero: 16383 and -16384, neither at full scale.
        sample = static_cast<std::int16_t>(sample / 2);
    }
    writeShorts(dir / "half.wav", 48000, square);
    const ToolRun quiet = runTool({"--bypass", dir / "half.wav", dir / "half-out.wav"});
    ASSERT_EQ(quiet.exitCode, 0) << quiet.err;
    EXPECT_EQ(quiet.out.find("full scale"), std::string::npos) << quiet.out;
}

}  // namespace
}  // namespace sonoloom::tools::denoise::test
