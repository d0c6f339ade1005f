/*
 * Checks OutputGuard, which is built from a rule for existing outputs (Refuse, Overwrite or Skip)
 * and the output roots it may create. check takes one Target per job, meaning input, output and
 * extra files such as a VAD CSV; it returns one flag per target, set where Skip applies, or throws
 * a ToolError, and it creates nothing. prepare then makes the missing directories below those
 * roots, so check must run first.
 */
#include "app/OutputGuard.h"
#include "common/ToolError.h"

#include "TestAudio.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace sonoloom::tools::denoise::test {

using audiofile::ExitCode;
namespace {

namespace fs = std::filesystem;

// A tree of inputs mirrored below an -o DIR that does not exist yet: every level is checked before
// any work and made only by prepare().
TEST(OutputGuardTest, MissingDirectoriesBelowTheCreatedRootAreMadeOnlyByPrepare) {
    // The input is written only so that it exists; its content is never read here.
    TemporaryDirectory dir;
    writeBytes(dir / "in.wav", "input");
    const std::vector<OutputGuard::Target> targets{
        {dir / "in.wav", dir / "out/a/b/one.wav", {dir / "out/csv/one.csv"}},
        {dir / "in.wav", dir / "out/two.wav", {dir / "vads/deep/two.csv"}},
        {"-", "-", {}}};
    // The root is given as "out/" with a trailing slash and must still cover "out/a/b".
    const OutputGuard guard(OutputGuard::Existing::Refuse, {dir / "out/", dir / "vads"});

    // No output exists yet, so no target is skipped; the "-" target for the standard streams needs
    // no directory, and check leaves the disk as it was.
    EXPECT_EQ(guard.check(targets), (std::vector<bool>{false, false, false}));
    EXPECT_FALSE(fs::exists(dir / "out"));
    guard.prepare(targets);
    EXPECT_TRUE(fs::is_directory(dir / "out/a/b"));
    EXPECT_TRUE(fs::is_directory(dir / "out/csv"));
    EXPECT_TRUE(fs::is_directory(dir / "vads/deep"));
}

// "elsewhere" is not below the only root, so its absence makes check throw OutputDirUnusable,
// naming the directory rather than the file.
TEST(OutputGuardTest, AMissingDirectoryOutsideTheCreatedRootIsRefused) {
    TemporaryDirectory dir;
    const OutputGuard guard(OutputGuard::Existing::Overwrite, {dir / "out"});
    try {
        guard.check({{"-", dir / "elsewhere/x.wav", {}}});
        FAIL() << "accepted";
    } catch (const ToolError& error) {
        EXPECT_EQ(error.getCode(), ExitCode::OutputDirUnusable);
        EXPECT_EQ(std::string(error.what()),
                  dir / "elsewhere" + ": output directory does not exist");
    }
    // A sibling whose name merely starts like the root is not below it.
    EXPECT_THROW(guard.check({{"-", dir / "out2/x.wav", {}}}), ToolError);
}

// Only the VAD CSV exists, not out.wav, and that alone decides the result under every rule: Skip
// skips the target, Overwrite goes ahead, and Refuse throws OutputExists naming the CSV.
TEST(OutputGuardTest, AnExistingVadFileCountsAsAnOutput) {
    TemporaryDirectory dir;
    writeBytes(dir / "in.wav", "input");
    writeBytes(dir / "in.csv", "time_s,vad\n");
    const std::vector<OutputGuard::Target> targets{
        {dir / "in.wav", dir / "out.wav", {dir / "in.csv"}}};

    EXPECT_EQ(OutputGuard(OutputGuard::Existing::Skip, {}).check(targets), std::vector<bool>{true});
    EXPECT_EQ(OutputGuard(OutputGuard::Existing::Overwrite, {}).check(targets),
              std::vector<bool>{false});
    try {
        OutputGuard(OutputGuard::Existing::Refuse, {}).check(targets);
        FAIL() << "accepted";
    } catch (const ToolError& error) {
        EXPECT_EQ(error.getCode(), ExitCode::OutputExists);
        EXPECT_NE(std::string(error.what()).find(dir / "in.csv" + ": output exists"),
                  std::string::npos)
            << error.what();
    }
}

}  // namespace
}  // namespace sonoloom::tools::denoise::test
