#pragma once

#include <sndfile.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace sonoloom::tools::denoise::test {

// A whole audio file in memory, interleaved.
struct Audio {
    int sampleRate = 0;
    int channels = 0;
    int format = 0;  // SF_FORMAT_*
    std::vector<float> samples;

    std::size_t frames() const { return channels > 0 ? samples.size() / channels : 0; }
    std::vector<float> channel(int index) const;
};

Audio readAudio(const std::string& path);
// Exact 16-bit samples of a 16-bit file.
std::vector<std::int16_t> readShorts(const std::string& path);
void writeAudio(const std::string& path, const Audio& audio);
void writeShorts(const std::string& path, int sampleRate, const std::vector<std::int16_t>& samples);
std::string readBytes(const std::string& path);
void writeBytes(const std::string& path, const std::string& bytes);

// Deterministic noisy speech at `rate`, peak 0.6: a synthetic talker over seeded white noise, with
// a noise-only second before the speech. Pre-emphasised (second difference), the signal lets
// cross-correlation find a delay to the sample through RNNoise's high-pass, but RNNoise no longer
// takes it for a voice; plain, it does.
std::vector<float> noisySpeech(double seconds, int rate, std::uint32_t seed,
                               bool preEmphasised = true);
std::vector<std::int16_t> toShorts(const std::vector<float>& samples);

// The lag (minLag..maxLag) at which b best matches a, by brute-force cross-correlation. Kept apart
// from signal::DelayFinder on purpose: these tests check the latency compensation built on it.
long bestLag(const std::vector<float>& a, const std::vector<float>& b, long minLag, long maxLag);

// A fresh directory under /tmp, removed with everything in it on destruction.
class TemporaryDirectory {
public:
    TemporaryDirectory();
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    const std::string& path() const { return directory; }
    std::string operator/(const std::string& name) const {
        return (std::filesystem::path(directory) / name).string();
    }

private:
    std::string directory;
};

}  // namespace sonoloom::tools::denoise::test
