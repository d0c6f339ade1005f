/*
 * Tests how plug-in files are searched for, first through PluginLocator's path logic and then
 * through the built tool's output. PluginLocator takes the tool's directory, the
 * SONOLOOM_PLUGIN_PATH value and the installed plug-in directory, and yields an ordered directory
 * list that pluginCandidates and moduleCandidates turn into file paths; firstExisting then picks
 * the first path an exists check accepts. The table rows fix that list for empty entries, trailing
 * slashes, duplicates, relative parts and a root or unknown tool directory. The fixture runs the
 * tool with --version, sometimes with its own search path, and reads which plug-in it loaded.
 */
#include "TestAudio.h"
#include "ToolRunner.h"
#include "plugin/PluginLocator.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace sonoloom::tools::denoise::test {

// The library's internals, which these tests exercise.
using namespace sonoloom::denoise;

namespace {

// One row: the tool's directory, the variable's value, the installed plug-in directory as
// configured, and the directories the locator must give, in order.
struct SearchCase {
    const char* name;
    const char* executableDirectory;
    const char* searchPath;  // SONOLOOM_PLUGIN_PATH
    const char* installedPluginDirectory;
    std::vector<std::string> directories;
};

// Names the row in test listings instead of dumping its bytes.
void PrintTo(const SearchCase& row, std::ostream* stream) {
    *stream << row.name;
}

class PluginLocatorTest : public ::testing::TestWithParam<SearchCase> {};

TEST_P(PluginLocatorTest, SearchesTheVariableThenBesideTheToolThenTheInstalledDirectory) {
    const SearchCase& row = GetParam();
    const PluginLocator locator(row.executableDirectory, row.searchPath,
                                row.installedPluginDirectory);
    EXPECT_EQ(locator.getDirectories(), row.directories);
}

// Example: a tool in /opt/x/bin with installed directory ../lib/sonoloom/plugins gives
// /opt/x/lib/sonoloom/plugins; an absolute installed directory is kept as it is, and with the tool
// directory "." the relative part stays unresolved.
const SearchCase kSearchCases[] = {
    {"BuildTreeOrPrefix",
     "/opt/x/bin",
     "",
     "../lib/sonoloom/plugins",
     {"/opt/x/bin", "/opt/x/lib/sonoloom/plugins"}},
    {"VariableFirstInItsOwnOrder",
     "/opt/x/bin",
     "/b:/a",
     "../lib/sonoloom/plugins",
     {"/b", "/a", "/opt/x/bin", "/opt/x/lib/sonoloom/plugins"}},
    {"EmptyEntriesIgnored",
     "/opt/x/bin",
     "::/a::",
     "../lib/sonoloom/plugins",
     {"/a", "/opt/x/bin", "/opt/x/lib/sonoloom/plugins"}},
    {"TrailingSlashesDropped",
     "/opt/x/bin/",
     "/a//",
     "../lib/sonoloom/plugins/",
     {"/a", "/opt/x/bin", "/opt/x/lib/sonoloom/plugins"}},
    {"NoDirectoryTwice",
     "/opt/x/bin",
     "/opt/x/lib/sonoloom/plugins:/opt/x/bin:/a:/a",
     "../lib/sonoloom/plugins",
     {"/opt/x/lib/sonoloom/plugins", "/opt/x/bin", "/a"}},
    {"RelativeVariableEntryKeptAsGiven",
     "/opt/x/bin",
     "plugins",
     "../lib/sonoloom/plugins",
     {"plugins", "/opt/x/bin", "/opt/x/lib/sonoloom/plugins"}},
    {"MultiarchLibraryDirectory",
     "/usr/bin",
     "",
     "../lib/x86_64-linux-gnu/sonoloom/plugins",
     {"/usr/bin", "/usr/lib/x86_64-linux-gnu/sonoloom/plugins"}},
    {"AbsoluteInstalledDirectory",
     "/opt/x/bin",
     "",
     "/usr/lib/sonoloom/plugins",
     {"/opt/x/bin", "/usr/lib/sonoloom/plugins"}},
    {"InstalledBesideTheTool", "/opt/x/bin", "", ".", {"/opt/x/bin"}},
    {"ToolAtTheRoot", "/", "", "../lib/sonoloom/plugins", {"/", "/lib/sonoloom/plugins"}},
    {"DotsInsideTheRelativePart",
     "/opt/x/bin",
     "",
     "./../lib/../lib64/plugins",
     {"/opt/x/bin", "/opt/x/lib64/plugins"}},
    {"UnknownExecutableDirectory",
     ".",
     "",
     "../lib/sonoloom/plugins",
     {".", "../lib/sonoloom/plugins"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, PluginLocatorTest, ::testing::ValuesIn(kSearchCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A non-empty plugin option is the sole candidate; otherwise the file name is joined to each
// directory, the variable's first.
TEST(PluginLocatorCandidatesTest, PluginOptionIsTheOnlyCandidateOtherwiseEachDirectoryInOrder) {
    const PluginLocator locator("/opt/x/bin", "/a", "../lib/p");
    EXPECT_EQ(locator.pluginCandidates("mine/libX.so", "libP.so"),
              std::vector<std::string>{"mine/libX.so"});
    EXPECT_EQ(
        locator.pluginCandidates("", "libP.so"),
        (std::vector<std::string>{"/a/libP.so", "/opt/x/bin/libP.so", "/opt/x/lib/p/libP.so"}));
}

// The module is sought first in the loaded plug-in's directory, then in the other directories
// without repeating that one, so /opt/x/lib/p appears once.
TEST(PluginLocatorCandidatesTest, ModuleBesideTheLoadedPluginFirstThenEachDirectoryOnce) {
    const PluginLocator locator("/opt/x/bin", "/a", "../lib/p");
    EXPECT_EQ(
        locator.moduleCandidates("/opt/x/lib/p/libP.so", "libM.so"),
        (std::vector<std::string>{"/opt/x/lib/p/libM.so", "/a/libM.so", "/opt/x/bin/libM.so"}));
    // A plug-in named without a directory lives in the working directory; the module path must
    // keep a slash, or dlopen would search the library path instead.
    EXPECT_EQ(locator.moduleCandidates("libP.so", "libM.so").front(), "./libM.so");
}

TEST(PluginLocatorCandidatesTest, FirstExistingFollowsTheOrderAndMayFindNothing) {
    const std::set<std::string> present{"/b/p.so", "/c/p.so"};
    const auto exists = [&present](const std::string& path) { return present.count(path) > 0; };
    // The list order decides: /c/p.so is returned although /b/p.so is also present; no match or an
    // empty list gives nullopt.
    EXPECT_EQ(PluginLocator::firstExisting({"/a/p.so", "/c/p.so", "/b/p.so"}, exists), "/c/p.so");
    EXPECT_EQ(PluginLocator::firstExisting({"/a/p.so", "/d/p.so"}, exists), std::nullopt);
    EXPECT_EQ(PluginLocator::firstExisting({}, exists), std::nullopt);
}

// The built tool, with the plug-in beside it, and a directory of its own.
class PluginSearchTest : public ::testing::Test {
protected:
    // Splits the tool's output into lines without their newlines, so hasLine compares whole lines.
    static std::vector<std::string> lines(const std::string& text) {
        std::vector<std::string> result;
        std::istringstream stream(text);
        for (std::string line; std::getline(stream, line);) {
            result.push_back(line);
        }
        return result;
    }
    static bool hasLine(const std::string& text, const std::string& line) {
        const auto all = lines(text);
        return std::find(all.begin(), all.end(), line) != all.end();
    }

    std::string besideTool() const { return toolDirectory() + "/libSonoloomRNNoise.so"; }

    static ToolRun runWithSearchPath(const std::vector<std::string>& arguments,
                                     const std::string& searchPath) {
        ToolInvocation invocation;
        invocation.arguments = arguments;
        // Runs the tool with SONOLOOM_PLUGIN_PATH set to the given value as its environment.
        invocation.environment = {"SONOLOOM_PLUGIN_PATH=" + searchPath};
        return runTool(invocation);
    }

    TemporaryDirectory directory;
};

TEST_F(PluginSearchTest, VersionNamesTheLoadedPluginAndTheRNNoiseLibraryFile) {
    const ToolRun run = runTool({"--version"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // rfind at position 0 returns 0 only when the first line starts with the program name.
    EXPECT_EQ(lines(run.out).front().rfind("sonoloom-denoise ", 0), 0u) << run.out;
    EXPECT_TRUE(hasLine(run.out, "plug-in: " + besideTool())) << run.out;

    const std::string marker = ", loaded from ";
    const std::size_t at = run.out.find(marker);
    ASSERT_NE(at, std::string::npos) << run.out;
    // The RNNoise file is the text after the marker up to the end of that line; stat then shows
    // that the file exists.
    const std::string rnnoiseFile =
        run.out.substr(at + marker.size(), run.out.find('\n', at) - at - marker.size());
    EXPECT_NE(rnnoiseFile.find("/librnnoise.so"), std::string::npos) << rnnoiseFile;
    struct stat status {};
    EXPECT_EQ(::stat(rnnoiseFile.c_str(), &status), 0) << rnnoiseFile;
}

TEST_F(PluginSearchTest, SearchPathComesFirstAndABrokenPluginThereIsReported) {
    // A file that is not a library, reached through the variable ahead of the tool's directory;
    // /nonexistent is passed over.
    writeBytes(directory / "libSonoloomRNNoise.so", "not a library");
    const ToolRun run = runWithSearchPath({"--version"}, "/nonexistent:" + directory.path());
    // The test expects exit code 9 and the broken file's path in the error output.
    EXPECT_EQ(run.exitCode, 9);
    EXPECT_NE(run.err.find(directory / "libSonoloomRNNoise.so"), std::string::npos) << run.err;
}

TEST_F(PluginSearchTest, PluginOptionWinsOverTheSearchPath) {
    writeBytes(directory / "libSonoloomRNNoise.so", "not a library");
    const ToolRun run =
        runWithSearchPath({"--plugin", besideTool(), "--version"}, directory.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(hasLine(run.out, "plug-in: " + besideTool())) << run.out;
}

TEST_F(PluginSearchTest, SearchPathWithoutThePluginFallsBackBesideTheTool) {
    // The trailing colon adds an empty entry, which is ignored; the directory lacks the plug-in,
    // so the one beside the tool loads.
    const ToolRun run = runWithSearchPath({"--version"}, directory.path() + ":");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(hasLine(run.out, "plug-in: " + besideTool())) << run.out;
}

}  // namespace
}  // namespace sonoloom::tools::denoise::test
