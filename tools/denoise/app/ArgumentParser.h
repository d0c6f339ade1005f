#pragma once

#include "app/Options.h"

#include <string>
#include <vector>

namespace sonoloom::tools::denoise {

// Turns the command line into Options. Every mistake throws ToolError with ExitCode::Usage and a
// message that names the offending option or argument.
class ArgumentParser {
public:
    // arguments: without the program name.
    static Options parse(const std::vector<std::string>& arguments);
    static std::string usage();

private:
    static RawFormat parseRaw(const std::string& value);
    static unsigned parseJobs(const std::string& value);
    static void checkConsistency(Options& options, const std::vector<std::string>& positionals);
};

}  // namespace sonoloom::tools::denoise
