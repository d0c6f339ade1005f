#pragma once

#include "app/Options.h"

#include <string>
#include <vector>

namespace sonoloom::tools::denoise {

// What the command line's arguments have filled so far, while ArgumentParser reads them.
struct ParsedOptions {
    Options options;
    std::vector<std::string> positionals;
    bool optionsEnded = false;  // after "--"
    std::string gateCompanion;  // a --gate-* option seen, for the message when --gate is missing
};

// Checks a value (empty for a flag) and stores it; throws ToolError (Usage) naming the option.
using OptionHandler = void (*)(const std::string& value, ParsedOptions& parsed);

// What ArgumentParser does with an option's value.
enum class OptionKind {
    Flag,     // no value; sets `flag`
    Text,     // a non-empty value stored in `text`
    Special,  // `handler` checks the value and stores it (no valueName: the option alone)
};

// One option of the command line: the parser, --help and the man page all come from these rows.
struct OptionEntry {
    const char* shortName;  // "-o", or nullptr
    const char* longName;   // "--output-dir"
    const char* valueName;  // "DIR"; nullptr for a flag
    OptionKind kind;
    bool Options::*flag;         // Flag: the field set
    std::string Options::*text;  // Text: the field filled
    OptionHandler handler;       // Special: what reads it
    const char* missingText;     // Text: what an empty value lacks ("a directory")
    bool descriptionBelow;       // --help starts the description on a line of its own
    // --help's description, lines already wrapped; "{formats}" and "{containers}" stand for the
    // names FormatNames knows.
    const char* help;
    // The man page's paragraph, one line of plain text; nullptr: help's lines joined.
    const char* manual;
    // A value the parser takes, for the tests; nullptr for a flag.
    const char* example;
};

class OptionTable {
public:
    // In the order --help and the man page list them.
    static const std::vector<OptionEntry>& entries();
    // By "-o" or "--output-dir"; nullptr when no option has that name.
    static const OptionEntry* find(const std::string& name);

    // "-o, --output-dir DIR" or "--plugin PATH".
    static std::string label(const OptionEntry& entry);
    // The "Options:" lines of --help.
    static std::string helpText();
    // The man page's OPTIONS section, in roff.
    static std::string manualText();
    // Plain text as a roff line: hyphens and backslashes escaped, a leading dot or quote kept.
    static std::string roff(const std::string& text);
};

}  // namespace sonoloom::tools::denoise
