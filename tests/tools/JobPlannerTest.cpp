/*
 * These tests check how JobPlanner::plan names each input's output and voice-activity CSV, for the
 * single-file output form, the directory form, a chosen container, standard input, and inputs that
 * were collected with relative paths. A predicate replaces the filesystem test of whether the
 * --vad path is a directory, so no files are needed. A table of accepted plans checks the names,
 * one job per input in order, and a second table checks that bad plans are refused as usage errors
 * with a message that names the clashing or unusable path.
 */
#include "app/JobPlanner.h"
#include "common/ToolError.h"

#include <gtest/gtest.h>

#include <sndfile.h>

#include <optional>
#include <string>
#include <vector>

namespace sonoloom::tools::denoise::test {

using audiofile::ExitCode;
namespace {

// Every side output's path an existing directory, or none.
JobPlanner::IsDirectory directoryWhen(bool isDirectory) {
    // The path is ignored, so every query in one plan gets the same answer and nothing on disk is
    // looked at.
    return [isDirectory](const std::string&) { return isDirectory; };
}

// An empty string stands for "not given" in output, outputDir and vadPath, and an empty expected
// vad path means no CSV for that input.
struct PlanCase {
    const char* name;
    std::vector<std::string> inputs;
    const char* output;     // single-file form
    const char* outputDir;  // directory form
    // Holds libsndfile format bits when given; with none, output names keep the input's extension.
    std::optional<int> container;
    const char* vadPath;
    bool vadPathIsDirectory;
    // Expected, one per input.
    std::vector<std::string> outputs;
    std::vector<std::string> vadPaths;
};

class JobPlannerTest : public ::testing::TestWithParam<PlanCase> {};

TEST_P(JobPlannerTest, NamesOutputsAndVoiceActivityFiles) {
    const PlanCase& row = GetParam();
    Options options;
    options.inputs = row.inputs;
    options.output = row.output;
    options.outputDir = row.outputDir;
    options.container = row.container;
    options.vadPath = row.vadPath;

    // Only the --vad path is checked through the predicate here, so its answer matters only in
    // rows that give one.
    const std::vector<PlannedJob> jobs =
        JobPlanner::plan(options, directoryWhen(row.vadPathIsDirectory));

    // plan returns exactly one job per input, in input order, which the indexed checks below rely
    // on.
    ASSERT_EQ(jobs.size(), row.inputs.size());
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        SCOPED_TRACE(row.inputs[i]);
        EXPECT_EQ(jobs[i].input, row.inputs[i]);
        EXPECT_EQ(jobs[i].output, row.outputs[i]);
        // sidePath returns "" for a job that has no such side file.
        EXPECT_EQ(jobs[i].sidePath("--vad"), row.vadPaths[i]);
    }
}

// The directory form keeps only the input's file name, even for "talks/a.flac" and "/abs/b.wav". A
// container replaces the extension or adds one ("noext" gives "noext.wav"), and standard input
// becomes "stdin" plus ".wav" or the container's extension. A single named output keeps any
// extension once a container is given, and a CSV in a --vad directory is named after the input's
// stem, not the output.
INSTANTIATE_TEST_SUITE_P(
    Rules, JobPlannerTest,
    ::testing::Values(PlanCase{"SingleFileKeepsBothNames",
                               {"in.flac"},
                               "out.wav",
                               "",
                               std::nullopt,
                               "v.csv",
                               false,
                               {"out.wav"},
                               {"v.csv"}},
                      PlanCase{"PipeToPipe", {"-"}, "-", "", std::nullopt, "", false, {"-"}, {""}},
                      PlanCase{"DirectoryKeepsInputNames",
                               {"talks/a.flac", "/abs/b.wav"},
                               "",
                               "out",
                               std::nullopt,
                               "",
                               false,
                               {"out/a.flac", "out/b.wav"},
                               {"", ""}},
                      PlanCase{"ContainerBringsItsExtension",
                               {"a.flac", "noext"},
                               "",
                               "out",
                               SF_FORMAT_WAV,
                               "",
                               false,
                               {"out/a.wav", "out/noext.wav"},
                               {"", ""}},
                      // Named in full now, so that duplicates are found before anything is read.
                      PlanCase{"StandardInputIntoDirectoryIsStdinWav",
                               {"-", "x.wav"},
                               "",
                               "out",
                               std::nullopt,
                               "vads",
                               true,
                               {"out/stdin.wav", "out/x.wav"},
                               {"vads/stdin.csv", "vads/x.csv"}},
                      PlanCase{"StandardInputTakesTheContainersExtension",
                               {"-"},
                               "",
                               "out",
                               SF_FORMAT_OGG | SF_FORMAT_OPUS,
                               "",
                               false,
                               {"out/stdin.opus"},
                               {""}},
                      PlanCase{"ContainerOptionAllowsAnyExtension",
                               {"in.wav"},
                               "out.weird",
                               "",
                               SF_FORMAT_FLAC,
                               "",
                               false,
                               {"out.weird"},
                               {""}},
                      PlanCase{"VadIntoExistingDirectoryForOneInput",
                               {"dir/talk.ogg"},
                               "clean.ogg",
                               "",
                               std::nullopt,
                               "vads",
                               true,
                               {"clean.ogg"},
                               {"vads/talk.csv"}}),
    [](const ::testing::TestParamInfo<PlanCase>& info) { return std::string(info.param.name); });

// Inputs from a walked tree or a list: the outputs and CSV files mirror the relative paths.
TEST(JobPlannerCollectedTest, OutputsAndVoiceActivityFilesMirrorTheRelativePaths) {
    Options options;
    options.outputDir = "out";
    options.container = SF_FORMAT_FLAC;
    options.vadPath = "vads";
    const std::vector<CollectedInput> inputs = {{"corpus/spk1/a.wav", "spk1/a.wav"},
                                                {"list/../x/b.ogg", "b.ogg"},
                                                {"corpus/spk2/a.wav", "spk2/a.wav"}};
    // The inputs come only from the collected list: options.inputs is left empty here.
    const std::vector<PlannedJob> jobs = JobPlanner::plan(options, inputs, directoryWhen(true));
    // Each output is outputDir joined with the relative path and given the container's extension,
    // and each CSV mirrors the same path under vads with ".csv".
    ASSERT_EQ(jobs.size(), 3u);
    EXPECT_EQ(jobs[0].input, "corpus/spk1/a.wav");
    EXPECT_EQ(jobs[0].output, "out/spk1/a.flac");
    EXPECT_EQ(jobs[0].sidePath("--vad"), "vads/spk1/a.csv");
    EXPECT_EQ(jobs[0].relativePath, "spk1/a.wav");
    // The list entry that left its folder keeps only "b.ogg", so its files land at the top of both
    // folders.
    EXPECT_EQ(jobs[1].output, "out/b.flac");
    EXPECT_EQ(jobs[1].sidePath("--vad"), "vads/b.csv");
    EXPECT_EQ(jobs[2].output, "out/spk2/a.flac");

    // The same name in two folders is no clash once the folders are kept, but two list entries
    // that fall back to one flat name are.
    const std::vector<CollectedInput> clash = {{"/a/t.wav", "t.wav"}, {"/b/t.wav", "t.wav"}};
    // Both entries fell back to "t.wav", so both would write "out/t.flac" and the plan is refused.
    EXPECT_THROW(JobPlanner::plan(options, clash, directoryWhen(true)), ToolError);
}

// The voice-activity path and the predicate's answer for it, with the text the refusal message
// must contain.
struct RefusedPlan {
    const char* name;
    std::vector<std::string> inputs;
    const char* vadPath;
    bool vadPathIsDirectory;
    const char* message;
};

class JobPlannerRefusalTest : public ::testing::TestWithParam<RefusedPlan> {};

TEST_P(JobPlannerRefusalTest, IsAUsageError) {
    const RefusedPlan& row = GetParam();
    Options options;
    options.inputs = row.inputs;
    // Every row uses the directory form "out" with no container, so the inputs' own extensions
    // decide each output's format.
    options.outputDir = "out";
    options.vadPath = row.vadPath;
    try {
        JobPlanner::plan(options, directoryWhen(row.vadPathIsDirectory));
        FAIL() << "planned";
    } catch (const ToolError& error) {
        EXPECT_EQ(error.getCode(), ExitCode::Usage);
        EXPECT_NE(std::string(error.what()).find(row.message), std::string::npos) << error.what();
    }
}

// "stdin.wav" is the name standard input gets here, so a real file of that name clashes with it.
// ".mp4" names no known container and there is no container option to override it. Several inputs
// need the --vad path to be a directory. "talk.wav" and "talk.flac" have different outputs but
// would both write "v/talk.csv".
INSTANTIATE_TEST_SUITE_P(
    Mistakes, JobPlannerRefusalTest,
    ::testing::Values(RefusedPlan{"SameNameFromTwoFolders",
                                  {"a/talk.wav", "b/talk.wav"},
                                  "",
                                  false,
                                  "out/talk.wav: two inputs would write the same output"},
                      RefusedPlan{"StandardInputClashesWithAFileOfItsName",
                                  {"-", "elsewhere/stdin.wav"},
                                  "",
                                  false,
                                  "out/stdin.wav: two inputs would write the same output"},
                      RefusedPlan{"ExtensionThatNamesNoContainer",
                                  {"talk.wav", "talk.mp4"},
                                  "",
                                  false,
                                  "out/talk.mp4: unknown output extension '.mp4' (known: wav"},
                      RefusedPlan{"SeveralInputsNeedAVadDirectory",
                                  {"a.wav", "b.wav"},
                                  "v.csv",
                                  false,
                                  "--vad needs an existing directory"},
                      // The same rule as for the spectrograms: one side file per input.
                      RefusedPlan{"TwoInputsOneVadFile",
                                  {"a/talk.wav", "b/talk.flac"},
                                  "v",
                                  true,
                                  "v/talk.csv: two inputs would write the same voice-activity "
                                  "file"}),
    [](const ::testing::TestParamInfo<RefusedPlan>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sonoloom::tools::denoise::test
