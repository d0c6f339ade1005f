/*
 * Builds the whole CSV in memory, a header and then one row per block, and writes it in one go
 * through AtomicFile. The file is committed only after the write has succeeded.
 */
#include "pipeline/VadCsvWriter.h"

#include "audio_io/AtomicFile.h"

#include <cstdio>
#include <sstream>

namespace sonoloom::tools::denoise {

void VadCsvWriter::write(const std::string& path,
                         const std::vector<std::vector<float>>& probabilities) {
    std::ostringstream text;
    text << "time_s";
    // One channel gets a single "vad" column; two channels give "time_s,vad_ch1,vad_ch2".
    if (probabilities.size() == 1) {
        text << ",vad";
    } else {
        for (std::size_t c = 0; c < probabilities.size(); ++c) {
            text << ",vad_ch" << (c + 1);
        }
    }
    text << '\n';
    // The row count comes from channel 0, so every other channel must hold at least that many
    // blocks.
    const std::size_t blocks = probabilities.empty() ? 0 : probabilities[0].size();
    char field[32];
    for (std::size_t block = 0; block < blocks; ++block) {
        // 10 ms blocks: the time of the block's first input sample.
        std::snprintf(field, sizeof(field), "%.2f", static_cast<double>(block) * 0.01);
        text << field;
        for (const auto& channel : probabilities) {
            std::snprintf(field, sizeof(field), ",%.4f", static_cast<double>(channel[block]));
            text << field;
        }
        text << '\n';
    }
    const std::string bytes = text.str();
    AtomicFile file(path);
    file.write(bytes.data(), bytes.size());
    file.commit();
}

}  // namespace sonoloom::tools::denoise
