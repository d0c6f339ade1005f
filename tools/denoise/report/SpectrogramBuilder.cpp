#include "report/SpectrogramBuilder.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <new>

namespace sonoloom::tools::denoise {

namespace {

// FFTW's planner is not thread-safe, and jobs build their spectrograms on several workers.
std::mutex& plannerMutex() {
    static std::mutex mutex;
    return mutex;
}

// About 21 ms: fine enough in time for speech, 47 Hz bins at 48 kHz.
std::size_t fftSizeFor(double sampleRate) {
    std::size_t size = 64;
    while (static_cast<double>(size) < sampleRate * 0.02 && size < 16384) {
        size *= 2;
    }
    return size;
}

// Every sample is looked at. Narrow columns get windows overlapping by half; a column many windows
// wide averages enough of them without overlap, which halves the cost of a long file.
std::uint64_t hopFor(std::uint64_t columnFrames, std::size_t fftSize) {
    const std::uint64_t hop = columnFrames >= 8 * fftSize ? fftSize : fftSize / 2;
    return std::min(columnFrames, hop);
}

std::uint64_t divideRoundingUp(std::uint64_t a, std::uint64_t b) {
    return (a + b - 1) / b;
}

}  // namespace

SpectrogramBuilder::SpectrogramBuilder(const Settings& settings)
    : sampleRate(settings.sampleRate),
      fftSize(fftSizeFor(settings.sampleRate)),
      maxColumns(std::max<std::size_t>(2, settings.maxColumns & ~std::size_t{1})),
      firstFrame(settings.firstFrame),
      endFrame(settings.endFrame),
      history(fftSize, 0.0f),
      window(fftSize),
      powerSums(maxColumns * (fftSize / 2 + 1), 0.0f),
      columnCounts(maxColumns, 0) {
    // Narrow columns for short streams; for a known length, the width that fills maxColumns.
    columnFrames = fftSize / 8;
    if (settings.expectedFrames) {
        std::uint64_t expected = *settings.expectedFrames;
        if (endFrame) {
            expected = std::min(expected, *endFrame);
        }
        expected = expected > firstFrame ? expected - firstFrame : 0;
        columnFrames = std::max(columnFrames, divideRoundingUp(expected, maxColumns));
    }
    hop = hopFor(columnFrames, fftSize);
    nextCentre = hop / 2;
    // The history starts as half a window of silence, so the first window is centred on frame 0.
    framesFed = fftSize / 2;
    historyPosition = fftSize / 2;

    double windowSum = 0.0;
    for (std::size_t i = 0; i < fftSize; ++i) {
        window[i] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i) /
                                                            static_cast<double>(fftSize)));
        windowSum += window[i];
    }
    powerScale = static_cast<float>(4.0 / (windowSum * windowSum));

    std::lock_guard<std::mutex> lock(plannerMutex());
    fftInput = fftwf_alloc_real(fftSize);
    fftOutput = fftwf_alloc_complex(fftSize / 2 + 1);
    if (fftInput == nullptr || fftOutput == nullptr) {
        fftwf_free(fftInput);
        fftwf_free(fftOutput);
        throw std::bad_alloc();
    }
    plan = fftwf_plan_dft_r2c_1d(static_cast<int>(fftSize), fftInput, fftOutput, FFTW_MEASURE);
}

SpectrogramBuilder::~SpectrogramBuilder() {
    std::lock_guard<std::mutex> lock(plannerMutex());
    fftwf_destroy_plan(plan);
    fftwf_free(fftInput);
    fftwf_free(fftOutput);
}

