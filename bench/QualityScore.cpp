// The measurement behind scripts/evaluate-quality: makes the noisy mixtures and scores denoised
// outputs against the clean speech. Mono files, any rate (the script uses 48 kHz).
//
//   sonoloom-quality-score noise KIND SECONDS RATE SEED OUT.wav
//       KIND: white, pink, brown or hum (50 Hz mains with harmonics and a little hiss)
//   sonoloom-quality-score mix CLEAN.wav NOISE.wav SNR_DB OUT.wav
//       CLEAN plus NOISE (looped or cut to length) scaled to SNR_DB over the whole file
//   sonoloom-quality-score score CLEAN.wav OUTPUT.wav MAX_LAG
//       prints "lag <n> snr <dB> sisdr <dB>": OUTPUT moved by its best lag (the one, within
//       +-MAX_LAG samples, where it correlates most with CLEAN; positive: OUTPUT is late), then
//       SNR = |s|^2 / |s - y|^2 and scale-invariant SDR against the clean speech s

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

struct Mono {
    int rate = 0;
    std::vector<float> samples;
};

Mono readMono(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), sf_strerror(nullptr));
        std::exit(1);
    }
    std::vector<float> interleaved(static_cast<std::size_t>(info.frames * info.channels));
    sf_readf_float(file, interleaved.data(), info.frames);
    sf_close(file);
    Mono mono;
    mono.rate = info.samplerate;
    mono.samples.resize(static_cast<std::size_t>(info.frames));
    for (std::size_t i = 0; i < mono.samples.size(); ++i) {
        mono.samples[i] = interleaved[i * static_cast<std::size_t>(info.channels)];
    }
    return mono;
}

void writeMono(const std::string& path, const Mono& mono) {
    SF_INFO info{};
    info.samplerate = mono.rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), sf_strerror(nullptr));
        std::exit(1);
    }
    sf_writef_float(file, mono.samples.data(), static_cast<sf_count_t>(mono.samples.size()));
    sf_close(file);
}

double energy(const std::vector<float>& samples) {
    double sum = 0.0;
    for (float sample : samples) {
        sum += static_cast<double>(sample) * sample;
    }
    return sum;
}

std::vector<float> makeNoise(const std::string& kind, std::size_t frames, int rate, unsigned seed) {
    std::mt19937 random(seed);
    std::normal_distribution<double> gauss(0.0, 1.0);
    std::vector<float> noise(frames);
    if (kind == "white") {
        for (float& sample : noise) {
            sample = static_cast<float>(gauss(random));
        }
    } else if (kind == "pink") {
        // Paul Kellet's economy filter: -3 dB per octave within half a decibel.
        double b0 = 0, b1 = 0, b2 = 0;
        for (float& sample : noise) {
            const double white = gauss(random);
            b0 = 0.99765 * b0 + white * 0.0990460;
            b1 = 0.96300 * b1 + white * 0.2965164;
            b2 = 0.57000 * b2 + white * 1.0526913;
            sample = static_cast<float>(b0 + b1 + b2 + white * 0.1848);
        }
    } else if (kind == "brown") {
        // Integrated white noise, leaking slowly so it does not wander off.
        double level = 0.0;
        for (float& sample : noise) {
            level = 0.999 * level + 0.05 * gauss(random);
            sample = static_cast<float>(level);
        }
    } else if (kind == "hum") {
        // Mains hum: 50 Hz and its odd harmonics falling off, plus hiss 30 dB down.
        const double pi = 3.14159265358979323846;
        for (std::size_t i = 0; i < frames; ++i) {
            const double t = static_cast<double>(i) / rate;
            double value = 0.0;
            for (int harmonic = 1; harmonic <= 9; harmonic += 2) {
                value += std::sin(2.0 * pi * 50.0 * harmonic * t + harmonic) / harmonic;
            }
            noise[i] = static_cast<float>(value + 0.03 * gauss(random));
        }
    } else {
        std::fprintf(stderr, "unknown noise '%s'\n", kind.c_str());
        std::exit(2);
    }
    return noise;
}

// Cross-correlation of y moved by lag against s.
double correlationAt(const std::vector<float>& s, const std::vector<float>& y, long lag) {
    double sum = 0.0;
    const long n = static_cast<long>(s.size());
    const long m = static_cast<long>(y.size());
    for (long i = std::max(0L, -lag); i < n && i + lag < m; ++i) {
        sum += static_cast<double>(s[static_cast<std::size_t>(i)]) *
               y[static_cast<std::size_t>(i + lag)];
    }
    return sum;
}

