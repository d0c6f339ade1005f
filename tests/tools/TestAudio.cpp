/*
 * Test helpers for audio work: reading and writing files through libsndfile, either as float or as
 * exact 16-bit samples, building deterministic noisy speech, converting it to 16-bit, finding the
 * lag between two signals and keeping a throwaway directory. A typical test chains noisySpeech,
 * toShorts and writeShorts to make an input file, runs the tool, then compares the result with
 * readShorts or readAudio. The 16-bit path writes mono PCM_16 WAV, so readShorts returns exactly
 * what writeShorts was given. bestLag measures delays independently of the code under test.
 */
#include "TestAudio.h"

#include "signal/SeededRandom.h"
#include "signal/SpeechSynthesizer.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace sonoloom::tools::denoise::test {

// Result sample i is samples[i * channels + index], so channel 1 of a stereo file takes
// interleaved samples 1, 3, 5 and so on.
std::vector<float> Audio::channel(int index) const {
    std::vector<float> result(frames());
    for (std::size_t i = 0; i < result.size(); ++i) {
        result[i] = samples[i * channels + index];
    }
    return result;
}

Audio readAudio(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        // Called with nullptr, sf_strerror reports the error from the last failed sf_open.
        throw std::runtime_error(path + ": " + sf_strerror(nullptr));
    }
    Audio audio;
    audio.sampleRate = info.samplerate;
    audio.channels = info.channels;
    audio.format = info.format;
    // The buffer is sized for the frame count in the header, then shrunk to the frames actually
    // read.
    audio.samples.resize(static_cast<std::size_t>(info.frames * info.channels));
    const sf_count_t got = sf_readf_float(file, audio.samples.data(), info.frames);
    sf_close(file);
    audio.samples.resize(static_cast<std::size_t>(got * info.channels));
    return audio;
}

std::vector<std::int16_t> readShorts(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        throw std::runtime_error(path + ": " + sf_strerror(nullptr));
    }
    std::vector<std::int16_t> samples(static_cast<std::size_t>(info.frames * info.channels));
    sf_read_short(file, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(file);
    return samples;
}

void writeAudio(const std::string& path, const Audio& audio) {
    SF_INFO info{};
    info.samplerate = audio.sampleRate;
    info.channels = audio.channels;
    info.format = audio.format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) {
        throw std::runtime_error(path + ": " + sf_strerror(nullptr));
    }
    // With clipping on, float values beyond ±1 are clipped instead of wrapping when the file's
    // format is an integer one.
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    sf_writef_float(file, audio.samples.data(), static_cast<sf_count_t>(audio.frames()));
    sf_close(file);
}

void writeShorts(const std::string& path, int sampleRate,
                 const std::vector<std::int16_t>& samples) {
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) {
        throw std::runtime_error(path + ": " + sf_strerror(nullptr));
    }
    // Writes one channel, so `samples` holds one sample per frame.
    sf_write_short(file, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(file);
}

std::string readBytes(const std::string& path) {
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << stream.rdbuf();
    return bytes.str();
}

void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream stream(path, std::ios::binary);
    stream << bytes;
}

std::vector<float> noisySpeech(double seconds, int rate, std::uint32_t seed, bool preEmphasised) {
    // The first `rate` samples (one second) carry noise only, and the speech lasts `seconds - 1.0`
    // after them.
    const auto lead = static_cast<std::size_t>(rate);
    std::vector<float> speech = signal::SpeechSynthesizer::generate(seconds - 1.0, rate, seed);
    std::vector<float> result(lead + speech.size(), 0.0f);
    // The speech uses `seed` and the noise uses `seed + 1`, so the two are not drawn from the same
    // sequence.
    signal::SeededRandom random(seed + 1);
    float previous1 = 0.0f;
    float previous2 = 0.0f;
    for (std::size_t i = 0; i < result.size(); ++i) {
        const float voice = i >= lead ? speech[i - lead] : 0.0f;
        // Second difference 2.5·(x[n] − 2x[n−1] + x[n−2]) of the plain voice, with earlier samples
        // taken as 0 at the start.
        const float emphasised = 2.5f * (voice - 2.0f * previous1 + previous2);
        previous2 = previous1;
        previous1 = voice;
        result[i] =
            (preEmphasised ? emphasised : voice) + 0.02f * static_cast<float>(random.bipolar());
    }
    float peak = 0.0f;
    for (float sample : result) {
        peak = std::max(peak, std::fabs(sample));
    }
    for (float& sample : result) {
        // Scaling by 0.6/peak brings the largest magnitude to exactly 0.6.
        sample *= 0.6f / peak;
    }
    return result;
}

std::vector<std::int16_t> toShorts(const std::vector<float>& samples) {
    std::vector<std::int16_t> result(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // Scales by 32768, rounds, and clamps to the int16 range: 0.6 becomes 19660.8 and then
        // 19661, while 1.0 becomes 32768 and is clamped to 32767.
        const float scaled = std::round(samples[i] * 32768.0f);
        result[i] = static_cast<std::int16_t>(std::clamp(scaled, -32768.0f, 32767.0f));
    }
    return result;
}

// For each lag this sums a[i]·b[i+lag] over the indices where both exist; a negative lag starts i
// at −lag. The comparison is a strict >, so a tie keeps the smallest lag. If b is a shifted three
// samples later, the sum normally peaks at lag 3.
long bestLag(const std::vector<float>& a, const std::vector<float>& b, long minLag, long maxLag) {
    long best = minLag;
    double bestSum = -1e300;
    const auto sizeA = static_cast<long>(a.size());
    const auto sizeB = static_cast<long>(b.size());
    for (long lag = minLag; lag <= maxLag; ++lag) {
        double sum = 0.0;
        for (long i = std::max(0L, -lag); i < sizeA && i + lag < sizeB; ++i) {
            sum += static_cast<double>(a[static_cast<std::size_t>(i)]) *
                   b[static_cast<std::size_t>(i + lag)];
        }
        if (sum > bestSum) {
            bestSum = sum;
            best = lag;
        }
    }
    return best;
}

TemporaryDirectory::TemporaryDirectory() {
    std::string pattern = "/tmp/sonoloom-denoise-test-XXXXXX";
    // mkdtemp replaces the trailing XXXXXX in the string in place, so `pattern` then holds the
    // created path.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    directory = pattern;
}

TemporaryDirectory::~TemporaryDirectory() {
    // Owner permissions are added first so remove_all can enter directories a test made
    // unreadable, and errors are swallowed so the destructor never throws.
    std::error_code ignored;
    std::filesystem::permissions(directory, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(directory, ignored);
}

}  // namespace sonoloom::tools::denoise::test
