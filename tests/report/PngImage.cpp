/*
 * Decodes PNG bytes for the tests with cairo's stream reader and copies the pixels into a
 * row-major vector of 0xRRGGBB values. decode feeds cairo from an in-memory string through the
 * Reader cursor and readFrom. load reads a whole file into a string and passes it to decode.
 * luminance weights the channels with the Rec. 709 coefficients, and rowLuminance averages that
 * weighting along part of one row.
 */
#include "PngImage.h"

#include <cairo.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

namespace sonoloom::tools::denoise::test {

namespace {

// Holds a reference to the caller's bytes, which stay alive for the whole decode call, plus a read
// position that only moves forward.
struct Reader {
    const std::string& bytes;
    std::size_t position = 0;
};

cairo_status_t readFrom(void* closure, unsigned char* data, unsigned int length) {
    auto* reader = static_cast<Reader*>(closure);
    // A request longer than what remains fails outright rather than being partly filled. Because
    // the position never passes the size, the subtraction cannot wrap.
    if (reader->bytes.size() - reader->position < length) {
        return CAIRO_STATUS_READ_ERROR;
    }
    std::memcpy(data, reader->bytes.data() + reader->position, length);
    reader->position += length;
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

PngImage PngImage::decode(const std::string& bytes) {
    Reader reader{bytes};
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
        cairo_image_surface_create_from_png_stream(readFrom, &reader), cairo_surface_destroy);
    // On failure cairo returns an error surface rather than null, so its status is what shows
    // whether decoding worked.
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
        throw std::runtime_error(std::string("not a PNG: ") +
                                 cairo_status_to_string(cairo_surface_status(surface.get())));
    }
    PngImage image;
    image.w = cairo_image_surface_get_width(surface.get());
    image.h = cairo_image_surface_get_height(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    const unsigned char* data = cairo_image_surface_get_data(surface.get());
    image.pixels.resize(static_cast<std::size_t>(image.w) * image.h);
    for (int y = 0; y < image.h; ++y) {
        // Rows lie stride bytes apart, which may be more than 4 * width, so each row is addressed
        // separately.
        const auto* line = reinterpret_cast<const std::uint32_t*>(data + y * stride);
        for (int x = 0; x < image.w; ++x) {
            // Masking drops the top byte of cairo's 32-bit pixel, leaving 0xRRGGBB.
            image.pixels[static_cast<std::size_t>(y) * image.w + x] = line[x] & 0xffffffu;
        }
    }
    return image;
}

PngImage PngImage::load(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw std::runtime_error(path + ": cannot open");
    }
    return decode(std::string(std::istreambuf_iterator<char>(file), {}));
}

double PngImage::luminance(int x, int y) const {
    const std::uint32_t value = rgb(x, y);
    const double r = ((value >> 16) & 0xff) / 255.0;
    const double g = ((value >> 8) & 0xff) / 255.0;
    const double b = (value & 0xff) / 255.0;
    // Pure white gives 1.0 and pure green 0.7152.
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

double PngImage::rowLuminance(int y, int x0, int x1) const {
    double sum = 0.0;
    for (int x = x0; x < x1; ++x) {
        sum += luminance(x, y);
    }
    return sum / (x1 - x0);
}

}  // namespace sonoloom::tools::denoise::test
