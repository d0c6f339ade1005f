#pragma once

#include <string>
#include <vector>

namespace sonoloom::tools::denoise {

// The --vad file: one row per 10 ms block, the time of its first input sample and the
// voice-activity probability of each channel. Written whole through AtomicFile, so a failed job
// leaves no half-written file.
class VadCsvWriter {
public:
    // probabilities[c][b]: channel c, block b. Throws ToolError when the file cannot be written.
    static void write(const std::string& path,
                      const std::vector<std::vector<float>>& probabilities);
};

}  // namespace sonoloom::tools::denoise
