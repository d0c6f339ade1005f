// Denoises mono 48 kHz float samples from standard input to standard output.
#include <sonoloom/denoise/Denoiser.h>

#include <cstdio>
#include <vector>

int main() {
    sonoloom::denoise::Settings settings;  // 48 kHz mono; any rate and channel count work
    settings.attenuationLimitDb = 30.0;    // take away at most 30 dB of noise
    try {
        sonoloom::denoise::Denoiser denoiser(settings);  // finds and loads the plug-in
        std::vector<float> input(480), output;
        std::size_t frames;
        while ((frames = std::fread(input.data(), sizeof(float), input.size(), stdin)) > 0) {
            denoiser.process(input.data(), frames, output);  // any chunk size
            std::fwrite(output.data(), sizeof(float), output.size(), stdout);
            output.clear();
        }
        denoiser.finish(output);  // the rest: as many samples out as went in, aligned
        std::fwrite(output.data(), sizeof(float), output.size(), stdout);
        const sonoloom::denoise::Quality quality = denoiser.quality();
        std::fprintf(stderr, "%llu samples, noise floor %.1f dB -> %.1f dB\n",
                     static_cast<unsigned long long>(quality.outputFrames),
                     quality.noiseFloorBeforeDb.value_or(0), quality.noiseFloorAfterDb.value_or(0));
    } catch (const sonoloom::denoise::DenoiseError& error) {
        std::fprintf(stderr, "%s\n", error.what());  // error.code() says which setting or file
        return 1;
    }
}
