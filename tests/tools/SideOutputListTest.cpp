// A side output known only by its row: the planner names its files, the path set, the output guard
// and the file job treat it as they treat --vad, without a line of their own for it.
#include "TestAudio.h"
#include "app/JobPlanner.h"
#include "app/OutputGuard.h"
#include "app/OutputPathSet.h"
#include "app/SideOutputList.h"
#include "common/ToolError.h"
#include "jobs/FileJob.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace sonoloom::tools::denoise::test {

using audiofile::AtomicFile;
using audiofile::ExitCode;
namespace {

namespace fs = std::filesystem;

// What the pitch writer saw, one entry per call.
struct PitchCall {
    std::string path;
    bool audioWritten;  // the job's output was in place when the side file came
    // The number of block entries the denoiser held when the writer ran.
    std::size_t blocks;
    AtomicFile::Existing existing;
};
// These are globals because the writer is a plain function stored in kPitch. SetUp resets them
// before each job test.
std::vector<PitchCall> pitchCalls;
std::string pitchAudioPath;
// Tests set this to make the writer throw; TearDown clears it so later tests get a working writer.
bool pitchWriterFails = false;

void writePitch(const std::string& path, const SideOutputSource& source) {
    struct stat status {};
    // Whether the audio was already written is found by stat on pitchAudioPath at the moment the
    // writer is called.
    pitchCalls.push_back({path, ::stat(pitchAudioPath.c_str(), &status) == 0,
                          source.denoiser.blocks().size(), source.existing});
    if (pitchWriterFails) {
        // A ToolError with code Failure; the job's report is expected to carry this message
        // unchanged.
        throw ToolError(ExitCode::Failure, path + ": no pitch here");
    }
    writeBytes(path, "f0\n");
}

// The two phrases reappear inside the planner's error messages. needsBlockHistory true is what
// lets the writer see every block.
const SideOutputKind kPitch{"--pitch",
                            ".f0",
                            "write the same pitch track",
                            "the pitch track",
                            /*needsVoiceActivity=*/false,
                            /*needsInput=*/false,
                            /*needsBlockHistory=*/true,
                            writePitch};

// Any text field of Options serves as the new option's value: the row says what it means.
const std::vector<SideOutputRow> kPitchOnly{
    SideOutputList::row(kPitch, "FILE.f0", &Options::pluginPath, "pitch per block", "a.f0")};

// The pitch value goes into pluginPath, the field the kPitchOnly row binds to --pitch.
Options pitchOptions(const std::vector<std::string>& inputs, const std::string& outputDir,
                     const std::string& pitch) {
    Options options;
    options.inputs = inputs;
    options.outputDir = outputDir;
    options.pluginPath = pitch;
    return options;
}

// The stub gives the same answer for every path asked about.
JobPlanner::IsDirectory directoryWhen(bool isDirectory) {
    return [isDirectory](const std::string&) { return isDirectory; };
}

// Returns the message of a usage error, or "accepted" if run returns normally. A ToolError with
// another code still returns its message, but fails the EXPECT.
std::string usageMessage(const std::function<void()>& run) {
    try {
        run();
    } catch (const ToolError& error) {
        EXPECT_EQ(error.getCode(), ExitCode::Usage);
        return error.what();
    }
    return "accepted";
}

TEST(SideOutputListTest, ThePlannerNamesAListedOutputsFilesAndRefusesItsMistakes) {
    const std::vector<CollectedInput> inputs{
        {"corpus/a.wav", "a.wav"}, {"corpus/spk/b.flac", "spk/b.flac"}, {"-", "-"}};
    const Options options = pitchOptions({}, "out", "tracks");
    const std::vector<PlannedJob> jobs =
        JobPlanner::plan(options, inputs, directoryWhen(true), kPitchOnly);
    ASSERT_EQ(jobs.size(), 3u);
    // A side path is the option's directory plus the relative path with its extension swapped:
    // "spk/b.flac" becomes "tracks/spk/b.f0".
    EXPECT_EQ(jobs[0].sidePath("--pitch"), "tracks/a.f0");
    EXPECT_EQ(jobs[1].sidePath("--pitch"), "tracks/spk/b.f0");
    EXPECT_EQ(jobs[2].sidePath("--pitch"), "tracks/stdin.f0");
    EXPECT_EQ(jobs[0].sideOutputs.size(), 1u);
    EXPECT_EQ(JobPlanner::sideDirectories(options, directoryWhen(true), kPitchOnly),
              std::vector<std::string>{"tracks"});

    EXPECT_EQ(usageMessage([&] {
                  // Several inputs with a --pitch value that is not a directory are refused.
                  JobPlanner::plan(pitchOptions({"a.wav", "b.wav"}, "out", "p.f0"),
                                   directoryWhen(false), kPitchOnly);
              }),
              "p.f0: with several inputs --pitch needs an existing directory (see --help)");
    EXPECT_EQ(usageMessage([&] {
                  // t.wav and t.ogg both map to tracks/t.f0, so the plan is refused.
                  JobPlanner::plan(options, {{"x/t.wav", "t.wav"}, {"y/t.ogg", "t.ogg"}},
                                   directoryWhen(true), kPitchOnly);
              }),
              "tracks/t.f0: two inputs would write the same pitch track (see --help)");
    // Not asked for: no file, and the standard list's outputs are not planned either.
    const std::vector<PlannedJob> without =
        JobPlanner::plan(pitchOptions({"a.wav"}, "out", ""), directoryWhen(false), kPitchOnly);
    // An empty option value plans no side output for the job.
    EXPECT_TRUE(without[0].sideOutputs.empty());
}

TEST(SideOutputListTest, ThePathSetNamesAListedOutputByItsRole) {
    TemporaryDirectory dir;
    // The pitch track is given the same path as the audio output, which checkRun refuses.
    Options options = pitchOptions({dir / "a.wav"}, "", dir / "out.wav");
    options.output = dir / "out.wav";
    const std::vector<PlannedJob> jobs =
        JobPlanner::plan(options, directoryWhen(false), kPitchOnly);
    EXPECT_EQ(usageMessage([&] { OutputPathSet::checkRun(options, jobs); }),
              dir / "out.wav" +
                  ": the audio output and the pitch track would be the same file; name each its "
                  "own");
}

TEST(SideOutputListTest, TheGuardRefusesSkipsAndPreparesAListedOutput) {
    TemporaryDirectory dir;
    writeBytes(dir / "in.wav", "input");
    fs::create_directory(dir / "tracks");
    writeBytes(dir / "tracks/in.f0", "f0\n");
    const Options options = pitchOptions({}, dir / "out", dir / "tracks");
    const std::vector<PlannedJob> jobs =
        JobPlanner::plan(options, {{dir / "in.wav", "in.wav"}, {dir / "in.wav", "deep/x.wav"}},
                         directoryWhen(true), kPitchOnly);
    const std::vector<OutputGuard::Target> targets = OutputGuard::targetsOf(jobs);
    // The roots are the output directory plus every side directory, the places prepare may create
    // folders under.
    std::vector<fs::path> roots{options.outputDir};
    for (const std::string& directory :
         JobPlanner::sideDirectories(options, directoryWhen(true), kPitchOnly)) {
        roots.emplace_back(directory);
    }

    try {
        OutputGuard(OutputGuard::Existing::Refuse, roots).check(targets);
        FAIL() << "accepted";
    } catch (const ToolError& error) {
        EXPECT_EQ(error.getCode(), ExitCode::OutputExists);
        EXPECT_EQ(std::string(error.what()),
                  dir / "tracks/in.f0" +
                      ": output exists; -y/--overwrite replaces it, -n/--skip-existing skips it");
    }
    const OutputGuard skipping(OutputGuard::Existing::Skip, roots);
    // Under Skip, the first job is skipped because its side file exists; the second is not.
    EXPECT_EQ(skipping.check(targets), (std::vector<bool>{true, false}));
    skipping.prepare(targets);
    // prepare created the missing tracks/deep folder for the second job's side file.
    EXPECT_TRUE(fs::is_directory(dir / "tracks/deep"));
}

class SideOutputJobTest : public ::testing::Test {
protected:
    void SetUp() override {
        Audio input;
        input.sampleRate = 48000;
        input.channels = 1;
        input.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        // 1.5 s at 48000 Hz, mono.
        input.samples = noisySpeech(1.5, 48000, 3);
        writeAudio(dir / "in.wav", input);
        pitchCalls.clear();
        pitchAudioPath = dir / "out.wav";
        pitchWriterFails = false;
    }
    void TearDown() override { pitchWriterFails = false; }