void SpectrogramBuilder::push(const std::vector<std::vector<float>>& channels, std::size_t frames) {
    if (finished || channels.empty()) {
        return;
    }
    // The part of this piece inside [firstFrame, endFrame).
    const std::uint64_t pieceStart = streamPosition;
    streamPosition += frames;
    const std::uint64_t from = std::max(pieceStart, firstFrame);
    const std::uint64_t to = endFrame ? std::min(streamPosition, *endFrame) : streamPosition;
    if (from >= to) {
        return;
    }
    // In spans that end where the history wraps or the next FFT frame is due, so the per-sample
    // work is a copy (one channel) or a sum (several).
    const float gain = 1.0f / static_cast<float>(channels.size());
    auto index = static_cast<std::size_t>(from - pieceStart);
    const auto end = static_cast<std::size_t>(to - pieceStart);
    while (index < end) {
        const std::uint64_t untilDue = nextCentre + fftSize - framesFed;
        const std::size_t span = static_cast<std::size_t>(
            std::min<std::uint64_t>({end - index, untilDue, fftSize - historyPosition}));
        float* target = &history[historyPosition];
        if (channels.size() == 1) {
            std::copy_n(&channels[0][index], span, target);
        } else {
            std::copy_n(&channels[0][index], span, target);
            for (std::size_t c = 1; c < channels.size(); ++c) {
                const float* source = &channels[c][index];
                for (std::size_t i = 0; i < span; ++i) {
                    target[i] += source[i];
                }
            }
            for (std::size_t i = 0; i < span; ++i) {
                target[i] *= gain;
            }
        }
        index += span;
        framesUsed += span;
        advance(span);
    }
}

void SpectrogramBuilder::finish() {
    if (finished) {
        return;
    }
    // Silence after the end until every frame centred inside the stream is done.
    while (nextCentre < framesUsed) {
        feed(0.0f);
    }
    // A last column shorter than the hop may hold no centre yet; the next one lies inside it.
    const std::size_t columns = getColumnCount();
    while (columns > 0 && columnCounts[columns - 1] == 0) {
        feed(0.0f);
    }
    finished = true;
}

void SpectrogramBuilder::feed(float sample) {
    history[historyPosition] = sample;
    advance(1);
}

void SpectrogramBuilder::advance(std::size_t samples) {
    historyPosition += samples;
    if (historyPosition == fftSize) {
        historyPosition = 0;
    }
    framesFed += samples;
    // The window centred on nextCentre spans fed samples [nextCentre, nextCentre + fftSize).
    if (framesFed == nextCentre + fftSize) {
        transform();
        nextCentre += hop;
    }
}

void SpectrogramBuilder::transform() {
    std::uint64_t column = nextCentre / columnFrames;
    while (column >= maxColumns) {
        mergeColumnPairs();
        column = nextCentre / columnFrames;
    }
    // historyPosition is the oldest sample.
    const std::size_t tail = fftSize - historyPosition;
    for (std::size_t i = 0; i < tail; ++i) {
        fftInput[i] = history[historyPosition + i] * window[i];
    }
    for (std::size_t i = tail; i < fftSize; ++i) {
        fftInput[i] = history[i - tail] * window[i];
    }
    fftwf_execute(plan);

    const std::size_t bins = getBinCount();
    float* sums = &powerSums[static_cast<std::size_t>(column) * bins];
    for (std::size_t bin = 0; bin < bins; ++bin) {
        const float re = fftOutput[bin][0];
        const float im = fftOutput[bin][1];
        sums[bin] += (re * re + im * im) * powerScale;
    }
    ++columnCounts[static_cast<std::size_t>(column)];
}

void SpectrogramBuilder::mergeColumnPairs() {
    const std::size_t bins = getBinCount();
    for (std::size_t column = 0; column < maxColumns / 2; ++column) {
        float* target = &powerSums[column * bins];
        const float* first = &powerSums[2 * column * bins];
        const float* second = first + bins;
        for (std::size_t bin = 0; bin < bins; ++bin) {
            target[bin] = first[bin] + second[bin];
        }
        columnCounts[column] = columnCounts[2 * column] + columnCounts[2 * column + 1];
    }
    std::fill(powerSums.begin() + static_cast<std::ptrdiff_t>(maxColumns / 2 * bins),
              powerSums.end(), 0.0f);
    std::fill(columnCounts.begin() + static_cast<std::ptrdiff_t>(maxColumns / 2),
              columnCounts.end(), 0u);
    columnFrames *= 2;
    hop = hopFor(columnFrames, fftSize);
}

std::size_t SpectrogramBuilder::getColumnCount() const {
    return static_cast<std::size_t>(
        std::min<std::uint64_t>(maxColumns, divideRoundingUp(framesUsed, columnFrames)));
}

float SpectrogramBuilder::getPower(std::size_t column, std::size_t bin) const {
    const std::uint32_t count = columnCounts[column];
    if (count == 0) {
        return 0.0f;
    }
    return powerSums[column * getBinCount() + bin] / static_cast<float>(count);
}

}  // namespace sonoloom::tools::denoise
