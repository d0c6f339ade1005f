#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sonoloom::tools::denoise::test {

// A PNG decoded with cairo's reader, for looking at the pixels of a picture.
class PngImage {
public:
    // Throws std::runtime_error when the bytes are not a PNG cairo reads.
    static PngImage decode(const std::string& bytes);
    static PngImage load(const std::string& path);

    int width() const { return w; }
    int height() const { return h; }
    std::uint32_t rgb(int x, int y) const { return pixels[static_cast<std::size_t>(y) * w + x]; }
    // Relative luminance, 0..1.
    double luminance(int x, int y) const;
    // Mean luminance of the pixels x in [x0, x1) on row y.
    double rowLuminance(int y, int x0, int x1) const;

private:
    int w = 0;
    int h = 0;
    std::vector<std::uint32_t> pixels;  // 0xRRGGBB
};

}  // namespace sonoloom::tools::denoise::test
