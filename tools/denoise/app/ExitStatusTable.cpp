/*
 * Builds the exit-status paragraph once from a single table, then shapes it two ways: --help wraps
 * it to a fixed width and turns the ties back into spaces, and the man page turns the ties into
 * spaces first and leaves line filling to roff. The tie character keeps each status number on the
 * same line as its meaning.
 */
#include "app/ExitStatusTable.h"

#include "app/OptionTable.h"

namespace sonoloom::tools::denoise {

using audiofile::ExitCode;

namespace {

// --help's lines stay within this many characters.
constexpr std::size_t kHelpWidth = 90;
// Joins a status to its meaning's first word in paragraph(), so that no line break parts them.
constexpr char kTie = '\x1f';

// Run after wrapping, so a tie counts as part of a word while wrapped() breaks lines, and shows as
// a plain space in the output.
std::string untied(std::string text) {
    for (char& c : text) {
        c = c == kTie ? ' ' : c;
    }
    return text;
}

// Greedy wrapping at single spaces: with width 10, "aaa bbb cccc" gives "aaa bbb\n" and then
// "cccc\n". A word longer than the width is never split and gets a line of its own.
std::string wrapped(const std::string& text, std::size_t width) {
    std::string lines;
    std::size_t lineStart = 0;
    std::size_t wordStart = 0;
    while (wordStart < text.size()) {
        std::size_t wordEnd = text.find(' ', wordStart);
        if (wordEnd == std::string::npos) {
            wordEnd = text.size();
        }
        // The check on wordStart > lineStart keeps the first word of each line from being pushed
        // down, however long it is.
        if (wordStart > lineStart && wordEnd - lineStart > width) {
            // The wordStart - 1 leaves out the space before the word, so no line ends in a blank.
            lines += text.substr(lineStart, wordStart - 1 - lineStart) + "\n";
            lineStart = wordStart;
        }
        wordStart = wordEnd + 1;
    }
    return lines + text.substr(lineStart) + "\n";
}

}  // namespace

const std::vector<ExitStatusEntry>& ExitStatusTable::entries() {
    static const std::vector<ExitStatusEntry> table = {
        {ExitCode::Success, "done (skipped inputs included)"},
        {ExitCode::Failure, "other failure"},
        {ExitCode::Usage, "bad option or unknown output extension"},
        {ExitCode::InputMissing, "input missing"},
        {ExitCode::InputUnreadable, "input unreadable or not audio"},
        {ExitCode::InputEmpty, "no audio frames"},
        {ExitCode::InputTruncated, "input truncated (--strict)"},
        {ExitCode::OutputDirUnusable,
         "output directory missing or not writable, or output path is a directory"},
        {ExitCode::OutputIsInput, "output path is the input"},
        {ExitCode::PluginNotFound, "plug-in library or extension not found"},
        {ExitCode::OutputExists, "output exists (without -y or -n)"},
        {ExitCode::Hangup, "ended by SIGHUP"},
        {ExitCode::Interrupted, "ended by SIGINT (Ctrl-C)"},
        {ExitCode::BrokenPipe,
         "the reader of standard output went away (a closed pipe, as for a pipeline stage "
         "killed by SIGPIPE)"},
        {ExitCode::Terminated, "ended by SIGTERM"},
    };
    return table;
}

std::string ExitStatusTable::paragraph() {
    std::string text;
    for (const ExitStatusEntry& entry : entries()) {
        // std::to_string of the enum's value gives "0", and the tie follows it, as in "0", tie,
        // "done (skipped...".
        text += (text.empty() ? "" : ", ") + std::to_string(static_cast<int>(entry.code)) + kTie +
                entry.meaning;
    }
    return text +
           ". A signal's status is 128 + the signal, and temporary files are removed. With "
           "several inputs every input is tried, and the status is the highest (the worst) of "
           "them, as the closing line says.";
}

std::string ExitStatusTable::helpText() {
    return untied(wrapped("Exit status: " + paragraph(), kHelpWidth));
}

// Ties are removed before roff so that roff sees ordinary spaces and fills the lines itself.
std::string ExitStatusTable::manualText() {
    return OptionTable::roff(untied(paragraph())) + "\n";
}

}  // namespace sonoloom::tools::denoise
