#include "DenoiserSignals.h"
#include "PluginInstance.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <random>
#include <vector>

namespace sonoloom::live::test {
namespace {

struct AllocationCase {
    Standard standard;
    double rate;
    unsigned channels;
    std::size_t largestBlock;  // beyond the plug-in's own largest chunk: cut up inside run()
};

void PrintTo(const AllocationCase& row, std::ostream* stream) {
    *stream << (row.standard == Standard::Lv2 ? "Lv2 " : "Ladspa ") << row.rate << " Hz, "
            << row.channels << " channels";
}

class LiveAllocationTest : public ::testing::TestWithParam<AllocationCase> {};

// After instantiate and activate, run() allocates nothing, from its first call on, whatever the
// block sizes (random ones up to the largest; 1 frame; larger than the plug-in's chunk). The
// builder thread, idle while no control changes, counts too: the counter is process-wide.
TEST_P(LiveAllocationTest, RunAllocatesNothing) {
    const AllocationCase& row = GetParam();
    const std::vector<float> input =
        denoise::test::noisySpeech(20.0, static_cast<int>(row.rate), row.channels, 12);
    PluginInstance plugin(row.standard, row.channels, row.rate);
    plugin.set(Control::GateThreshold, 0.5f);
    plugin.deactivate();
    plugin.activate();
    std::mt19937 random(static_cast<std::uint32_t>(row.rate));
    std::uniform_int_distribution<std::size_t> size(1, row.largestBlock);
    std::vector<std::size_t> blocks{1, row.largestBlock};
    for (int i = 0; i < 500; ++i) {
        blocks.push_back(size(random));
    }
    std::vector<float> output(input.size());
    {
        // The host's buffers are sized here, with no frames run.
        std::vector<float> none;
        plugin.processInto(none, blocks, none);
    }
    const sonoloom::test::AllocationCounter counter;
    plugin.processInto(input, blocks, output);
    EXPECT_EQ(counter.mallocCount(), 0u);
    EXPECT_EQ(counter.newCount(), 0u);
    // It ran: the denoised speech came out.
    float peak = 0.0f;
    for (const float sample : output) {
        peak = std::max(peak, std::fabs(sample));
    }
    EXPECT_GT(peak, 0.05f);
}

INSTANTIATE_TEST_SUITE_P(Rates, LiveAllocationTest,
                         ::testing::Values(AllocationCase{Standard::Lv2, 44100, 2, 4096},
                                           AllocationCase{Standard::Lv2, 48000, 1, 8192},
                                           AllocationCase{Standard::Ladspa, 44100, 1, 9000},
                                           AllocationCase{Standard::Ladspa, 48000, 2, 1024}),
                         [](const auto& info) {
                             return std::string(info.param.standard == Standard::Lv2 ? "Lv2"
                                                                                     : "Ladspa") +
                                    std::to_string(static_cast<int>(info.param.rate)) + "x" +
                                    std::to_string(info.param.channels);
                         });

}  // namespace
}  // namespace sonoloom::live::test
