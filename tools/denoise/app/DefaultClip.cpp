/*
 * Builds the built-in noisy speech clip. The speech comes from running espeak-ng into a temporary
 * WAV; its first channel is read back and resampled to kSampleRate when needed. If that fails, it
 * comes from SpeechSynthesizer with a fixed seed. The noise is generated from its own fixed seed
 * and scaled so the speech sits kSnrDb above it. It fills a lead and a tail around the speech, and
 * the mix is scaled to a peak of 0.8.
 */
#include "app/DefaultClip.h"

#include <sonoloom/audiofile/AtomicFile.h>
#include <sonoloom/audiofile/AudioFileReader.h>
#include <sonoloom/audiofile/SystemCall.h>
#include "common/ToolError.h"
#include "signal/PinkNoiseFilter.h"
#include "signal/SeededRandom.h"
#include "signal/SpeechSynthesizer.h"

#include <sonoloom/denoise/RateConverter.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

extern char** environ;

namespace sonoloom::tools::denoise {

using audiofile::AtomicFile;
using audiofile::AudioFileReader;
using audiofile::retryOnInterrupt;

using sonoloom::denoise::RateConverter;
using ChannelBuffers = RateConverter::Channels;

namespace {

constexpr double kPi = 3.14159265358979323846;
// At 48 kHz the lead is 38400 frames and the tail 24000, both noise only.
constexpr double kLeadSeconds = 0.8;
constexpr double kTailSeconds = 0.5;
constexpr std::uint32_t kNoiseSeed = 48000480;
constexpr std::uint32_t kSpeechSeed = 1234;

// Returns 0 for an empty buffer instead of dividing by zero.
double rms(const std::vector<float>& samples) {
    double sum = 0.0;
    for (float sample : samples) {
        sum += static_cast<double>(sample) * sample;
    }
    return samples.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(samples.size()));
}

}  // namespace

std::vector<float> DefaultClip::speak(const std::string& workDirectory, std::string& error) {
    // A temporary file that disappears whatever happens.
    AtomicFile wave(workDirectory + "/espeak-ng.wav", AtomicFile::Existing::Replace);
    const std::string path = wave.getTemporaryPath();
    // Voice en-us at 150 words per minute, with -w writing the WAV to the temporary path.
    // posix_spawnp requires the final null entry.
    const char* arguments[] = {"espeak-ng", "-v",         "en-us", "-s",   "150",
                               "-w",        path.c_str(), kText,   nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard streams go to /dev/null, so espeak-ng neither reads the terminal nor
    // mixes its output into the tool's.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    // posix_spawnp searches PATH and returns an error number instead of setting errno, so ENOENT
    // here means the program was not found.
    const int spawned = posix_spawnp(&child, "espeak-ng", &actions, nullptr,
                                     const_cast<char* const*>(arguments), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        error = spawned == ENOENT ? "espeak-ng is not installed"
                                  : std::string("cannot run espeak-ng: ") + std::strerror(spawned);
        return {};
    }
    int status = 0;
    // The wait is repeated when a signal interrupts it, so a stray signal does not leave status
    // unset.
    retryOnInterrupt([&] { return ::waitpid(child, &status, 0); });
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        // Some systems report a failed exec inside the child as exit status 127, so that is also
        // treated as not installed.
        error = WIFEXITED(status) && WEXITSTATUS(status) == 127 ? "espeak-ng is not installed"
                                                                : "espeak-ng failed";
        return {};
    }

    try {
        AudioFileReader reader(path, std::nullopt);
        // Only the first channel of each frame is kept: sample i * channels of the interleaved
        // block.
        const auto channels = static_cast<std::size_t>(reader.getChannels());
        std::vector<float> interleaved(4096 * channels);
        ChannelBuffers speech(1);
        // Reads 4096 frames at a time until read returns none.
        for (std::size_t got; (got = reader.read(interleaved.data(), 4096)) > 0;) {
            for (std::size_t i = 0; i < got; ++i) {
                speech[0].push_back(interleaved[i * channels]);
            }
        }
        if (reader.getSampleRate() == kSampleRate) {
            return speech[0];
        }
        ChannelBuffers resampled(1);
        RateConverter resampler(reader.getSampleRate(), kSampleRate, 1);
        // flush emits the samples the converter still holds after process, so the end of the
        // speech is not cut off.
        resampler.process(speech, 0, speech[0].size(), resampled);
        resampler.flush(resampled);
        return resampled[0];
    } catch (const ToolError& failure) {
        // A read failure becomes the note, and make falls back to the synthetic speech.
        error = std::string("espeak-ng's output is unusable: ") + failure.what();
        return {};
    }
}

