#pragma once

#include "jobs/SideOutput.h"

#include <sonoloom/audiofile/AtomicFile.h>

#include <sonoloom/denoise/Quality.h>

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
    // Also each block's level before and after (dB full scale, all channels; the output as
    // written, so with --keep-latency late by the latency), and the limit in force and the gate's
    // gain when `limited` and `gated`. existing: whether a file that appeared at path during the
    // run may be replaced.
    static void write(const std::string& path, const std::vector<std::vector<float>>& probabilities,
                      const std::vector<sonoloom::denoise::BlockFigures>& blocks, bool limited,
                      bool gated, audiofile::AtomicFile::Existing existing);
    // --vad's writer (see SideOutputKind): the job's figures, with the limit and the gate when
    // the run used them. Throws ToolError when the voice activity cannot be read.
    static void writeSideOutput(const std::string& path, const SideOutputSource& source);
};

}  // namespace sonoloom::tools::denoise
