#include "DenoiserSignals.h"
#include "support/AllocationCounter.h"

#include <sonoloom/denoise/Denoiser.h>

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace sonoloom::denoise::test {
namespace {

struct AllocationCase {
    const char* name;
    double rate;
    unsigned channels;
    std::size_t chunk;  // the first call's size; later ones are at most this
    // Resampled, libsoxr sets its stages up lazily in the first seconds: counted after these.
    double warmUpSeconds;
    void (*configure)(Settings&);
};

void PrintTo(const AllocationCase& row, std::ostream* stream) {
    *stream << row.name;
}

const AllocationCase kAllocationCases[] = {
    {"Plain48kMonoBlocks", 48000, 1, 480, 0.0, [](Settings&) {}},
    {"Gate48kStereoOddChunks", 48000, 2, 333, 0.0, [](Settings& s) { s.gateThreshold = 0.5; }},
    {"Auto48kMonoLargeChunks", 48000, 1, 8192, 0.0,
     [](Settings& s) { s.autoAttenuationLimit = true; }},
    {"Gate44kStereo", 44100, 2, 441, 3.0, [](Settings& s) { s.gateThreshold = 0.5; }},
    {"Auto16kMonoLargeChunks", 16000, 1, 4096, 3.0,
     [](Settings& s) { s.autoAttenuationLimit = true; }},
    {"LimitKeepLatency22kStereo", 22050, 2, 1024, 3.0,
     [](Settings& s) {
         s.attenuationLimitDb = 12.0;
         s.keepLatency = true;
     }},
    {"Bypass48kStereoTinyChunks", 48000, 2, 64, 0.0, [](Settings& s) { s.bypass = true; }},
};

class DenoiserAllocationTest : public ::testing::TestWithParam<AllocationCase> {};

// What an audio callback does: after its first call (and libsoxr's set-up when resampling),
// process() with chunks no larger (some smaller, some empty) allocates nothing, into an output
// reserved up front.
TEST_P(DenoiserAllocationTest, AfterTheFirstCallProcessAllocatesNothing) {
    const AllocationCase& row = GetParam();
    Settings settings;
    settings.sampleRate = row.rate;
    settings.channels = row.channels;
    row.configure(settings);
    Denoiser denoiser(settings);
    const std::vector<float> input = noisySpeech(6.0, static_cast<int>(row.rate), row.channels, 11);
    const std::size_t frames = input.size() / row.channels;
    std::vector<float> output;
    output.reserve(denoiser.maxOutputFrames(frames) * row.channels);
    denoiser.process(input.data(), row.chunk, output);
    std::size_t offset = row.chunk;
    const auto warmUp = static_cast<std::size_t>(row.warmUpSeconds * row.rate);
    for (; offset < warmUp; offset += row.chunk) {
        denoiser.process(input.data() + offset * row.channels, row.chunk, output);
    }

    const sonoloom::test::AllocationCounter counter;
    for (std::size_t call = 0; offset < frames; ++call) {
        const std::size_t wanted = call % 5 == 4 ? 0 : row.chunk - (call % 3) * (row.chunk / 4);
        const std::size_t count = std::min(wanted, frames - offset);
        denoiser.process(input.data() + offset * row.channels, count, output);
        offset += count;
    }
    EXPECT_EQ(counter.newCount(), 0u);
    EXPECT_EQ(counter.mallocCount(), 0u);
    EXPECT_GT(output.size(), input.size() / 2);
}

INSTANTIATE_TEST_SUITE_P(Cases, DenoiserAllocationTest, ::testing::ValuesIn(kAllocationCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sonoloom::denoise::test