std::vector<float> DefaultClip::makeNoise(std::size_t frames) {
    // A fixed seed makes the noise identical for the same frame count on every call.
    signal::SeededRandom random(kNoiseSeed);
    std::vector<float> noise(frames);
    // Pink hiss, band-passed fan rumble with a slow swell, and mains hum with two harmonics.
    signal::PinkNoiseFilter hiss;
    double lowState = 0, bandState = 0;
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / kSampleRate;
        const double pink = hiss.filter(random.bipolar()) * 0.2;

        // Two one-pole low-passes (coefficients 0.08 and 0.02); their difference is a band-pass.
        // Its level swells between 0.7 and 1.3 at 0.4 Hz.
        lowState += 0.08 * (random.bipolar() - lowState);
        bandState += 0.02 * (lowState - bandState);
        const double fan =
            (lowState - bandState) * 3.0 * (1.0 + 0.3 * std::sin(2.0 * kPi * 0.4 * t));

        // Hum at 50 Hz with harmonics at 100 and 150 Hz, each at about half the amplitude of the
        // one before.
        const double hum = 0.25 * std::sin(2.0 * kPi * 50.0 * t) +
                           0.12 * std::sin(2.0 * kPi * 100.0 * t + 0.5) +
                           0.06 * std::sin(2.0 * kPi * 150.0 * t + 1.1);
        noise[i] = static_cast<float>(0.6 * pink + fan + 0.4 * hum);
    }
    return noise;
}

DefaultClip::Clip DefaultClip::make(const std::string& workDirectory) {
    Clip clip;
    std::vector<float> speech = speak(workDirectory, clip.note);
    // The note keeps espeak-ng's failure reason for the printout.
    clip.spokenByEspeak = !speech.empty();
    if (speech.empty()) {
        // The fallback is always 6 seconds long, with the same seed each time.
        speech = signal::SpeechSynthesizer::generate(6.0, kSampleRate, kSpeechSeed);
    }

    const auto lead = static_cast<std::size_t>(kLeadSeconds * kSampleRate);
    const auto tail = static_cast<std::size_t>(kTailSeconds * kSampleRate);
    std::vector<float> noise = makeNoise(lead + speech.size() + tail);
    // The gain is chosen so that speech RMS over scaled noise RMS is 10^(5/20) ≈ 1.778. Example:
    // speech 0.1 and noise 0.5 give gain 0.1 / (0.5 × 1.778) ≈ 0.1125, so the noise RMS becomes
    // 0.05625.
    const double gain = rms(speech) / (rms(noise) * std::pow(10.0, kSnrDb / 20.0));

    clip.samples.resize(noise.size());
    float peak = 0.0f;
    for (std::size_t i = 0; i < noise.size(); ++i) {
        // i - lead is computed only once i >= lead, so the unsigned subtraction never wraps.
        const float voice = i >= lead && i - lead < speech.size() ? speech[i - lead] : 0.0f;
        clip.samples[i] = voice + static_cast<float>(gain) * noise[i];
        peak = std::max(peak, std::fabs(clip.samples[i]));
    }
    // Leave headroom so the 16-bit file does not clip.
    const float scale = 0.8f / peak;
    for (float& sample : clip.samples) {
        sample *= scale;
    }
    return clip;
}

}  // namespace sonoloom::tools::denoise
