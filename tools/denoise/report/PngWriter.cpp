#include "report/PngWriter.h"

#include <png.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace sonoloom::tools::denoise {

namespace {

void appendToString(png_structp png, png_bytep data, png_size_t length) {
    static_cast<std::string*>(png_get_io_ptr(png))
        ->append(reinterpret_cast<const char*>(data), length);
}

void flushNothing(png_structp) {}

[[noreturn]] void failWith(png_structp, png_const_charp message) {
    throw std::runtime_error(std::string("PNG: ") + message);
}

void ignoreWarning(png_structp, png_const_charp) {}

}  // namespace

std::string PngWriter::encode(cairo_surface_t* image) {
    cairo_surface_flush(image);
    if (cairo_image_surface_get_format(image) != CAIRO_FORMAT_RGB24) {
        throw std::invalid_argument("PngWriter: an RGB24 image is needed");
    }
    const int width = cairo_image_surface_get_width(image);
    const int height = cairo_image_surface_get_height(image);
    const int stride = cairo_image_surface_get_stride(image);
    const unsigned char* data = cairo_image_surface_get_data(image);

    // libpng reports errors through a callback; throwing from it unwinds past libpng's frames,
    // which hold no resources of their own beyond the structs destroyed below.
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, failWith, ignoreWarning);
    if (png == nullptr) {
        throw std::runtime_error("PNG: cannot create the encoder");
    }
    png_infop info = png_create_info_struct(png);
    std::string bytes;
    try {
        if (info == nullptr) {
            throw std::runtime_error("PNG: cannot create the encoder");
        }
        png_set_write_fn(png, &bytes, appendToString, flushNothing);
        png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height),
                     8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        // Measured on a 10-minute file's picture: level 2 with the "up" filter is 4x faster than
        // cairo's writer and no larger.
        png_set_compression_level(png, 2);
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
        png_write_info(png, info);
        std::vector<png_byte> row(static_cast<std::size_t>(width) * 3);
        for (int y = 0; y < height; ++y) {
            const auto* pixels = reinterpret_cast<const std::uint32_t*>(data + y * stride);
            for (int x = 0; x < width; ++x) {
                row[3 * x] = static_cast<png_byte>(pixels[x] >> 16);
                row[3 * x + 1] = static_cast<png_byte>(pixels[x] >> 8);
                row[3 * x + 2] = static_cast<png_byte>(pixels[x]);
            }
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
    } catch (...) {
        png_destroy_write_struct(&png, &info);
        throw;
    }
    png_destroy_write_struct(&png, &info);
    return bytes;
}

}  // namespace sonoloom::tools::denoise
