// InputCollector: directory walks on a small tree built by the fixture (nested folders, hidden
// files, non-audio files, a link loop, a second link to a folder, the output folder inside the
// tree), list files in both forms, and where list entries go under -o DIR.
#include "TestAudio.h"
#include "app/InputCollector.h"
#include "common/ToolError.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>

namespace sonoloom::tools::denoise::test {

using audiofile::ExitCode;
namespace {

namespace fs = std::filesystem;
using namespace std::string_view_literals;

// Keeps only each input's relativePath, in the order given, so every expectation below checks
// order as well as content.
std::vector<std::string> relativePaths(const std::vector<CollectedInput>& inputs) {
    std::vector<std::string> paths;
    for (const CollectedInput& input : inputs) {
        paths.push_back(input.relativePath);
    }
    return paths;
}

// Creates the parent folders first, because names such as "a/z/deep.opus" need nested directories,
// and writes one byte so each entry is a non-empty regular file.
void touch(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
}

class InputWalkTest : public ::testing::Test {
protected:
    TemporaryDirectory dir;
    fs::path root = fs::path(dir.path()) / "corpus";

    // Of these names, "notes.txt" and "noext" are not audio, ".hidden.wav" and ".cache/c.wav" are
    // hidden, "out/old.wav" sits in the folder passed as excluded, and "raw/take.raw" is listed
    // only when raw files are asked for.
    void SetUp() override {
        for (const char* name :
             {"b.wav", "a.FLAC", "a/x.ogg", "a/z/deep.opus", "a.wav", "notes.txt", "noext",
              ".hidden.wav", ".cache/c.wav", "out/old.wav", "raw/take.raw"}) {
            touch(root / name);
        }
        // A loop back to the root, and a second way into "a": neither is walked twice.
        fs::create_directory_symlink("..", root / "a" / "loop");
        fs::create_directory_symlink("a", root / "b-link");
        // A link to a file and a link to nothing: the walk below lists both by their own names, so
        // a file link's target is not followed or checked.
        fs::create_symlink("b.wav", root / "c-link.wav");
        fs::create_symlink("missing.wav", root / "dangling.wav");
    }
};

// With raw off and "out" excluded, the seven expected names are all that is left; nothing comes
// through "b-link" or "a/loop", and none of the skipped names from SetUp appear.
TEST_F(InputWalkTest, GivesAudioFilesInByteOrderOnceEachSkippingHiddenAndExcluded) {
    const std::vector<CollectedInput> inputs =
        InputCollector::walk(root.string(), false, (root / "out").string());
    // "a" is walked before "b-link" in byte order, so its files keep their own names; "a.FLAC"
    // sorts before "a.wav", and both before "a/..." ('.' < '/').
    EXPECT_EQ(relativePaths(inputs),
              (std::vector<std::string>{"a.FLAC", "a.wav", "a/x.ogg", "a/z/deep.opus", "b.wav",
                                        "c-link.wav", "dangling.wav"}));
    // Guards the indexing below, so an empty result fails here instead of reading past the end.
    ASSERT_FALSE(inputs.empty());
    // path is the root joined with the relative path, while relativePath is measured from the
    // walked root.
    EXPECT_EQ(inputs[2].path, (root / "a/x.ogg").string());
}

// The second argument true admits ".raw" files, and an empty exclusion string means no folder is
// skipped, so "out" is walked too.
TEST_F(InputWalkTest, RawFilesOnlyWithRawAndOutputFolderOnlyWhenNotExcluded) {
    const std::vector<std::string> paths =
        relativePaths(InputCollector::walk(root.string(), true, ""));
    EXPECT_NE(std::find(paths.begin(), paths.end(), "raw/take.raw"), paths.end());
    EXPECT_NE(std::find(paths.begin(), paths.end(), "out/old.wav"), paths.end());
}

// Each spelling of the same root must give the same relative paths as the plain one.
TEST_F(InputWalkTest, TrailingSlashAndDotDotInTheRootChangeNoRelativePath) {
    const auto plain = relativePaths(InputCollector::walk(root.string(), false, ""));
    EXPECT_EQ(relativePaths(InputCollector::walk(root.string() + "/", false, "")), plain);
    EXPECT_EQ(relativePaths(InputCollector::walk(root.string() + "/a/..", false, "")), plain);
}

// A root that does not exist is reported as a ToolError with InputMissing; returning normally
// fails the test.
TEST_F(InputWalkTest, MissingRootIsInputMissing) {
    try {
        InputCollector::walk((root / "nope").string(), false, "");
        FAIL() << "accepted";
    } catch (const ToolError& error) {
        EXPECT_EQ(error.getCode(), ExitCode::InputMissing);
    }
}

// Without recursion a directory operand is one entry named by its last component ("a/z" gives "z")
// and "-" stays "-"; with recursion the folder is walked and its files are named relative to it
// ("deep.opus"), while the operands keep their command-line order.
TEST_F(InputWalkTest, CollectWalksDirectoriesOnlyWhenRecursiveAndKeepsCommandLineOrder) {
    InputCollector::Sources sources;
    sources.paths = {(root / "b.wav").string(), (root / "a/z").string(), "-"};
    std::istringstream none;
    EXPECT_EQ(relativePaths(InputCollector::collect(sources, none)),
              (std::vector<std::string>{"b.wav", "z", "-"}));
    sources.recursive = true;
    EXPECT_EQ(relativePaths(InputCollector::collect(sources, none)),
              (std::vector<std::string>{"b.wav", "deep.opus", "-"}));
}

// A CRLF ending is stripped, blank and space-only lines are skipped, a JSON line gives its
// "audio_filepath", an absolute entry is kept as written, and a relative one is joined under
// "lists" without removing "..". Leading spaces belong to the name.
TEST(InputListTest, PlainAndJsonLinesResolveAgainstTheListFolder) {
    std::istringstream list(
        "one.wav\r\n"
        "\n"
        "   \n"
        "sub/two.flac\n"
        "{\"audio_filepath\": \"sub/three.wav\", \"duration\": 2.5, \"text\": \"hi\"}\n"
        "/abs/four.wav\n"
        "../up/five.wav\n"
        " leading space.wav\n");
    // The relative paths expected below fall back to the file name ("four.wav", "five.wav") when
    // an entry is absolute or climbs out of the list folder.
    const std::vector<CollectedInput> inputs = InputCollector::readList(list, "lists", "l.txt");
    std::vector<std::string> paths;
    for (const CollectedInput& input : inputs) {
        paths.push_back(input.path);
    }
    EXPECT_EQ(paths, (std::vector<std::string>{
                         "lists/one.wav", "lists/sub/two.flac", "lists/sub/three.wav",
                         "/abs/four.wav", "lists/../up/five.wav", "lists/ leading space.wav"}));
    EXPECT_EQ(relativePaths(inputs),
              (std::vector<std::string>{"one.wav", "sub/two.flac", "sub/three.wav", "four.wav",
                                        "five.wav", " leading space.wav"}));
}

// An empty base leaves both path and relativePath exactly as written in the list.
TEST(InputListTest, StandardInputListsResolveAgainstTheWorkingDirectory) {
    std::istringstream list("a/b.wav\n");
    const std::vector<CollectedInput> inputs = InputCollector::readList(list, "", "standard input");
    ASSERT_EQ(inputs.size(), 1u);
    EXPECT_EQ(inputs[0].path, "a/b.wav");
    EXPECT_EQ(inputs[0].relativePath, "a/b.wav");
}

// A "-" line is a file named "-", never standard input: it is joined to the base, or to "." when
// the base is empty, so the resulting path ("./-") cannot be read as the dash operand.
TEST(InputListTest, DashLineIsAFileNamedDashInTheListFolder) {
    for (const char* base : {"", "lists"}) {
        std::istringstream list("-\n");
        const std::vector<CollectedInput> inputs = InputCollector::readList(list, base, "l.txt");
        ASSERT_EQ(inputs.size(), 1u);
        EXPECT_EQ(inputs[0].path, (fs::path(*base ? base : ".") / "-").string()) << base;
        EXPECT_EQ(inputs[0].relativePath, "-");
    }
}

struct BadList {
    const char* name;
    // Built from "sv" literals so that embedded NULs are kept; the std::string made from it copies
    // the full length.
    std::string_view text;  // may hold NULs
    const char* message;
};

class InputBadListTest : public ::testing::TestWithParam<BadList> {};

TEST_P(InputBadListTest, NamesTheListAndLine) {
    std::istringstream list{std::string(GetParam().text)};
    try {
        InputCollector::readList(list, "", "m.jsonl");
        FAIL() << "accepted";
    } catch (const ToolError& error) {
        EXPECT_EQ(error.getCode(), ExitCode::InputUnreadable);
        EXPECT_NE(std::string(error.what()).find(GetParam().message), std::string::npos)
            << error.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, InputBadListTest,
    ::testing::Values(
        BadList{"NoAudioFilepath", "a.wav\n{\"path\": \"b.wav\"}\n",
                "m.jsonl:2: no \"audio_filepath\""},
        BadList{"EmptyAudioFilepath", "{\"audio_filepath\": \"\"}\n",
                "m.jsonl:1: \"audio_filepath\" is empty"},
        BadList{"BrokenJson", "\n\n{\"audio_filepath\": \"b.wav\"\n", "m.jsonl:3: malformed JSON"},
        // find -print0's list: the whole reason must come out, not just a path.
        BadList{"NulSeparated", "a.wav\0b.wav\0"sv, "m.jsonl:1: a NUL character inside a path"},
        // Opened, the path would end at the NUL and the name after it choose
        // where the output goes.
        BadList{"NulInJsonPath", "{\"audio_filepath\": \"a.wav\\u0000/../../escape.wav\"}\n",
                "m.jsonl:1: a NUL character inside a path"}),
    [](const ::testing::TestParamInfo<BadList>& info) { return info.param.name; });

struct Placement {
    const char* name;
    const char* entry;
    const char* base;
    const char* relative;
};

class InputPlacementTest : public ::testing::TestWithParam<Placement> {};

// relativePathOf gives the place an entry takes under the output folder, given the list's folder
// as base.
TEST_P(InputPlacementTest, StaysUnderTheOutputFolder) {
    EXPECT_EQ(InputCollector::relativePathOf(GetParam().entry, GetParam().base),
              GetParam().relative);
}

// Dot segments are resolved by name, a path that climbs above the base keeps only its file name,
// and an absolute path under the base keeps the part below it even when the base has dots or a
// trailing slash. "/data/settle" is not under "/data/set", so components are compared, not string
// prefixes. The base itself gives its last name, and a name made only of dots gives "unnamed".
INSTANTIATE_TEST_SUITE_P(
    Table, InputPlacementTest,
    ::testing::Values(
        Placement{"Below", "a/b/c.wav", "m", "a/b/c.wav"},
        Placement{"DotSegments", "./a/./b/../c.wav", "m", "a/c.wav"},
        Placement{"EscapesUpward", "../../etc/c.wav", "m", "c.wav"},
        Placement{"EscapesAfterGoingDown", "a/../../c.wav", "m", "c.wav"},
        Placement{"AbsoluteBelowTheListFolder", "/data/set/a/c.wav", "/data/set", "a/c.wav"},
        Placement{"AbsoluteBelowWithDotsInBase", "/data/set/a/c.wav", "/data/x/../set/", "a/c.wav"},
        Placement{"AbsoluteElsewhere", "/etc/passwd.wav", "/data/set", "passwd.wav"},
        Placement{"AbsoluteSiblingPrefix", "/data/settle/c.wav", "/data/set", "c.wav"},
        Placement{"TheFolderItself", "/data/set", "/data/set", "set"},
        Placement{"OnlyDots", "..", "m", "unnamed"}),
    [](const ::testing::TestParamInfo<Placement>& info) { return info.param.name; });

}  // namespace
}  // namespace sonoloom::tools::denoise::test