std::vector<float> decimate(const std::vector<float>& samples, std::size_t factor) {
    std::vector<float> out(samples.size() / factor);
    for (std::size_t i = 0; i < out.size(); ++i) {
        float sum = 0.0f;
        for (std::size_t k = 0; k < factor; ++k) {
            sum += samples[i * factor + k];
        }
        out[i] = sum;
    }
    return out;
}

// Coarse search on 4:1 averaged signals, then exact around the coarse peak.
long bestLag(const std::vector<float>& s, const std::vector<float>& y, long maxLag) {
    constexpr long kFactor = 4;
    const std::vector<float> coarseS = decimate(s, kFactor);
    const std::vector<float> coarseY = decimate(y, kFactor);
    long coarse = 0;
    double best = -1e300;
    for (long lag = -maxLag / kFactor; lag <= maxLag / kFactor; ++lag) {
        const double value = correlationAt(coarseS, coarseY, lag);
        if (value > best) {
            best = value;
            coarse = lag;
        }
    }
    long found = coarse * kFactor;
    best = -1e300;
    for (long lag = coarse * kFactor - 2 * kFactor; lag <= coarse * kFactor + 2 * kFactor; ++lag) {
        const double value = correlationAt(s, y, lag);
        if (value > best) {
            best = value;
            found = lag;
        }
    }
    return found;
}

int score(const std::string& cleanPath, const std::string& outputPath, long maxLag) {
    const Mono clean = readMono(cleanPath);
    const Mono output = readMono(outputPath);
    const long lag = bestLag(clean.samples, output.samples, maxLag);
    // y[i] = output[i + lag], silence where the output does not reach.
    std::vector<float> y(clean.samples.size(), 0.0f);
    for (std::size_t i = 0; i < y.size(); ++i) {
        const long at = static_cast<long>(i) + lag;
        if (at >= 0 && at < static_cast<long>(output.samples.size())) {
            y[i] = output.samples[static_cast<std::size_t>(at)];
        }
    }
    const std::vector<float>& s = clean.samples;
    double error = 0.0;
    double dot = 0.0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const double difference = static_cast<double>(s[i]) - y[i];
        error += difference * difference;
        dot += static_cast<double>(s[i]) * y[i];
    }
    const double cleanEnergy = energy(s);
    const double snr = 10.0 * std::log10(cleanEnergy / std::max(error, 1e-30));
    // SI-SDR: the part of y along s is the target, the rest distortion.
    const double alpha = dot / cleanEnergy;
    double distortion = 0.0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const double difference = alpha * s[i] - y[i];
        distortion += difference * difference;
    }
    const double sisdr =
        10.0 * std::log10(alpha * alpha * cleanEnergy / std::max(distortion, 1e-30));
    std::printf("lag %ld snr %.2f sisdr %.2f\n", lag, snr, sisdr);
    return 0;
}

int mix(const std::string& cleanPath, const std::string& noisePath, double snrDb,
        const std::string& outputPath) {
    const Mono clean = readMono(cleanPath);
    const Mono noise = readMono(noisePath);
    if (noise.samples.empty() || noise.rate != clean.rate) {
        std::fprintf(stderr, "%s: need audio at the clean speech's rate\n", noisePath.c_str());
        return 1;
    }
    std::vector<float> fitted(clean.samples.size());
    for (std::size_t i = 0; i < fitted.size(); ++i) {
        fitted[i] = noise.samples[i % noise.samples.size()];
    }
    const double gain =
        std::sqrt(energy(clean.samples) / energy(fitted) / std::pow(10.0, snrDb / 10.0));
    Mono out{clean.rate, clean.samples};
    for (std::size_t i = 0; i < fitted.size(); ++i) {
        out.samples[i] += static_cast<float>(gain * fitted[i]);
    }
    writeMono(outputPath, out);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 6 && args[0] == "noise") {
        const auto frames =
            static_cast<std::size_t>(std::atof(args[2].c_str()) * std::atoi(args[3].c_str()));
        Mono out{std::atoi(args[3].c_str()), {}};
        out.samples =
            makeNoise(args[1], frames, out.rate, static_cast<unsigned>(std::atoi(args[4].c_str())));
        writeMono(args[5], out);
        return 0;
    }
    if (args.size() == 5 && args[0] == "mix") {
        return mix(args[1], args[2], std::atof(args[3].c_str()), args[4]);
    }
    if (args.size() == 4 && args[0] == "score") {
        return score(args[1], args[2], std::atol(args[3].c_str()));
    }
    std::fprintf(stderr,
                 "usage: sonoloom-quality-score noise KIND SECONDS RATE SEED OUT.wav\n"
                 "       sonoloom-quality-score mix CLEAN.wav NOISE.wav SNR_DB OUT.wav\n"
                 "       sonoloom-quality-score score CLEAN.wav OUTPUT.wav MAX_LAG\n");
    return 2;
}
