// The C++ side of bench/python_bench.py: denoises a raw float32 mono file with one
// sonoloom::denoise::Denoiser, as sonoloom.denoise does (one process() call, then finish()), and
// prints the clock (CLOCK_MONOTONIC, as Python's time.monotonic) around each run.
// Usage: sonoloom-bench-denoise-timing FILE.f32 SAMPLE_RATE RUNS
#include <sonoloom/denoise/Denoiser.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <vector>

namespace {

double monotonicSeconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

std::vector<float> readSamples(const char* path) {
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    std::vector<float> samples(static_cast<std::size_t>(file.tellg()) / sizeof(float));
    file.seekg(0);
    file.read(reinterpret_cast<char*>(samples.data()),
              static_cast<std::streamsize>(samples.size() * sizeof(float)));
    return samples;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: sonoloom-bench-denoise-timing FILE.f32 SAMPLE_RATE RUNS\n";
        return 2;
    }
    const std::vector<float> samples = readSamples(argv[1]);
    sonoloom::denoise::Settings settings;
    settings.sampleRate = std::atof(argv[2]);
    const int runs = std::atoi(argv[3]);
    // Loads the plug-in before the clock starts, as the Python side has by then.
    sonoloom::denoise::Denoiser warmUp(settings);
    for (int run = 0; run < runs; ++run) {
        const double start = monotonicSeconds();
        sonoloom::denoise::Denoiser denoiser(settings);
        std::vector<float> output;
        output.reserve(samples.size());
        denoiser.process(samples.data(), samples.size(), output);
        denoiser.finish(output);
        const double end = monotonicSeconds();
        std::printf("%.6f %.6f %zu\n", start, end, output.size());
    }
    return 0;
}
