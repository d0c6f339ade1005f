/*
 * Builds the audio files and checks behind tests that compare how the tool reads a file with how
 * ffmpeg decodes it. writeSource makes a repeatable two-tone-plus-noise signal and writes it as
 * 16-bit WAV. runEncoder turns that file into another format with an outside program. ffmpegDecode
 * and passThrough then produce two float decodes of the result, one from ffmpeg and one from the
 * tool in bypass mode. matchesDecode compares them: first shape, then alignment, then relative RMS
 * difference.
 */
#include "RealEncoders.h"

#include "signal/SeededRandom.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <sstream>

namespace sonoloom::tools::denoise::test {

void writeSource(const std::string& path, int rate, int channels, double seconds) {
    // The frame count is truncated, not rounded: 0.5 s at 44100 Hz gives 22050 frames, and any
    // fraction of a frame is dropped.
    const auto frames = static_cast<std::size_t>(seconds * rate);
    // The fixed seed makes every call produce the same noise, so two sources differ only by rate,
    // channel count and length.
    signal::SeededRandom random(7);
    Audio audio;
    audio.sampleRate = rate;
    audio.channels = channels;
    audio.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    audio.samples.resize(frames * static_cast<std::size_t>(channels));
    constexpr double kTwoPi = 6.283185307179586;
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        for (int c = 0; c < channels; ++c) {
            // Channel c gets tones at 220+110c Hz and 1375+90c Hz, the second shifted by c
            // radians, so channel 1 carries 330 Hz and 1465 Hz. The amplitudes 0.25, 0.15 and 0.1
            // add up to 0.5.
            const double tones = 0.25 * std::sin(kTwoPi * (220.0 + 110.0 * c) * t) +
                                 0.15 * std::sin(kTwoPi * (1375.0 + 90.0 * c) * t + c);
            // Samples are interleaved: frame i, channel c sits at i*channels+c. For stereo, frame
            // 3, channel 1 is index 7.
            audio.samples[i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] =
                static_cast<float>(tones + 0.1 * random.bipolar());
        }
    }
    writeAudio(path, audio);
}

::testing::AssertionResult runEncoder(std::vector<std::string> command, const std::string& in,
                                      const std::string& out) {
    for (std::string& word : command) {
        // Only words exactly equal to "IN" or "OUT" are replaced; a word that merely contains
        // them, such as "IN.mp3", is passed through unchanged.
        word = word == "IN" ? in : word == "OUT" ? out : word;
    }
    ToolInvocation invocation;
    invocation.program = command.front();
    invocation.arguments.assign(command.begin() + 1, command.end());
    const ToolRun run = runTool(invocation);
    if (run.exitCode == 0) {
        return ::testing::AssertionSuccess();
    }
    // The failure message lists the command after substitution, each word followed by a space,
    // then the exit code and the program's stderr.
    std::ostringstream words;
    for (const std::string& word : command) {
        words << word << ' ';
    }
    return ::testing::AssertionFailure()
           << words.str() << "exited with " << run.exitCode << ": " << run.err;
}

Decoded ffmpegDecode(const std::string& path, const std::string& format) {
    // The decode is written beside the input with a suffix, so "x.mp3" becomes "x.mp3.ffmpeg.wav".
    // The -y flag lets a rerun replace it.
    const std::string decoded = path + ".ffmpeg.wav";
    ToolInvocation invocation;
    invocation.program = "ffmpeg";
    // -nostdin keeps ffmpeg from reading the terminal. -v error limits stderr to errors, which is
    // why errors stays empty for a file read cleanly.
    invocation.arguments = {"-nostdin", "-v", "error", "-y"};
    if (!format.empty()) {
        // The -f flag must come before -i to apply to the input rather than to the output.
        invocation.arguments.insert(invocation.arguments.end(), {"-f", format});
    }
    invocation.arguments.insert(invocation.arguments.end(),
                                {"-i", path, "-map", "0:a:0", "-c:a", "pcm_f32le", decoded});
    const ToolRun run = runTool(invocation);
    Decoded result;
    // Errors are kept even when the exit code is 0, so a test can see ffmpeg complaining about a
    // file it still decoded.
    result.errors = run.err;
    if (run.exitCode == 0) {
        // On failure, audio stays default-constructed and no decoded file is read.
        result.audio = readAudio(decoded);
    }
    return result;
}

PassedThrough passThrough(const std::string& input, const std::string& out,
                          const std::vector<std::string>& options) {
    // Caller options go between these fixed flags and the two paths, so input and output always
    // stay the last two arguments.
    std::vector<std::string> arguments{"-q", "-y", "--bypass", "--sample-format", "f32"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.insert(arguments.end(), {input, out});
    PassedThrough result;
    result.run = runTool(arguments);
    if (result.run.exitCode == 0) {
        result.audio = readAudio(out);
    }
    return result;
}

::testing::AssertionResult matchesDecode(const Audio& ours, const Audio& oracle, double tolerance) {
    // The shape is checked first; comparing samples of differing lengths would index past the
    // shorter buffer.
    if (ours.sampleRate != oracle.sampleRate || ours.channels != oracle.channels ||
        ours.frames() != oracle.frames()) {
        return ::testing::AssertionFailure()
               << ours.frames() << " frames of " << ours.channels << " channel(s) at "
               << ours.sampleRate << " Hz, where ffmpeg decodes " << oracle.frames() << " of "
               << oracle.channels << " at " << oracle.sampleRate << " Hz";
    }
    // Two empty decodes of the same shape match; this also keeps bestLag from running on an empty
    // channel.
    if (ours.frames() == 0) {
        return ::testing::AssertionSuccess();
    }
    // Only channel 0 is searched, over lags from -64 to 64. Any nonzero best lag fails at once,
    // since a shifted signal would show up only as a large, misleading difference.
    const long lag = bestLag(oracle.channel(0), ours.channel(0), -64, 64);
    if (lag != 0) {
        return ::testing::AssertionFailure() << "ours lags ffmpeg's decode by " << lag;
    }
    double difference = 0.0;
    double signal = 0.0;
    // The sums run over every interleaved sample, so all channels count toward the ratio.
    for (std::size_t i = 0; i < ours.samples.size(); ++i) {
        const double error = static_cast<double>(ours.samples[i]) - oracle.samples[i];
        difference += error * error;
        signal += static_cast<double>(oracle.samples[i]) * oracle.samples[i];
    }
    // The result is the RMS error relative to the oracle's RMS. An oracle of all 0.5 against ours
    // of all 0.5005 gives 0.001. For a silent oracle it falls back to the absolute root of the
    // summed squares.
    const double relative = signal > 0.0 ? std::sqrt(difference / signal) : std::sqrt(difference);
    if (relative > tolerance) {
        return ::testing::AssertionFailure()
               << "the difference from ffmpeg's decode is " << relative << " of its RMS";
    }
    return ::testing::AssertionSuccess();
}

}  // namespace sonoloom::tools::denoise::test
