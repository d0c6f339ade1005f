#include "DenoiserSignals.h"
#include "support/AllocationCounter.h"

#include <sonoloom/denoise/Denoiser.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <random>
#include <vector>

namespace sonoloom::denoise::test {
namespace {

struct AllocationCase {
    const char* name;
    double rate;
    unsigned channels;
    std::size_t maxChunk;  // Settings::maxChunkFrames; the calls take random sizes up to it
    double seconds;        // of audio streamed through the counted calls
    std::uint32_t seed;
    void (*configure)(Settings&);
};

void PrintTo(const AllocationCase& row, std::ostream* stream) {
    *stream << row.name;
}

// Minutes of audio in random chunk sizes: libsoxr used to grow its buffers inside process() at
// whatever moment the chunks first added up to a new worst case (15 s, 42 s, 55 s in).
const AllocationCase kAllocationCases[] = {
    {"Plain16kMono", 16000, 1, 4096, 150.0, 1, [](Settings&) {}},
    {"Auto16kMonoOtherSeed", 16000, 1, 4096, 120.0, 7,
     [](Settings& s) { s.autoAttenuationLimit = true; }},
    {"Limit22kStereoKeepLatency", 22050, 2, 4096, 120.0, 3,
     [](Settings& s) {
         s.attenuationLimitDb = 12.0;
         s.keepLatency = true;
     }},
    {"Gate44kStereo", 44100, 2, 4096, 120.0, 5, [](Settings& s) { s.gateThreshold = 0.5; }},
    {"Plain44kMonoLargerThanPiece", 44100, 1, 9000, 60.0, 9, [](Settings&) {}},
    {"Gate48kStereoSmall", 48000, 2, 333, 30.0, 2, [](Settings& s) { s.gateThreshold = 0.5; }},
    {"Bypass48kStereo", 48000, 2, 1024, 30.0, 4, [](Settings& s) { s.bypass = true; }},
    // A rate with a long period against 48 kHz, primed with no more silence than it needs.
    {"Gate7999Stereo", 7999, 2, 4096, 60.0, 6, [](Settings& s) { s.gateThreshold = 0.5; }},
};

class DenoiserAllocationTest : public ::testing::TestWithParam<AllocationCase> {};

// What an audio callback does: once the Denoiser is made with the largest chunk it will get,
// process() with any chunk sizes up to it (empty ones too) allocates nothing, from the very first
// call, into an output the caller reserved once and empties after each call.
TEST_P(DenoiserAllocationTest, ProcessAllocatesNothingAfterConstruction) {
    const AllocationCase& row = GetParam();
    Settings settings;
    settings.sampleRate = row.rate;
    settings.channels = row.channels;
    settings.maxChunkFrames = row.maxChunk;
    row.configure(settings);
    const std::vector<float> loop = noisySpeech(8.0, static_cast<int>(row.rate), row.channels, 11);
    const std::size_t loopFrames = loop.size() / row.channels;
    Denoiser denoiser(settings);
    std::vector<float> output;
    output.reserve(denoiser.maxOutputFrames(row.maxChunk) * row.channels * 4);
    const std::size_t capacity = output.capacity();
    std::mt19937 random(row.seed);
    std::uniform_int_distribution<std::size_t> chunkSize(0, row.maxChunk);
    const auto total = static_cast<std::size_t>(row.seconds * row.rate);

    std::size_t delivered = 0;
    std::size_t calls = 0;
    std::size_t firstAllocatingCall = 0;
    std::size_t allocations = 0;
    for (std::size_t done = 0; done < total; ++calls) {
        // Always the largest now and then, so that it meets every state of the stream.
        const std::size_t wanted = calls % 50 == 0 ? row.maxChunk : chunkSize(random);
        const std::size_t offset = done % loopFrames;
        const std::size_t count = std::min({wanted, total - done, loopFrames - offset});
        const sonoloom::test::AllocationCounter counter;
        delivered += denoiser.process(loop.data() + offset * row.channels, count, output);
        if (counter.mallocCount() + counter.newCount() != 0 && allocations++ == 0) {
            firstAllocatingCall = calls;
            ADD_FAILURE() << "first allocation at " << static_cast<double>(done) / row.rate
                          << " s, in a call of " << count << " frames";
        }
        done += count;
        output.clear();
    }
    EXPECT_EQ(allocations, 0u) << "the first in call " << firstAllocatingCall;
    EXPECT_EQ(output.capacity(), capacity);
    // The stream kept flowing: all but what the pipeline holds back came out.
    EXPECT_GT(delivered, total - static_cast<std::size_t>(row.rate));
}

INSTANTIATE_TEST_SUITE_P(Cases, DenoiserAllocationTest, ::testing::ValuesIn(kAllocationCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sonoloom::denoise::test
