#pragma once

#include "app/OptionTable.h"
#include "app/Options.h"
#include "jobs/SideOutput.h"

#include <string>
#include <vector>

namespace sonoloom::tools::denoise {

// One side output of the command line: its kind, and its option's row (OptionTable), whose text
// field says where it goes: a file, or with several inputs an existing directory that gets one
// file per input.
struct SideOutputRow {
    SideOutputKind kind;
    OptionEntry option;

    const std::string& pathIn(const Options& options) const { return options.*option.text; }
};

// Every per-input side output the command line writes. The parser, --help and the man page take
// their option rows from here; the planner names their files, the output guard and the path set
// check them, the job writes them. A new side output is its writer and one row here (and the
// Options field its value goes to).
class SideOutputList {
public:
    static const std::vector<SideOutputRow>& rows();
    // The row of option ("--spectrogram"). Throws std::logic_error when there is none.
    static const SideOutputRow& find(const std::string& option);

    // A row whose option takes a file name (the help's lines already wrapped, as OptionTable's).
    static SideOutputRow row(const SideOutputKind& kind, const char* valueName,
                             std::string Options::*path, const char* help, const char* example);
};

}  // namespace sonoloom::tools::denoise
