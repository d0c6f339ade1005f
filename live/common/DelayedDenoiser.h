#pragma once

#include "LiveControls.h"

#include <sonoloom/denoise/Denoiser.h>

#include <cstddef>
#include <vector>

namespace sonoloom::live {

// A Denoiser whose output comes a fixed number of frames after its input, as a plug-in's must:
// every run() gives as many frames as it takes. The library hands out what is ready, which varies
// with where a 10 ms block and libsoxr's calls end; the most it ever holds back is measured when
// this is made, and the output is held back by that much always, so the latency is one number.
class DelayedDenoiser {
public:
    // The largest run(); larger host blocks are cut to it.
    static constexpr std::size_t kMaxChunkFrames = 4096;

    // Makes the Denoiser ready for the stream. `blockFrames`, when not 0, is a promise that every
    // run() takes a multiple of it (a multiple of the library's 10 ms block): then nothing is
    // held back for blocks that end part-way. Throws denoise::DenoiseError. [not the audio
    // thread]
    DelayedDenoiser(const LiveControls& controls, double sampleRate, unsigned channels,
                    std::size_t blockFrames = 0);

    // `frames` (at most kMaxChunkFrames) interleaved frames in, as many out, `latencyFrames()`
    // late: denoised into `output`, as they came into `dry` (for bypass). Allocates nothing.
    // [audio thread]
    void run(const float* input, float* output, float* dry, std::size_t frames);

    // Runs silence through in the largest chunks, so that the pages of every buffer are touched
    // before the audio thread gets it (a page touched first in run() is a page fault there).
    // The delay stays what it is: the output is silence until the audio that follows it is due.
    // [not the audio thread]
    void warmUp();

    // The whole delay from input to output, in frames. [any thread]
    std::size_t latencyFrames() const { return latency; }
    // The voice activity of the last 10 ms block, 0 before the first. [audio thread]
    float voiceActivity() const;
    // Frames that were not ready when due (given as silence): none, unless the measurement was
    // wrong. [audio thread]
    std::size_t missedFrames() const { return missed; }
    const LiveControls& controls() const { return madeFor; }
    std::size_t blockFrames() const { return blockPromise; }
    // The largest piece of a host's block that run() takes: kMaxChunkFrames, or under a promise
    // the largest multiple of the promised block within it.
    std::size_t chunkFrames() const;
    // Whether `other` was made for the same Denoiser and the same block promise.
    bool sameAs(const DelayedDenoiser& other) const;

private:
    // The most frames the Denoiser holds back after any call, run on a second one of the same
    // settings over silence, one frame at a time (or `blockFrames` at a time when promised).
    static std::size_t measureHoldBack(const denoise::Settings& settings, std::size_t blockFrames);

    const LiveControls madeFor;
    const std::size_t blockPromise;
    const unsigned channels;
    denoise::Denoiser denoiser;
    std::size_t holdBack;
    std::size_t latency;
    std::vector<float> produced;  // what the last process() call gave
    std::vector<float> ring;      // interleaved, waiting to go out
    std::size_t ringFrames;
    std::size_t readFrame = 0;
    std::size_t heldFrames;
    std::size_t missed = 0;
    std::vector<float> dryLine;  // the input of the last `latency` frames, interleaved
    std::size_t dryFrame = 0;
};

}  // namespace sonoloom::live
