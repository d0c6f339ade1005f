#pragma once

#include "app/OptionTable.h"
#include "app/Options.h"

#include <string>
#include <vector>

namespace sonoloom::tools::denoise {

// Turns the command line into Options, reading the options OptionTable lists. Every mistake throws
// ToolError with ExitCode::Usage and a message that names the offending option or argument.
class ArgumentParser {
public:
    // arguments: without the program name.
    static Options parse(const std::vector<std::string>& arguments);
    static std::string usage();

private:
    struct ParseState;

    // One option at arguments[i], with its value (i moves past a separate one).
    static void readOption(const std::vector<std::string>& arguments, std::size_t& i,
                           ParseState& state);
    static void applyFlag(const OptionEntry& entry, ParseState& state);
    static void applyValue(const OptionEntry& entry, const std::string& name,
                           const std::string& value, ParseState& state);
    // The value options by kind; false when the option is not of that kind.
    static bool applyFormatValue(const std::string& option, const std::string& value,
                                 Options& options);
    static bool applyStrengthValue(const std::string& option, const std::string& value,
                                   ParseState& state);
    static void applyVisualValue(const std::string& option, const std::string& value,
                                 Options& options);
    // Once every argument is read.
    static void checkCombinations(ParseState& state);
    static RawFormat parseRaw(const std::string& value);
    static unsigned parseJobs(const std::string& value);
    // A plain decimal number from minimum to maximum; throws naming the option otherwise.
    static double parseNumber(const std::string& name, const std::string& value, double minimum,
                              double maximum, const std::string& expected);
    static void checkConsistency(Options& options, const std::vector<std::string>& positionals);
};

}  // namespace sonoloom::tools::denoise