    JobReport run(const JobSettings& settings) {
        // The job pairs the kPitch row with in.f0 as its only side output.
        FileJob job(dir / "in.wav", dir / "out.wav", {{&kPitch, dir / "in.f0"}}, settings);
        return job.run();
    }

    TemporaryDirectory dir;
};

TEST_F(SideOutputJobTest, TheJobWritesAListedOutputAfterItsAudio) {
    JobSettings settings;
    // With overwrite on, the writer is asked to replace existing files; the default settings below
    // ask for Keep.
    settings.overwrite = true;
    const JobReport report = run(settings);
    ASSERT_EQ(report.code, ExitCode::Success) << report.error;
    ASSERT_EQ(pitchCalls.size(), 1u);
    EXPECT_EQ(pitchCalls[0].path, dir / "in.f0");
    EXPECT_TRUE(pitchCalls[0].audioWritten);
    // Its row asked for every block's figures: 1.5 s is 150 blocks.
    EXPECT_GE(pitchCalls[0].blocks, 150u);
    EXPECT_EQ(pitchCalls[0].existing, AtomicFile::Existing::Replace);
    EXPECT_TRUE(fs::exists(dir / "in.f0"));
}

TEST_F(SideOutputJobTest, AFailingWriterFailsTheJobAndADirectoryIsRefusedBeforeAnyWork) {
    pitchWriterFails = true;
    const JobReport failed = run(JobSettings{});
    EXPECT_EQ(failed.code, ExitCode::Failure);
    EXPECT_EQ(failed.error, dir / "in.f0" + ": no pitch here");
    ASSERT_EQ(pitchCalls.size(), 1u);
    EXPECT_EQ(pitchCalls[0].existing, AtomicFile::Existing::Keep);

    // The job checks the listed file's folder as it checks the output's.
    pitchCalls.clear();
    // The side file's folder does not exist, so the job is expected to fail before doing any work.
    FileJob job(dir / "in.wav", dir / "out2.wav", {{&kPitch, dir / "missing/in.f0"}},
                JobSettings{});
    const JobReport refused = job.run();
    EXPECT_NE(refused.code, ExitCode::Success);
    EXPECT_TRUE(pitchCalls.empty());
    // Neither the audio output nor the side file was written, and the writer was never called.
    EXPECT_FALSE(fs::exists(dir / "out2.wav"));
}

}  // namespace
}  // namespace sonoloom::tools::denoise::test
