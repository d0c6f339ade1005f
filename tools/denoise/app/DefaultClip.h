#pragma once

#include <string>
#include <vector>

namespace sonoloom::tools::denoise {

// The built-in example: a few seconds of noisy speech made on the spot, the same every time. The
// speech comes from espeak-ng when it is installed (scripts/setup installs it), otherwise from
// SpeechSynthesizer; the noise (fan rumble, mains hum, hiss) from a fixed seed.
class DefaultClip {
public:
    static constexpr int kSampleRate = 48000;
    static constexpr double kSnrDb = 5.0;
    static constexpr const char* kText =
        "Hello from Sonoloom. This sentence was spoken by a speech synthesiser and buried in "
        "noise. "
        "The noise filter removes the noise and keeps the voice.";

    struct Clip {
        std::vector<float> samples;  // mono, kSampleRate
        bool spokenByEspeak = false;
        std::string note;  // why espeak-ng was not used, when it was not
    };

    // workDirectory: where espeak-ng may put its temporary file.
    static Clip make(const std::string& workDirectory);

private:
    // Speech at kSampleRate, or empty with the reason in error.
    static std::vector<float> speak(const std::string& workDirectory, std::string& error);
    static std::vector<float> makeNoise(std::size_t frames);
};

}  // namespace sonoloom::tools::denoise
