// Every option of the table reaches the parser, --help and the man page, and neither of the last
// two lists an option the parser does not know; both list every exit status, and only those.
#include "app/ArgumentParser.h"
#include "app/OptionTable.h"
#include "common/ToolError.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <map>
#include <ostream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace sonoloom::tools::denoise {

using audiofile::ExitCode;

// Names the row in gtest's messages.
void PrintTo(const OptionEntry& entry, std::ostream* out) {
    *out << entry.longName;
}

}  // namespace sonoloom::tools::denoise

namespace sonoloom::tools::denoise::test {
namespace {

// Reads the whole file that SONOLOOM_DENOISE_MAN_PAGE names into one string; a file that cannot be
// opened gives an empty string, which the man page test asserts against.
std::string manPage() {
    std::ifstream file(SONOLOOM_DENOISE_MAN_PAGE);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Escapes every hyphen as roff's "\-", so "--a-b" becomes "\-\-a\-b", which is how the man page
// spells option names.
std::string roffName(const std::string& name) {
    return std::regex_replace(name, std::regex("-"), "\\-");
}

// The usage error's message, or "" when the arguments are taken.
std::string refusal(const std::vector<std::string>& arguments) {
    // Only a ToolError is caught, and it must carry ExitCode::Usage; any other exception escapes
    // and fails the test outright.
    try {
        ArgumentParser::parse(arguments);
        return "";
    } catch (const ToolError& error) {
        EXPECT_EQ(error.getCode(), ExitCode::Usage) << error.what();
        return error.what();
    }
}

// Arguments under which any single option is legal: the companions that some options need.
std::vector<std::string> withContext(const std::string& option,
                                     std::vector<std::string> arguments) {
    // The option under test is put after these companions, so when it is given without its value
    // it is the last argument and nothing can be taken as that value.
    std::vector<std::string> context = {"--spectrogram", "pictures", "--report", "report", "-o",
                                        "out",           "in.wav"};
    // rfind with position 0 is a prefix test: every "--gate-..." option is tried with "--gate 0.5"
    // as well.
    if (option.rfind("--gate-", 0) == 0) {
        context.insert(context.end(), {"--gate", "0.5"});
    }
    arguments.insert(arguments.begin(), context.begin(), context.end());
    return arguments;
}

class OptionTableTest : public ::testing::TestWithParam<OptionEntry> {};

// Both the long and the short name are tried: a switch must be taken alone and refused with "=1",
// and an option with a value must be taken with the row's example and refused when it is last with
// nothing after it.
TEST_P(OptionTableTest, ParserTakesItWithItsValueAndRefusesItWithout) {
    const OptionEntry& entry = GetParam();
    std::vector<std::string> names = {entry.longName};
    if (entry.shortName != nullptr) {
        names.push_back(entry.shortName);
    }
    for (const std::string& name : names) {
        if (entry.valueName == nullptr) {
            EXPECT_EQ(refusal(withContext(name, {name})), "") << name;
            EXPECT_NE(
                refusal(withContext(name, {name + "=1"})).find("'" + name + "' takes no value"),
                std::string::npos)
                << name;
        } else {
            // A row that names a value must give an example; the assert stops the test before a
            // std::string is built from a null pointer.
            ASSERT_NE(entry.example, nullptr) << name;
            EXPECT_EQ(refusal(withContext(name, {name, entry.example})), "") << name;
            EXPECT_NE(refusal(withContext(name, {name})).find("'" + name + "' needs a value"),
                      std::string::npos)
                << name;
        }
    }
}

TEST_P(OptionTableTest, HelpListsItOnceAtTheStartOfALine) {
    const OptionEntry& entry = GetParam();
    const std::string usage = ArgumentParser::usage();
    const std::string label = OptionTable::label(entry);
    // Options with a short name are indented two spaces and start with it; the others are indented
    // six spaces, so all long names line up.
    const std::string line = (entry.shortName != nullptr ? "\n  " : "\n      ") + label;
    const std::size_t first = usage.find(line);
    ASSERT_NE(first, std::string::npos) << label << "\n" << usage;
    // Searching again from first + 1 finds any second line that starts with the same label.
    EXPECT_EQ(usage.find(line, first + 1), std::string::npos) << label << " is listed twice";
}

TEST_P(OptionTableTest, ManPageHasAParagraphForIt) {
    const OptionEntry& entry = GetParam();
    std::string heading = ".TP\n";
    if (entry.shortName != nullptr) {
        heading += "\\fB" + roffName(entry.shortName) + "\\fR, ";
    }
    heading += "\\fB" + roffName(entry.longName) + "\\fR";
    const std::string page = manPage();
    ASSERT_FALSE(page.empty()) << "no man page at " << SONOLOOM_DENOISE_MAN_PAGE;
    const std::string value =
        entry.valueName != nullptr ? " \\fI" + roffName(entry.valueName) + "\\fR" : "";
    // The trailing newline keeps one option's heading from matching as the start of a longer one,
    // as "--a" would in "--a-b".
    const std::size_t at = page.find(heading + value + "\n");
    ASSERT_NE(at, std::string::npos) << heading << value;
    // A paragraph follows the heading, not the next option.
    const std::size_t text = page.find('\n', at) + 1;
    // The heading was matched with its newline, so find always succeeds here; a line starting with
    // "." would be another roff request such as the next ".TP", meaning the option has no text.
    EXPECT_NE(page.compare(text, 1, "."), 0) << heading;
}

// gtest names allow only letters, digits and underscores, so "--a-b" becomes "__a_b".
std::string nameOf(const ::testing::TestParamInfo<OptionEntry>& info) {
    std::string name;
    for (const char* c = info.param.longName; *c != '\0'; ++c) {
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Options, OptionTableTest, ::testing::ValuesIn(OptionTable::entries()),
                         nameOf);

// The other way round: an option line of --help or a paragraph of the man page that no row of the
// table stands behind would be an option the parser refuses.
TEST(OptionTableListingTest, HelpAndManPageListNoOptionOutsideTheTable) {
    const std::string usage = ArgumentParser::usage();
    // Group 2 is the long name, after 2 to 6 spaces and an optional "-x, ". Because the count must
    // also equal the table's size, help cannot drop a row while listing some extra line.
    const std::regex helpLine("\n {2,6}(-[a-z], )?(--[a-z-]+)");
    std::size_t helpLines = 0;
    for (std::sregex_iterator it(usage.begin(), usage.end(), helpLine), end; it != end; ++it) {
        EXPECT_NE(OptionTable::find((*it)[2]), nullptr) << (*it)[2];
        ++helpLines;
    }
    EXPECT_EQ(helpLines, OptionTable::entries().size());

    const std::string page = manPage();
    const std::regex paragraph(
        "\\.TP\n(\\\\fB\\\\-[a-z]\\\\fR, )?\\\\fB((\\\\-)+[a-z\\\\-]+)\\\\fR");
    std::size_t paragraphs = 0;
    for (std::sregex_iterator it(page.begin(), page.end(), paragraph), end; it != end; ++it) {
        const std::string name = std::regex_replace((*it)[2].str(), std::regex("\\\\-"), "-");
        EXPECT_NE(OptionTable::find(name), nullptr) << name;
        ++paragraphs;
    }
    EXPECT_EQ(paragraphs, OptionTable::entries().size());
}

TEST(OptionTableListingTest, NamesOutsideTheTableAreUnknownOptions) {
    // Each name is followed by "1", so a refusal cannot come from a missing value and must say the
    // option is unknown.
    for (const std::string name : {"--gate-holds", "--output", "-x", "--spectrogram-sizes"}) {
        EXPECT_EQ(OptionTable::find(name), nullptr) << name;
        EXPECT_NE(refusal(withContext(name, {name, "1"})).find("unknown option '" + name + "'"),
                  std::string::npos)
            << name;
    }
}

// --- Exit statuses ------------------------------------------------------------------------------

// The text from `start` up to `end` (or to the end of `text`), lines joined by spaces.
std::string section(const std::string& text, const std::string& start, const std::string& end) {
    // A missing start gives "", so statusesIn finds no status and every status test fails rather
    // than passing on nothing.
    const std::size_t from = text.find(start);
    if (from == std::string::npos) {
        return "";
    }
    const std::size_t to = text.find(end, from + start.size());
    const std::string part =
        text.substr(from + start.size(),
                    to == std::string::npos ? std::string::npos : to - from - start.size());
    // Newlines become spaces so that a list wrapped over several lines reads as one line of items.
    return std::regex_replace(part, std::regex("\n"), " ");
}

std::string helpStatuses() {
    // In --help the list runs from the "Exit status:" line to the first blank line.
    return section(ArgumentParser::usage(), "\nExit status:", "\n\n");
}

std::string manPageStatuses() {
    // In the man page the list is the EXIT STATUS section, up to the next ".SH" heading or the end
    // of the page.
    return section(manPage(), "\n.SH EXIT STATUS\n", "\n.SH ");
}

// The numbers that open the items of a status list: "0 done, 1 other failure, ...".
std::set<int> statusesIn(const std::string& list) {
    std::set<int> statuses;
    // A number counts only at the start or after ",", ":" or ";" and before a space or comma: "0
    // done, 1 other failure, 48000 Hz" gives {0, 1}, because 48000 follows a plain space.
    const std::regex item("(^|[,:;]) *([0-9]+)(?=[ ,])");
    for (std::sregex_iterator it(list.begin(), list.end(), item), end; it != end; ++it) {
        statuses.insert(std::stoi((*it)[2]));
    }
    return statuses;
}

struct StatusCase {
    const char* name;
    ExitCode code;
};

void PrintTo(const StatusCase& row, std::ostream* out) {
    *out << row.name;
}

// Taken as the full set of exit statuses: the listing test below fails if help or the man page
// lists any number not produced by one of these rows.
const StatusCase kStatusCases[] = {
    {"Success", ExitCode::Success},
    {"Failure", ExitCode::Failure},
    {"Usage", ExitCode::Usage},
    {"InputMissing", ExitCode::InputMissing},
    {"InputUnreadable", ExitCode::InputUnreadable},
    {"InputEmpty", ExitCode::InputEmpty},
    {"InputTruncated", ExitCode::InputTruncated},
    {"OutputDirUnusable", ExitCode::OutputDirUnusable},
    {"OutputIsInput", ExitCode::OutputIsInput},
    {"PluginNotFound", ExitCode::PluginNotFound},
    {"OutputExists", ExitCode::OutputExists},
    {"Hangup", ExitCode::Hangup},
    {"Interrupted", ExitCode::Interrupted},
    {"BrokenPipe", ExitCode::BrokenPipe},
    {"Terminated", ExitCode::Terminated},
};

class ExitStatusTest : public ::testing::TestWithParam<StatusCase> {};

TEST_P(ExitStatusTest, HelpAndManPageListIt) {
    const int status = static_cast<int>(GetParam().code);
    // The count on a std::set is 0 or 1, so this only checks the status is present in each list.
    EXPECT_EQ(statusesIn(helpStatuses()).count(status), 1u) << helpStatuses();
    EXPECT_EQ(statusesIn(manPageStatuses()).count(status), 1u) << manPageStatuses();
}

INSTANTIATE_TEST_SUITE_P(Statuses, ExitStatusTest, ::testing::ValuesIn(kStatusCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Set equality, so neither a missing nor an extra status gets through; the per-row test above
// names which one is missing.
TEST(ExitStatusListingTest, HelpAndManPageListTheSameStatusesAndNoOthers) {
    std::set<int> all;
    for (const StatusCase& row : kStatusCases) {
        all.insert(static_cast<int>(row.code));
    }
    EXPECT_EQ(statusesIn(helpStatuses()), all) << helpStatuses();
    EXPECT_EQ(statusesIn(manPageStatuses()), all) << manPageStatuses();
}

}  // namespace
}  // namespace sonoloom::tools::denoise::test
