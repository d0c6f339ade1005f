/*
 * Tests locatePlugin, which picks the plug-in file from Settings and the SONOLOOM_PLUGIN_PATH
 * variable and lists the directories it searched. The fixture builds a temporary tree with an
 * empty directory and one holding a file of the plug-in's name, clears the variable, and restores
 * its old value after each test. The cases cover the search order, nothing found, the directory
 * beside the library, and a given pluginPath.
 */
#include <sonoloom/denoise/PluginLocation.h>

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sonoloom::denoise::test {
namespace {

namespace fs = std::filesystem;

// Two directories, the second holding a file of the plug-in's name (the search looks, it does not
// load), and SONOLOOM_PLUGIN_PATH set for the test and restored after.
class PluginLocationTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps this tree apart from other test processes running at the same time.
        root = fs::temp_directory_path() / ("sonoloom-locate-" + std::to_string(::getpid()));
        fs::create_directories(root / "empty");
        fs::create_directories(root / "holds");
        std::ofstream(root / "holds" / PluginLocation::kLibraryName) << "not loaded";
        const char* old = std::getenv("SONOLOOM_PLUGIN_PATH");
        // The old value, or none when unset, so TearDown can put the environment back as it was.
        saved = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
        ::unsetenv("SONOLOOM_PLUGIN_PATH");
    }
    void TearDown() override {
        if (saved) {
            ::setenv("SONOLOOM_PLUGIN_PATH", saved->c_str(), 1);
        } else {
            ::unsetenv("SONOLOOM_PLUGIN_PATH");
        }
        fs::remove_all(root);
    }

    Settings onlyListed(std::vector<std::string> directories) const {
        Settings settings;
        settings.pluginSearchDirectories = std::move(directories);
        // Leaves out the directory beside the library, so only the listed directories and the
        // variable are searched.
        settings.pluginSearchBesideLibrary = false;
        return settings;
    }

    fs::path root;
    std::optional<std::string> saved;
};

TEST_F(PluginLocationTest, FirstDirectoryHoldingThePluginInTheVariablesThenTheListedOrder) {
    const std::string empty = (root / "empty").string();
    const std::string holds = (root / "holds").string();
    ::setenv("SONOLOOM_PLUGIN_PATH", ("/nowhere:" + empty).c_str(), 1);
    // Example: the variable gives /nowhere and empty, the settings list holds and empty again;
    // holds is the first of these with the file, and empty is listed as searched only once.
    const PluginLocation found = locatePlugin(onlyListed({holds, empty}));
    EXPECT_EQ(found.path, holds + "/" + PluginLocation::kLibraryName);
    // Each directory once, the variable's first: what a message about a missing plug-in lists.
    EXPECT_EQ(found.searched, (std::vector<std::string>{"/nowhere", empty, holds}));
}

TEST_F(PluginLocationTest, NothingFoundGivesNoPathAndEveryDirectorySearched) {
    const std::string empty = (root / "empty").string();
    const PluginLocation found = locatePlugin(onlyListed({empty, "/nowhere/else"}));
    EXPECT_EQ(found.path, "");
    EXPECT_EQ(found.searched, (std::vector<std::string>{empty, "/nowhere/else"}));
}

TEST_F(PluginLocationTest, BesideTheLibraryUnlessLeftOut) {
    // The plug-in lies beside libSonoloomDenoise.so in the build tree.
    const PluginLocation beside = locatePlugin(Settings{});
    EXPECT_NE(beside.path.find(PluginLocation::kLibraryName), std::string::npos);
    EXPECT_EQ(::access(beside.path.c_str(), R_OK), 0) << beside.path;
    EXPECT_GE(beside.searched.size(), 2u);

    const PluginLocation leftOut = locatePlugin(onlyListed({}));
    EXPECT_EQ(leftOut.path, "");
    // With no variable, no listed directories and the beside-library directory left out, nothing
    // is searched.
    EXPECT_TRUE(leftOut.searched.empty());
}

TEST_F(PluginLocationTest, AGivenPathIsTheOnlyCandidate) {
    Settings settings = onlyListed({(root / "holds").string()});
    settings.pluginPath = (root / "empty" / PluginLocation::kLibraryName).string();
    const PluginLocation missing = locatePlugin(settings);
    EXPECT_EQ(missing.path, "");
    // A given pluginPath is checked alone: a missing file yields no path and no searched
    // directories, even though the listed directory holds the plug-in.
    EXPECT_TRUE(missing.searched.empty());

    settings.pluginPath = (root / "holds" / PluginLocation::kLibraryName).string();
    EXPECT_EQ(locatePlugin(settings).path, settings.pluginPath);
}

}  // namespace
}  // namespace sonoloom::denoise::test
