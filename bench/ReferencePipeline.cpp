// The command-line tool's job on a 48 kHz mono file done with libsndfile and librnnoise alone:
// read 16-bit samples, denoise each 480-sample frame in place, write them back in the input's
// format. The yardstick for the tool's speed; no plug-in, host or resampler in between.
// It does not use the tests' ReferenceDenoiser on purpose: a bare program that links only the two
// libraries is what a fair speed baseline must be.
// Usage: sonoloom-bench-reference INPUT OUTPUT

#include <rnnoise.h>
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr int kFrame = 480;
// Ten frames per libsndfile call keeps the calls out of the profile.
constexpr int kChunkFrames = 10 * kFrame;

short toShort(float value) {
    if (!(value == value)) return 0;
    if (value >= 32767.0f) return 32767;
    if (value <= -32768.0f) return -32768;
    return static_cast<short>(value);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s INPUT OUTPUT\n", argv[0]);
        return 2;
    }
    SF_INFO info{};
    SNDFILE* input = sf_open(argv[1], SFM_READ, &info);
    if (input == nullptr) {
        std::fprintf(stderr, "%s: %s\n", argv[1], sf_strerror(nullptr));
        return 1;
    }
    if (info.samplerate != 48000 || info.channels != 1) {
        std::fprintf(stderr, "%s: need 48000 Hz mono\n", argv[1]);
        return 1;
    }
    SF_INFO outputInfo = info;
    SNDFILE* output = sf_open(argv[2], SFM_WRITE, &outputInfo);
    if (output == nullptr) {
        std::fprintf(stderr, "%s: %s\n", argv[2], sf_strerror(nullptr));
        return 1;
    }

    DenoiseState* denoiser = rnnoise_create(nullptr);
    std::vector<short> pcm(kChunkFrames);
    std::vector<float> frame(kFrame);
    sf_count_t got = 0;
    while ((got = sf_readf_short(input, pcm.data(), kChunkFrames)) > 0) {
        // A short last chunk is padded with silence; only the frames read are written.
        for (sf_count_t i = got; i < kChunkFrames; ++i) pcm[static_cast<std::size_t>(i)] = 0;
        const int frames = static_cast<int>((got + kFrame - 1) / kFrame);
        for (int f = 0; f < frames; ++f) {
            short* block = pcm.data() + f * kFrame;
            for (int i = 0; i < kFrame; ++i) frame[i] = block[i];
            rnnoise_process_frame(denoiser, frame.data(), frame.data());
            for (int i = 0; i < kFrame; ++i) block[i] = toShort(frame[i]);
        }
        if (sf_writef_short(output, pcm.data(), got) != got) {
            std::fprintf(stderr, "%s: %s\n", argv[2], sf_strerror(output));
            return 1;
        }
    }
    rnnoise_destroy(denoiser);
    sf_close(input);
    return sf_close(output) == 0 ? 0 : 1;
}
