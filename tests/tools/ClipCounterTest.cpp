/*
 * Checks that ClipCounter, built from a libsndfile format, counts exactly the samples that
 * libsndfile writes at that format's extreme codes. It also checks that ClipNote's text gives the
 * count in singular or plural, suggests float output for a WAV with PCM 16, does not for FLAC, and
 * wording differs for a float WAV. Each case writes a sweep of values around plus and minus one,
 * reads the codes back as ints and compares the two counts.
 */
#include "jobs/ClipNote.h"

#include <sonoloom/denoisefile/ClipCounter.h>

#include "TestAudio.h"

#include <gtest/gtest.h>

#include <sndfile.h>

#include <cstdint>
#include <vector>

namespace sonoloom::tools::denoise::test {

using denoisefile::ClipCounter;
using sonoloom::denoisefile::ClipCounter;
namespace {

struct ClipCase {
    const char* name;
    int format;
    int bits;  // 0: float
};

class ClipCounterTest : public ::testing::TestWithParam<ClipCase> {};

// The count must match what libsndfile itself writes as the extreme codes, sample for sample,
// for values swept across both ends of the range.
TEST_P(ClipCounterTest, CountsExactlyTheSamplesLibsndfileWritesAtFullScale) {
    const int format = GetParam().format;
    const int bits = GetParam().bits;
    std::vector<float> samples;
    // Values run from 0.996 to 1.001 in steps of 1e-6, each with its negation, so both ends are
    // crossed from inside and outside: 5001 pairs.
    for (int step = -4000; step <= 1000; ++step) {
        const float magnitude = 1.0f + static_cast<float>(step) * 1e-6f;
        samples.push_back(magnitude);
        samples.push_back(-magnitude);
    }
    // The zero makes 10003 samples, so the two calls below take 5001 and 5002.
    samples.push_back(0.0f);

    TemporaryDirectory dir;
    Audio audio;
    audio.sampleRate = 8000;
    audio.channels = 1;
    audio.format = format;
    audio.samples = samples;
    writeAudio(dir / "clip.wav", audio);  // with libsndfile's clipping, as the tool writes

    SF_INFO info{};
    SNDFILE* file = sf_open((dir / "clip.wav").c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr);
    std::vector<int> codes(samples.size());
    ASSERT_EQ(sf_read_int(file, codes.data(), static_cast<sf_count_t>(codes.size())),
              static_cast<sf_count_t>(codes.size()));
    sf_close(file);
    std::uint64_t extremes = 0;
    for (std::size_t i = 0; i < codes.size(); ++i) {
        // Read as int, every integer format comes back shifted to the top of 32 bits.
        const std::int64_t largest =
            bits == 0 ? 0 : ((std::int64_t{1} << (bits - 1)) - 1) << (32 - bits);
        // A float file has no top code, so the extreme is judged by the value written: at or
        // beyond plus or minus one.
        const bool isExtreme = bits == 0 ? samples[i] >= 1.0f || samples[i] <= -1.0f
                                         : codes[i] == largest || codes[i] == INT32_MIN;
        extremes += isExtreme ? 1 : 0;
    }
    // Makes sure the sweep really reaches full scale, so the equality below cannot pass with two
    // counts of zero.
    ASSERT_GT(extremes, 100u);

    // Splitting the input over two calls checks that the count adds up across calls.
    ClipCounter counter(format);
    counter.count(samples.data(), samples.size() / 2);
    counter.count(samples.data() + samples.size() / 2, samples.size() - samples.size() / 2);
    EXPECT_EQ(counter.getClipped(), extremes);
}

INSTANTIATE_TEST_SUITE_P(Table, ClipCounterTest,
                         ::testing::Values(ClipCase{"Pcm16", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16},
                                           ClipCase{"Pcm24", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 24},
                                           ClipCase{"Pcm32", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 32},
                                           ClipCase{"UnsignedEightBit",
                                                    SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 8},
                                           ClipCase{"Float", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ClipNoteTest, DescriptionSaysHowManyAndWhatToDo) {
    EXPECT_EQ(ClipNote::describe(1, SF_FORMAT_FLAC | SF_FORMAT_PCM_16),
              "1 sample at full scale (clipped; lower the input's level)");
    // WAV holds float, so the peaks can be kept.
    EXPECT_EQ(ClipNote::describe(91486, SF_FORMAT_WAV | SF_FORMAT_PCM_16),
              "91486 samples at full scale (clipped; lower the input's level, or keep the peaks "
              "with --sample-format f32)");
    EXPECT_NE(ClipNote::describe(7, SF_FORMAT_WAV | SF_FORMAT_FLOAT).find("kept beyond it"),
              std::string::npos);
}

}  // namespace
}  // namespace sonoloom::tools::denoise::test
