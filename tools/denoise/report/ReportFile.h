#pragma once

#include <cstddef>
#include <string>

namespace sonoloom::tools::denoise {

// Files of the report directory and of --spectrogram.
class ReportFile {
public:
    // Writes bytes through an AtomicFile: a reader never sees half a file, and a failure or an
    // interrupt (a second Ctrl-C included) leaves no temporary file behind. Throws ToolError.
    static void write(const std::string& path, const std::string& bytes);

    // A name for a file's pictures and excerpts that is the same in every file system and URL:
    // the position in the run, then the file's stem with anything but [A-Za-z0-9._-] as '_'.
    // ("talks/Day 1.wav", 2 -> "003-Day_1")
    static std::string stemFor(const std::string& inputPath, std::size_t index);
};

}  // namespace sonoloom::tools::denoise
