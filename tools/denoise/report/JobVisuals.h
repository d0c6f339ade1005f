#pragma once

#include "report/ReportAssets.h"
#include "report/SpectrogramBuilder.h"

#include <sndfile.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sonoloom::tools::denoise {

// One file's spectrogram picture and report excerpts. The job streams its input and its output
// (which lines up with the input sample for sample) through it while it denoises; after the output
// is written, finish() paints the picture and cuts the excerpts.
class JobVisuals {
public:
    struct Request {
        std::string spectrogramPath;  // empty: no --spectrogram picture
        std::string reportDirectory;  // empty: nothing for the report
        std::string reportStem;       // names of this file's things in the report directory
        int width = 1600;
        int height = 900;
        double rangeStartSeconds = 0.0;
        std::optional<double> rangeEndSeconds;
        double excerptSeconds = 8.0;

        bool wanted() const { return !spectrogramPath.empty() || !reportDirectory.empty(); }
    };

    // announcedFrames: the input's length, when its header says.
    JobVisuals(const Request& request, double sampleRate, unsigned channels,
               std::optional<std::uint64_t> announcedFrames);

    void pushInput(const std::vector<std::vector<float>>& channels, std::size_t frames);
    void pushOutput(const std::vector<std::vector<float>>& channels, std::size_t frames);

    // Paints and writes the picture(s) and the excerpts. name: the input as the title shows it;
    // voiceActivity: per channel, one probability per 10 ms block (may be empty). The excerpts are
    // read back from inputPath and outputPath; rawInput and rawOutput describe them when they are
    // headerless (or are null).
    // Throws std::runtime_error.
    ReportAssets finish(const std::string& name,
                        const std::vector<std::vector<float>>& voiceActivity,
                        const std::string& inputPath, const SF_INFO* rawInput,
                        const std::string& outputPath, const SF_INFO* rawOutput);

private:
    std::string titleFor(const std::string& name) const;

    const Request request;
    const double sampleRate;
    const unsigned channels;
    std::uint64_t totalFrames = 0;
    std::unique_ptr<SpectrogramBuilder> input;
    std::unique_ptr<SpectrogramBuilder> output;
};

}  // namespace sonoloom::tools::denoise
