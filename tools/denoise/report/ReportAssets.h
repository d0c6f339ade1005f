#pragma once

#include <string>

namespace sonoloom::tools::denoise {

// What a job left in the report directory for its file; names are relative to that directory and
// empty for what was not made.
struct ReportAssets {
    std::string spectrogram;
    std::string inputExcerpt;
    std::string outputExcerpt;
    double excerptStartSeconds = 0.0;
    double excerptSeconds = 0.0;
    std::string note;  // why something is missing
};

}  // namespace sonoloom::tools::denoise
