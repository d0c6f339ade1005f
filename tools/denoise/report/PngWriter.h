#pragma once

#include <cairo.h>

#include <string>

namespace sonoloom::tools::denoise {

// Encodes a cairo RGB24 image as an 8-bit RGB PNG with libpng. cairo's own writer always
// compresses at zlib's default level, which for a spectrogram's fine texture costs more than all
// the rest of the picture; a fast level keeps the picture cheap next to the denoising.
class PngWriter {
public:
    // Throws std::runtime_error.
    static std::string encode(cairo_surface_t* image);
};

}  // namespace sonoloom::tools::denoise
