#pragma once

#include "app/Options.h"
#include "jobs/SideOutput.h"

#include <string>
#include <vector>

namespace sonoloom::tools::denoise {

// One side output of the command line: its kind and the option value that says where it goes (a
// file, or with several inputs an existing directory that gets one file per input).
struct SideOutputRow {
    SideOutputKind kind;
    std::string Options::*path;
};

// Every per-input side output the command line writes. The planner names their files, the output
// guard and the path set check them, the job writes them: a new side output is its writer and one
// row here (and its option row in OptionTable).
class SideOutputList {
public:
    static const std::vector<SideOutputRow>& rows();
    // The row of option ("--spectrogram"). Throws std::logic_error when there is none.
    static const SideOutputRow& find(const std::string& option);
};

}  // namespace sonoloom::tools::denoise
