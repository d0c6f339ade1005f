#include "report/PngWriter.h"

#include <png.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <unordered_map>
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

// Anti-aliased text and lines are the pictures' only greys; 64 levels of them look the same as 256
// and leave room in a palette for every other colour.
std::uint32_t withCoarseGrey(std::uint32_t colour) {
    const std::uint32_t r = (colour >> 16) & 0xffu;
    if (r != ((colour >> 8) & 0xffu) || r != (colour & 0xffu)) {
        return colour;
    }
    const std::uint32_t level = std::min<std::uint32_t>(255, (r + 2) / 4 * 4);
    return (level << 16) | (level << 8) | level;
}

// The image's colours (greys coarsened) when there are at most 256 of them; else none.
std::vector<std::uint32_t> paletteOf(const unsigned char* data, int width, int height, int stride) {
    std::vector<std::uint32_t> palette;
    std::unordered_map<std::uint32_t, bool> seen;
    std::uint32_t last = 0xffffffffu;
    for (int y = 0; y < height; ++y) {
        const auto* pixels = reinterpret_cast<const std::uint32_t*>(data + y * stride);
        for (int x = 0; x < width; ++x) {
            const std::uint32_t colour = pixels[x] & 0xffffffu;
            if (colour == last) {
                continue;
            }
            last = colour;
            if (seen.emplace(withCoarseGrey(colour), true).second) {
                if (palette.size() == 256) {
                    return {};
                }
                palette.push_back(withCoarseGrey(colour));
            }
        }
    }
    return palette;
}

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
        // A picture of few colours (the spectrogram's come in steps) goes out with a palette, in
        // a third of the bytes.
        const std::vector<std::uint32_t> palette = paletteOf(data, width, height, stride);
        const bool indexed = !palette.empty();
        png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height),
                     8, indexed ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        std::vector<png_color> entries;
        for (std::uint32_t colour : palette) {
            entries.push_back({static_cast<png_byte>(colour >> 16),
                               static_cast<png_byte>(colour >> 8), static_cast<png_byte>(colour)});
        }
        if (indexed) {
            png_set_PLTE(png, info, entries.data(), static_cast<int>(entries.size()));
        }
        // Measured on a 10-minute file's picture: level 2 with the "up" filter is 4x faster than
        // cairo's writer and no larger.
        png_set_compression_level(png, 2);
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
        png_write_info(png, info);
        std::vector<png_byte> row(static_cast<std::size_t>(width) * 3);
        std::unordered_map<std::uint32_t, png_byte> indexOf;
        for (std::size_t i = 0; i < palette.size(); ++i) {
            indexOf[palette[i]] = static_cast<png_byte>(i);
        }
        for (int y = 0; y < height; ++y) {
            const auto* pixels = reinterpret_cast<const std::uint32_t*>(data + y * stride);
            if (indexed) {
                // Neighbours often share a colour: the last lookup is reused.
                std::uint32_t last = pixels[0] & 0xffffffu;
                png_byte lastIndex = indexOf[withCoarseGrey(last)];
                for (int x = 0; x < width; ++x) {
                    const std::uint32_t colour = pixels[x] & 0xffffffu;
                    if (colour != last) {
                        last = colour;
                        lastIndex = indexOf[withCoarseGrey(colour)];
                    }
                    row[x] = lastIndex;
                }
            } else {
                for (int x = 0; x < width; ++x) {
                    row[3 * x] = static_cast<png_byte>(pixels[x] >> 16);
                    row[3 * x + 1] = static_cast<png_byte>(pixels[x] >> 8);
                    row[3 * x + 2] = static_cast<png_byte>(pixels[x]);
                }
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
