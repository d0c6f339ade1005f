/*
 * Turns per-block voice-activity probabilities, and optionally each block's levels, limit and gate
 * gain, into CSV text built whole in memory, then hands it to AtomicFile in one write followed by
 * commit. writeSideOutput adapts the side-output interface to the full write: it reads the
 * denoiser's voice activity and block figures and takes from the settings whether the limit and
 * gate columns appear. The two-argument write gives the probabilities alone and replaces any file
 * that appeared at the path.
 */
#include "jobs/VadCsvWriter.h"

#include "common/ToolError.h"

#include <cmath>
#include <cstdio>
#include <sstream>

namespace sonoloom::tools::denoise {

using audiofile::AtomicFile;
using audiofile::ExitCode;

// An empty voice-activity result fails the job here, before any text is built or any file is
// opened at path.
void VadCsvWriter::writeSideOutput(const std::string& path, const SideOutputSource& source) {
    const sonoloom::denoise::Denoiser& denoiser = source.denoiser;
    if (denoiser.voiceActivity().empty()) {
        throw ToolError(ExitCode::Failure, path + ": the plug-in's voice activity cannot be read");
    }
    const sonoloom::denoise::Settings& denoise = source.denoise;
    // The limit column is asked for when attenuationLimitDb converts to true or the automatic
    // limit is on; the gate column only when a gate threshold is set.
    write(path, denoiser.voiceActivity(), denoiser.blocks(),
          denoise.attenuationLimitDb || denoise.autoAttenuationLimit,
          denoise.gateThreshold.has_value(), source.existing);
}

void VadCsvWriter::write(const std::string& path,
                         const std::vector<std::vector<float>>& probabilities) {
    write(path, probabilities, {}, false, false, AtomicFile::Existing::Replace);
}

void VadCsvWriter::write(const std::string& path,
                         const std::vector<std::vector<float>>& probabilities,
                         const std::vector<sonoloom::denoise::BlockFigures>& records,
                         bool limitedRun, bool gatedRun, AtomicFile::Existing existing) {
    // With no block figures there are no level, limit or gate columns, whatever limitedRun and
    // gatedRun say.
    const bool levels = !records.empty();
    const bool limited = levels && limitedRun;
    const bool gated = levels && gatedRun;
    std::ostringstream text;
    text << "time_s";
    // One channel gets a plain "vad" column; two or more get vad_ch1, vad_ch2 and so on, numbered
    // from 1.
    if (probabilities.size() == 1) {
        text << ",vad";
    } else {
        for (std::size_t c = 0; c < probabilities.size(); ++c) {
            text << ",vad_ch" << (c + 1);
        }
    }
    text << (levels ? ",input_db,output_db" : "") << (limited ? ",limit_db" : "")
         << (gated ? ",gate" : "") << '\n';
    // The first channel's length sets the row count, and every other channel is read at the same
    // block index, so each must hold at least that many values; no channels give a file with the
    // header alone.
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
        // The output can end a block before the voice activity does (the last partial block).
        if (block < records.size()) {
            const sonoloom::denoise::BlockFigures& record = records[block];
            std::snprintf(field, sizeof(field), ",%.1f,%.1f", static_cast<double>(record.inputDb),
                          static_cast<double>(record.outputDb));
            text << field;
            if (limited) {
                // An infinite limit is written as the literal "inf"; that format has no
                // conversion, so the value passed after it goes unused.
                std::snprintf(field, sizeof(field), std::isinf(record.limitDb) ? ",inf" : ",%.1f",
                              static_cast<double>(record.limitDb));
                text << field;
            }
            if (gated) {
                std::snprintf(field, sizeof(field), ",%.3f", static_cast<double>(record.gateGain));
                text << field;
            }
        } else if (levels) {
            // Rows past the last record keep the column count with empty fields: two for the
            // levels, plus one each for limit and gate when present.
            text << ",," << (limited ? "," : "") << (gated ? "," : "");
        }
        text << '\n';
    }
    // Nothing is opened at path until the whole text exists, so an exception while formatting
    // leaves no file behind.
    const std::string bytes = text.str();
    AtomicFile file(path, existing);
    file.write(bytes.data(), bytes.size());
    file.commit();
}

}  // namespace sonoloom::tools::denoise
