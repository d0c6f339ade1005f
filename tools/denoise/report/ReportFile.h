#pragma once

#include <cstddef>
#include <string>

namespace sonoloom::tools::denoise {

// Files of the report directory and of --spectrogram.
class ReportFile {
public:
    // Writes bytes to a temporary file beside path and renames it into place, so a reader never
    // sees half a file. Throws std::runtime_error ("path: reason").
    static void write(const std::string& path, const std::string& bytes);
    // Renames a finished temporary file into place; removes it and throws std::runtime_error when
    // that fails.
    static void commit(const std::string& temporaryPath, const std::string& path);
    // A temporary name beside path, unique within the process.
    static std::string temporaryPathFor(const std::string& path);

    // A name for a file's pictures and excerpts that is the same in every file system and URL:
    // the position in the run, then the file's stem with anything but [A-Za-z0-9._-] as '_'.
    // ("talks/Day 1.wav", 2 -> "003-Day_1")
    static std::string stemFor(const std::string& inputPath, std::size_t index);
};

}  // namespace sonoloom::tools::denoise
