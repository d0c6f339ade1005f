// Every option of the table reaches the parser, --help and the man page, and neither of the last
// two lists an option the parser does not know.
#include "app/ArgumentParser.h"
#include "app/OptionTable.h"
#include "common/ToolError.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <map>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace sonoloom::tools::denoise {

// Names the row in gtest's messages.
void PrintTo(const OptionEntry& entry, std::ostream* out) {
    *out << entry.longName;
}

}  // namespace sonoloom::tools::denoise

namespace sonoloom::tools::denoise::test {
namespace {

std::string manPage() {
    std::ifstream file(SONOLOOM_DENOISE_MAN_PAGE);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string roffName(const std::string& name) {
    return std::regex_replace(name, std::regex("-"), "\\-");
}

// The usage error's message, or "" when the arguments are taken.
std::string refusal(const std::vector<std::string>& arguments) {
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
    std::vector<std::string> context = {"--spectrogram", "pictures", "--report", "report", "-o",
                                        "out",           "in.wav"};
    if (option.rfind("--gate-", 0) == 0) {
        context.insert(context.end(), {"--gate", "0.5"});
    }
    arguments.insert(arguments.begin(), context.begin(), context.end());
    return arguments;
}

class OptionTableTest : public ::testing::TestWithParam<OptionEntry> {};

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
    const std::string line = (entry.shortName != nullptr ? "\n  " : "\n      ") + label;
    const std::size_t first = usage.find(line);
    ASSERT_NE(first, std::string::npos) << label << "\n" << usage;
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
    const std::size_t at = page.find(heading + value + "\n");
    ASSERT_NE(at, std::string::npos) << heading << value;
    // A paragraph follows the heading, not the next option.
    const std::size_t text = page.find('\n', at) + 1;
    EXPECT_NE(page.compare(text, 1, "."), 0) << heading;
}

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
    for (const std::string name : {"--gate-holds", "--output", "-x", "--spectrogram-sizes"}) {
        EXPECT_EQ(OptionTable::find(name), nullptr) << name;
        EXPECT_NE(refusal(withContext(name, {name, "1"})).find("unknown option '" + name + "'"),
                  std::string::npos)
            << name;
    }
}

}  // namespace
}  // namespace sonoloom::tools::denoise::test
