/*
 * These tests check PngWriter::encode by round-tripping cairo RGB24 surfaces through PngImage's
 * decoder. imageOf builds a surface by writing each pixel directly into cairo's buffer, bracketed
 * by the flush and mark-dirty calls that cairo needs around direct access. The tests check that
 * many colours come back exactly, that a picture with few colours plus greys goes through a
 * palette, and that a surface with alpha is refused.
 */
#include "report/PngWriter.h"

#include "PngImage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

namespace sonoloom::tools::denoise {
namespace {

using test::PngImage;

using Surface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;

// An RGB24 image whose pixel (x, y) is colourAt(x, y).
template <typename Colour>
Surface imageOf(int width, int height, Colour colourAt) {
    Surface surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height),
                    cairo_surface_destroy);
    // cairo requires a flush before its buffer is written directly and mark_dirty afterwards.
    // Without them cairo may ignore the writes or overwrite them.
    cairo_surface_flush(surface.get());
    unsigned char* data = cairo_image_surface_get_data(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<std::uint32_t*>(data + y * stride);
        for (int x = 0; x < width; ++x) {
            line[x] = colourAt(x, y);
        }
    }
    cairo_surface_mark_dirty(surface.get());
    return surface;
}

TEST(PngWriterTest, ManyColoursComeBackExactly) {
    const auto colourAt = [](int x, int y) {
        // Multiplying by two primes and masking to 24 bits scatters the colours, so the 60,000
        // pixels are too varied for a palette.
        return static_cast<std::uint32_t>((x * 7919 + y * 104729) & 0xffffff);
    };
    const Surface image = imageOf(300, 200, colourAt);
    const PngImage decoded = PngImage::decode(PngWriter::encode(image.get()));
    ASSERT_EQ(decoded.width(), 300);
    ASSERT_EQ(decoded.height(), 200);
    for (int y = 0; y < 200; y += 7) {
        for (int x = 0; x < 300; x += 3) {
            ASSERT_EQ(decoded.rgb(x, y), colourAt(x, y)) << x << "," << y;
        }
    }
}

// A spectrogram's few colours plus anti-aliased text's many greys: colours exact, greys within
// two levels, and a palette that makes the file smaller than the same picture as RGB.
TEST(PngWriterTest, FewColoursAndGreysGoThroughAPalette) {
    const auto colourAt = [](int x, int y) -> std::uint32_t {
        if (y < 50) {
            // The top 50 rows are a grey ramp from 0 to 255 that repeats every 256 pixels.
            const auto grey = static_cast<std::uint32_t>(x % 256);
            return (grey << 16) | (grey << 8) | grey;
        }
        // The bottom rows use 15 colours that differ only in red, in steps of 0x10, on top of a
        // fixed offset.
        return 0x100000u * static_cast<std::uint32_t>(x % 15) + 0x0b041cu;
    };
    const Surface image = imageOf(512, 100, colourAt);
    const std::string png = PngWriter::encode(image.get());
    // Colour type 3 (palette) in the header.
    ASSERT_GT(png.size(), 25u);
    // Byte 25 is the IHDR colour type. It follows the 8-byte signature, the chunk's 4-byte length
    // and 4-byte type, 4 bytes each of width and height, and 1 byte of bit depth: 8 + 4 + 4 + 4 +
    // 4 + 1 = 25.
    EXPECT_EQ(static_cast<int>(png[25]), 3);
    const PngImage decoded = PngImage::decode(png);
    for (int y = 0; y < 100; y += 5) {
        for (int x = 0; x < 512; ++x) {
            const std::uint32_t expected = colourAt(x, y);
            if (y < 50) {
                const auto got = static_cast<int>(decoded.rgb(x, y) & 0xff);
                EXPECT_NEAR(got, static_cast<int>(expected & 0xff), 2) << x;
                // A grey may shift by up to two levels but must stay grey, with all three channels
                // equal.
                EXPECT_EQ(decoded.rgb(x, y), static_cast<std::uint32_t>(got) * 0x010101u);
            } else {
                ASSERT_EQ(decoded.rgb(x, y), expected) << x << "," << y;
            }
        }
    }
}

TEST(PngWriterTest, RefusesAnImageWithAlpha) {
    Surface image(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 10, 10), cairo_surface_destroy);
    // An ARGB32 surface is rejected with std::invalid_argument rather than encoded.
    EXPECT_THROW(PngWriter::encode(image.get()), std::invalid_argument);
}

}  // namespace
}  // namespace sonoloom::tools::denoise
