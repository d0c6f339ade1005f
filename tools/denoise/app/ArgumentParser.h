#pragma once

#include "app/OptionTable.h"
#include "app/Options.h"

#include <string>
#include <vector>

namespace sonoloom::tools::denoise {

// Turns the command line into Options, reading the options OptionTable lists; each row with a
// value of its own kind brings its handler. Every mistake throws
// ToolError with ExitCode::Usage and a message that names the offending option or argument.
class ArgumentParser {
public:
    // arguments: without the program name.
    static Options parse(const std::vector<std::string>& arguments);
    static std::string usage();

private:
    // One option at arguments[i], with its value (i moves past a separate one).
    static void readOption(const std::vector<std::string>& arguments, std::size_t& i,
                           ParsedOptions& state);
    static void applyFlag(const OptionEntry& entry, ParsedOptions& state);
    static void applyValue(const OptionEntry& entry, const std::string& name,
                           const std::string& value, ParsedOptions& state);
    // Once every argument is read.
    static void checkCombinations(ParsedOptions& state);
    static void checkConsistency(Options& options, const std::vector<std::string>& positionals);
};

}  // namespace sonoloom::tools::denoise
