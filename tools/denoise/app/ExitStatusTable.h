#pragma once

#include "common/ToolError.h"

#include <string>
#include <vector>

namespace sonoloom::tools::denoise {

// One exit status with what it means, as --help and the man page say it.
struct ExitStatusEntry {
    audiofile::ExitCode code;
    const char* meaning;  // "input missing"
};

// The exit statuses of sonoloom-denoise: --help and the man page both list them from here, so
// that neither lacks one the other has.
class ExitStatusTable {
public:
    // In the order both list them, lowest first.
    static const std::vector<ExitStatusEntry>& entries();

    // --help's "Exit status: ..." paragraph, wrapped like the rest of it.
    static std::string helpText();
    // The man page's EXIT STATUS section, in roff.
    static std::string manualText();

private:
    // The whole paragraph on one line.
    static std::string paragraph();
};

}  // namespace sonoloom::tools::denoise
