/*
 * Checks that SampleWidth::bytesOf gives the bytes per sample for libsndfile format codes.
 * Fixed-width PCM, µ-law, A-law and float subtypes map to their size, and compressed codecs map to
 * no value. The rows pair subtypes with different containers and a big-endian flag, so a passing
 * table shows those bits do not change the answer.
 */
#include <gtest/gtest.h>
#include "SampleWidth.h"

#include <sndfile.h>

#include <optional>

namespace sonoloom::tools::denoise::test {

using audiofile::SampleWidth;
namespace {

// The width comes from the subtype alone, whatever the container and endianness bits beside it;
// the codecs have none.
TEST(SampleWidthTest, FixedWidthsAndNoneForTheCodecs) {
    const struct {
        int format;
        // std::nullopt marks a format with no fixed width per sample.
        std::optional<std::size_t> bytes;
    } rows[] = {
        {SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1},
        {SF_FORMAT_AIFF | SF_FORMAT_PCM_S8, 1},
        {SF_FORMAT_AU | SF_FORMAT_ULAW, 1},
        {SF_FORMAT_WAV | SF_FORMAT_ALAW, 1},
        {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2},
        {SF_FORMAT_RAW | SF_FORMAT_PCM_24 | SF_ENDIAN_BIG, 3},
        {SF_FORMAT_W64 | SF_FORMAT_PCM_32, 4},
        {SF_FORMAT_WAV | SF_FORMAT_FLOAT, 4},
        {SF_FORMAT_AU | SF_FORMAT_DOUBLE, 8},
        {SF_FORMAT_WAV | SF_FORMAT_GSM610, std::nullopt},
        {SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, std::nullopt},
        {SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 3},
        {SF_FORMAT_OGG | SF_FORMAT_VORBIS, std::nullopt},
        {SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, std::nullopt},
        {SF_FORMAT_OGG | SF_FORMAT_OPUS, std::nullopt},
    };
    for (const auto& row : rows) {
        // The format prints in hex so that container, subtype and endian bits can be told apart in
        // a failure.
        EXPECT_EQ(SampleWidth::bytesOf(row.format), row.bytes) << std::hex << row.format;
    }
}

}  // namespace
}  // namespace sonoloom::tools::denoise::test
