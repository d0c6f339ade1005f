#pragma once

#include <fftw3.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace sonoloom::tools::denoise {

// Turns a stream of audio, pushed in pieces of any size, into a spectrogram of at most maxColumns
// time columns. The channels are mixed to mono and cut into Hann-windowed FFT frames; each column
// holds the mean power of the frames centred in it. Memory is fixed at construction: when the
// length is known the columns are sized to fit it, otherwise neighbouring columns are merged in
// pairs whenever the stream outgrows them. push() allocates nothing.
class SpectrogramBuilder {
public:
    struct Settings {
        double sampleRate = 48000.0;
        std::size_t maxColumns = 1400;
        // Frames that will be pushed, when known (the file's announced length): columns then start
        // at their final width and the picture uses all of them.
        std::optional<std::uint64_t> expectedFrames;
        // Only frames [firstFrame, endFrame) of the stream are looked at.
        std::uint64_t firstFrame = 0;
        std::optional<std::uint64_t> endFrame;
    };

    explicit SpectrogramBuilder(const Settings& settings);
    ~SpectrogramBuilder();
    SpectrogramBuilder(const SpectrogramBuilder&) = delete;
    SpectrogramBuilder& operator=(const SpectrogramBuilder&) = delete;

    // Frames [0, frames) of every channel of the next piece of the stream.
    void push(const std::vector<std::vector<float>>& channels, std::size_t frames);
    // Ends the stream: the frames whose windows reach past its end are computed with silence.
    void finish();

    std::size_t getFftSize() const { return fftSize; }
    std::size_t getBinCount() const { return fftSize / 2 + 1; }
    double getBinHz() const { return sampleRate / static_cast<double>(fftSize); }
    double getSampleRate() const { return sampleRate; }
    // Columns holding data, each getColumnFrames() long (the last one possibly cut short).
    std::size_t getColumnCount() const;
    std::uint64_t getColumnFrames() const { return columnFrames; }
    // Frames looked at so far, and the stream position of the first of them.
    std::uint64_t getFramesUsed() const { return framesUsed; }
    std::uint64_t getFirstFrame() const { return firstFrame; }
    // Mean power of a column's frequency bin, scaled so that a full-scale sine at the bin's centre
    // reads 1 (0 dBFS).
    float getPower(std::size_t column, std::size_t bin) const;

private:
    void feed(float sample);
    // Takes in the samples just written at historyPosition; runs the FFT frame that they complete.
    void advance(std::size_t samples);
    void transform();
    void mergeColumnPairs();

    const double sampleRate;
    const std::size_t fftSize;
    const std::size_t maxColumns;
    const std::uint64_t firstFrame;
    const std::optional<std::uint64_t> endFrame;
    std::uint64_t columnFrames;
    std::uint64_t hop;

    std::uint64_t streamPosition = 0;  // frames of the whole stream seen, in range or not
    std::uint64_t framesUsed = 0;      // frames in range
    std::uint64_t framesFed = 0;       // into the window history, the lead-in silence included
    std::uint64_t nextCentre;          // in-range frame the next FFT frame is centred on
    std::size_t historyPosition = 0;
    std::vector<float> history;  // the last fftSize fed samples, circular
    std::vector<float> window;
    float powerScale;
    std::vector<float> powerSums;             // maxColumns x bins
    std::vector<std::uint32_t> columnCounts;  // FFT frames summed per column
    float* fftInput = nullptr;                // FFTW's own aligned buffers
    fftwf_complex* fftOutput = nullptr;
    fftwf_plan plan = nullptr;
    bool finished = false;
};

}  // namespace sonoloom::tools::denoise
