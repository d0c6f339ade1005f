#include "app/JobPlanner.h"
#include "app/ToolError.h"

#include <gtest/gtest.h>

#include <sndfile.h>

#include <optional>
#include <string>
#include <vector>

namespace sonoloom::tools::denoise::test {
namespace {

struct PlanCase {
    const char* name;
    std::vector<std::string> inputs;
    const char* output;     // single-file form
    const char* outputDir;  // directory form
    std::optional<int> container;
    const char* vadPath;
    bool vadPathIsDirectory;
    // Expected, one per input.
    std::vector<std::string> outputs;
    std::vector<std::string> vadPaths;
    std::vector<bool> namedAfterFormat;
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

    const std::vector<PlannedJob> jobs = JobPlanner::plan(options, row.vadPathIsDirectory);

    ASSERT_EQ(jobs.size(), row.inputs.size());
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        SCOPED_TRACE(row.inputs[i]);
        EXPECT_EQ(jobs[i].input, row.inputs[i]);
        EXPECT_EQ(jobs[i].output, row.outputs[i]);
        EXPECT_EQ(jobs[i].vadPath, row.vadPaths[i]);
        EXPECT_EQ(jobs[i].nameOutputAfterFormat, row.namedAfterFormat[i]);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rules, JobPlannerTest,
    ::testing::Values(
        PlanCase{"SingleFileKeepsBothNames",
                 {"in.flac"},
                 "out.wav",
                 "",
                 std::nullopt,
                 "v.csv",
                 false,
                 {"out.wav"},
                 {"v.csv"},
                 {false}},
        PlanCase{"PipeToPipe", {"-"}, "-", "", std::nullopt, "", false, {"-"}, {""}, {false}},
        PlanCase{"DirectoryKeepsInputNames",
                 {"talks/a.flac", "/abs/b.wav"},
                 "",
                 "out",
                 std::nullopt,
                 "",
                 false,
                 {"out/a.flac", "out/b.wav"},
                 {"", ""},
                 {false, false}},
        PlanCase{"ContainerBringsItsExtension",
                 {"a.flac", "noext"},
                 "",
                 "out",
                 SF_FORMAT_WAV,
                 "",
                 false,
                 {"out/a.wav", "out/noext.wav"},
                 {"", ""},
                 {false, false}},
        PlanCase{"StandardInputIntoDirectoryIsNamedLater",
                 {"-", "x.wav"},
                 "",
                 "out",
                 std::nullopt,
                 "vads",
                 true,
                 {"out/stdin", "out/x.wav"},
                 {"vads/stdin.csv", "vads/x.csv"},
                 {true, false}},
        PlanCase{"VadIntoExistingDirectoryForOneInput",
                 {"dir/talk.ogg"},
                 "clean.ogg",
                 "",
                 std::nullopt,
                 "vads",
                 true,
                 {"clean.ogg"},
                 {"vads/talk.csv"},
                 {false}}),
    [](const ::testing::TestParamInfo<PlanCase>& info) { return std::string(info.param.name); });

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
    options.outputDir = "out";
    options.vadPath = row.vadPath;
    try {
        JobPlanner::plan(options, row.vadPathIsDirectory);
        FAIL() << "planned";
    } catch (const ToolError& error) {
        EXPECT_EQ(error.getCode(), ExitCode::Usage);
        EXPECT_NE(std::string(error.what()).find(row.message), std::string::npos) << error.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Mistakes, JobPlannerRefusalTest,
    ::testing::Values(RefusedPlan{"SameNameFromTwoFolders",
                                  {"a/talk.wav", "b/talk.wav"},
                                  "",
                                  false,
                                  "out/talk.wav: two inputs would write the same output"},
                      RefusedPlan{"SeveralInputsNeedAVadDirectory",
                                  {"a.wav", "b.wav"},
                                  "v.csv",
                                  false,
                                  "--vad needs an existing directory"}),
    [](const ::testing::TestParamInfo<RefusedPlan>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sonoloom::tools::denoise::test
