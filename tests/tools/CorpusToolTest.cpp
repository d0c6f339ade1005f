// Whole corpora, end to end with the built tool: directory trees walked with -r and mirrored under
// -o DIR, --files-from lists (plain and JSONL), --manifest lines, --shard slices run by GNU
// parallel, resuming with -n, the exit status of a run with failures, and outputs that are the
// same bytes on every run. The audio comes from sox, as a user's corpus would.
#include "TestAudio.h"
#include "ToolRunner.h"
#include "common/JsonFieldReader.h"
#include "support/ChildProcess.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <thread>

namespace sonoloom::tools::denoise::test {
namespace {

namespace fs = std::filesystem;

// One parsed line of a --manifest JSONL file. A string field holds "?" when its key is not found,
// and exitStatus stays -1 when no digits follow "exit_status":. text keeps the raw line, so
// failures can print it and tests can search it for fields not parsed here.
struct ManifestLine {
    std::string input;
    std::string output;
    std::string relativePath;
    std::string status;
    int exitStatus = -1;
    std::string error;  // empty when null
    std::string text;
};

// Reads the manifest one line at a time, and each line read yields one entry, blank or not; a file
// that cannot be opened yields none. The four string fields come from JsonFieldReader. exit_status
// and a null error are found by plain text matching, so they depend on the compact form with no
// space after the colon.
std::vector<ManifestLine> readManifest(const fs::path& path) {
    std::vector<ManifestLine> lines;
    std::ifstream file(path);
    for (std::string text; std::getline(file, text);) {
        ManifestLine line;
        line.text = text;
        line.input = JsonFieldReader::stringField(text, "input").value_or("?");
        line.output = JsonFieldReader::stringField(text, "output").value_or("?");
        line.relativePath = JsonFieldReader::stringField(text, "relative_path").value_or("?");
        line.status = JsonFieldReader::stringField(text, "status").value_or("?");
        std::smatch match;
        // Only unsigned digits right after the colon match; a negative or spaced value leaves the
        // -1 default.
        if (std::regex_search(text, match, std::regex("\"exit_status\":([0-9]+)"))) {
            line.exitStatus = std::stoi(match[1]);
        }
        // A literal null keeps error empty, so a null error can be told apart from a string; any
        // other value goes through the field reader, giving "?" if it yields nothing.
        if (text.find("\"error\":null") == std::string::npos) {
            line.error = JsonFieldReader::stringField(text, "error").value_or("?");
        }
        lines.push_back(line);
    }
    return lines;
}

// Every regular file below `root`, as '/'-separated relative paths.
std::set<std::string> filesBelow(const fs::path& root) {
    std::set<std::string> files;
    // A missing root gives an empty set rather than letting the directory iterator throw, so an
    // absent output folder compares equal to "nothing written".
    if (!fs::exists(root)) {
        return files;
    }
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) {
            // generic_string always uses '/', so results compare directly with literal paths such
            // as "s1/deep/c.wav".
            files.insert(entry.path().lexically_relative(root).generic_string());
        }
    }
    return files;
}

// Each test gets a fresh TemporaryDirectory. tool() runs inside it, so relative arguments such as
// "corpus" and "out" resolve there, while at() gives absolute paths for setting files up and
// reading results.
class CorpusToolTest : public ::testing::Test {
protected:
    TemporaryDirectory dir;

    // A short file of noisy tone made by sox, repeatable (-R), of the kind the name's extension
    // says.
    void makeAudio(const fs::path& path, double seconds = 1.2) {
        fs::create_directories(path.parent_path());
        // Runs sox rather than the built tool. -R makes the noise repeatable, -n stands for no
        // input file, and the result is 16 kHz mono: a 300 Hz sine mixed with pink noise at 0.3
        // volume. sox picks the container from the path's extension, so .flac and .ogg names give
        // those formats.
        const ToolRun run = runTool(ToolInvocation{
            {"-R", "-n", "-r", "16000", "-c", "1", path.string(), "synth", std::to_string(seconds),
             "sine", "300", "synth", "pinknoise", "mix", "vol", "0.3"},
            "",
            "",
            {},
            "sox"});
        // An ASSERT in a helper returns only from the helper; the calling test carries on and
        // reports its own failures too.
        ASSERT_EQ(run.exitCode, 0) << run.err;
    }

    void makeText(const fs::path& path, const std::string& text) {
        fs::create_directories(path.parent_path());
        writeBytes(path.string(), text);
    }

    // Runs with dir as the working directory. standardInput is a file path whose contents become
    // the tool's standard input, as the --files-from - test shows.
    ToolRun tool(const std::vector<std::string>& arguments, const std::string& standardInput = "") {
        ToolInvocation invocation;
        invocation.arguments = arguments;
        invocation.workingDirectory = dir.path();
        invocation.standardInput = standardInput;
        return runTool(invocation);
    }

    fs::path at(const std::string& relative) const { return fs::path(dir.path()) / relative; }
};

// The corpus mixes what must be taken with what must not. Four audio files in three formats and
// nested folders are taken; a .txt file, a hidden .trash folder and a symlink back up the tree are
// not. bad.wav has an audio extension but no audio, so it is taken and fails.
TEST_F(CorpusToolTest, RecursiveRunMirrorsTheTreeAndTheManifestAccountsForEveryInput) {
    for (const char* name :
         {"corpus/a.wav", "corpus/s1/b.flac", "corpus/s1/deep/c.wav", "corpus/s2/d.ogg"}) {
        makeAudio(at(name));
    }
    makeText(at("corpus/s2/bad.wav"), "not audio at all");
    makeText(at("corpus/notes.txt"), "transcripts elsewhere");
    makeAudio(at("corpus/.trash/old.wav"));
    // The link corpus/s1/deep/up resolves to corpus/s1/deep/../.., which is corpus itself;
    // following it would list files again under longer paths, which the expected sets below rule
    // out.
    fs::create_directory_symlink("../..", at("corpus/s1/deep/up"));
    fs::create_directories(at("out"));

    const ToolRun run =
        tool({"-r", "corpus", "-o", "out", "--manifest", "run.jsonl", "-j", "2", "-q"});
    // The unreadable file fails the run with its own status; the others are all done.
    EXPECT_EQ(run.exitCode, 4) << run.err;
    EXPECT_NE(run.err.find("corpus/s2/bad.wav"), std::string::npos) << run.err;
    EXPECT_EQ(filesBelow(at("out")),
              (std::set<std::string>{"a.wav", "s1/b.flac", "s1/deep/c.wav", "s2/d.ogg"}));
    // Frame counts match: the output is as long as its input, with no latency tail.
    EXPECT_EQ(readAudio(at("out/s1/deep/c.wav")).frames(),
              readAudio(at("corpus/s1/deep/c.wav")).frames());

    std::map<std::string, ManifestLine> byPath;
    for (const ManifestLine& line : readManifest(at("run.jsonl"))) {
        // emplace's second is false for a relative path already seen, so an input listed twice
        // fails here.
        EXPECT_TRUE(byPath.emplace(line.relativePath, line).second) << line.text;
    }
    // Five lines: the four outputs and bad.wav. notes.txt, the .trash file and anything reached
    // through the link get none.
    ASSERT_EQ(byPath.size(), 5u);
    for (const char* name : {"a.wav", "s1/b.flac", "s1/deep/c.wav", "s2/d.ogg"}) {
        const ManifestLine& line = byPath[name];
        EXPECT_EQ(line.status, "done") << line.text;
        EXPECT_EQ(line.exitStatus, 0) << line.text;
        // input and output are recorded as given, relative to the working directory, because the
        // arguments were relative.
        EXPECT_EQ(line.input, std::string("corpus/") + name);
        EXPECT_EQ(line.output, std::string("out/") + name);
        // makeAudio's default 1.2 s is printed with three decimals. The trailing commas pin where
        // each value ends, so a longer number would not pass.
        EXPECT_NE(line.text.find("\"duration\":1.200,"), std::string::npos) << line.text;
        EXPECT_NE(line.text.find("\"sample_rate\":16000,\"channels\":1,"), std::string::npos)
            << line.text;
    }
    const ManifestLine& bad = byPath["s2/bad.wav"];
    EXPECT_EQ(bad.status, "failed");
    EXPECT_EQ(bad.exitStatus, 4);
    // The error text names the failing path as it was reached, relative to the working directory.
    EXPECT_NE(bad.error.find("corpus/s2/bad.wav"), std::string::npos) << bad.text;
}

TEST_F(CorpusToolTest, ManifestRecordsThePluginAndRnnoiseVersionsThatVersionPrints) {
    // --version must print both versions: the plug-in's is the token before the next space,
    // RNNoise's the token before " (".
    const ToolRun version = tool({"--version"});
    ASSERT_EQ(version.exitCode, 0) << version.err;
    std::smatch plugin;
    std::smatch rnnoise;
    ASSERT_TRUE(std::regex_search(version.out, plugin, std::regex("plug-in version: (\\S+) ")))
        << version.out;
    ASSERT_TRUE(std::regex_search(version.out, rnnoise, std::regex("RNNoise: (\\S+) \\(")))
        << version.out;
    makeAudio(at("c/a.wav"));
    makeAudio(at("c/b.wav"));
    fs::create_directories(at("out"));
    // Two inputs, so two manifest lines, each checked for both versions.
    ASSERT_EQ(tool({"-r", "c", "-o", "out", "--manifest", "m.jsonl", "-q"}).exitCode, 0);

    const std::vector<ManifestLine> lines = readManifest(at("m.jsonl"));
    ASSERT_EQ(lines.size(), 2u);
    for (const ManifestLine& line : lines) {
        // The optional from stringField is compared whole, so a missing field fails just as a
        // different value does.
        EXPECT_EQ(JsonFieldReader::stringField(line.text, "plugin_version"), plugin[1].str())
            << line.text;
        // A build that could not tell RNNoise's release says "unknown"; the manifest, null.
        if (rnnoise[1] == "unknown") {
            EXPECT_NE(line.text.find("\"rnnoise_version\":null"), std::string::npos) << line.text;
        } else {
            EXPECT_EQ(JsonFieldReader::stringField(line.text, "rnnoise_version"), rnnoise[1].str())
                << line.text;
        }
    }
}

// The list lives in data/, so its relative entries resolve against data/. The entries cover
// escaped quotes inside other fields, keys in any order, a blank line, a path leaving the list's
// folder, a missing file, an absolute path below the folder and a file that is not audio.
TEST_F(CorpusToolTest, JsonlListResolvesAgainstItsFolderAndNoOutputLeavesTheOutputFolder) {
    makeAudio(at("data/x/a.wav"));
    makeAudio(at("elsewhere/b.wav"));
    makeAudio(at("data/y/c.flac"));
    makeText(at("data/z/bad.wav"), "RIFF and nothing else");
    makeText(at("data/list.jsonl"),
             "{\"audio_filepath\": \"x/a.wav\", \"duration\": 0.6, \"text\": \"a \\\"b\\\"\"}\n"
             "{\"audio_filepath\": \"../elsewhere/b.wav\", \"text\": \"\"}\n"
             "\n"
             "{\"audio_filepath\": \"missing.wav\"}\n"
             "{\"text\": \"absolute below the list's folder\", \"audio_filepath\": \"" +
                 at("data/y/c.flac").string() + "\"}\n" + "{\"audio_filepath\": \"z/bad.wav\"}\n");
    fs::create_directories(at("out"));

    const ToolRun run =
        tool({"--files-from", "data/list.jsonl", "-o", "out", "--manifest", "m.jsonl", "-q"});
    // Missing (3) and unreadable (4): the run ends with the worse, whatever the order.
    EXPECT_EQ(run.exitCode, 4) << run.err;
    // b.wav lands at the top of out because its entry leaves data/. x/a.wav and y/c.flac keep
    // their place below it, the absolute entry included.
    EXPECT_EQ(filesBelow(at("out")), (std::set<std::string>{"x/a.wav", "b.wav", "y/c.flac"}));
    // The input's own folder gains nothing: no output or temporary file is written beside an input
    // outside out.
    EXPECT_EQ(filesBelow(at("elsewhere")), std::set<std::string>{"b.wav"});

    std::map<std::string, ManifestLine> byPath;
    for (const ManifestLine& line : readManifest(at("m.jsonl"))) {
        // Plain assignment here, so a repeated path would overwrite; the size check still demands
        // five distinct paths, one per non-blank entry.
        byPath[line.relativePath] = line;
    }
    ASSERT_EQ(byPath.size(), 5u);
    EXPECT_EQ(byPath["x/a.wav"].input, "data/x/a.wav");
    EXPECT_EQ(byPath["x/a.wav"].output, "out/x/a.wav");
    // The input is the list's folder joined to the entry, not normalised.
    EXPECT_EQ(byPath["b.wav"].input, "data/../elsewhere/b.wav");
    // An absolute entry keeps its absolute input path, while its relative path is taken below
    // data/.
    EXPECT_EQ(byPath["y/c.flac"].input, at("data/y/c.flac").string());
    EXPECT_EQ(byPath["missing.wav"].exitStatus, 3);
    EXPECT_EQ(byPath["z/bad.wav"].status, "failed");
}

// With "-" the list has no folder of its own, so entries resolve against the working directory and
// keep their in/ prefix under out.
TEST_F(CorpusToolTest, ListOnStandardInputResolvesAgainstTheWorkingDirectory) {
    makeAudio(at("in/one.wav"));
    makeAudio(at("in/two/three.wav"));
    // The CRLF ending and trailing blank lines must be stripped, or the first entry would name a
    // file ending in a carriage return.
    makeText(at("list.txt"), "in/one.wav\r\nin/two/three.wav\n\n");
    fs::create_directories(at("out"));
    const ToolRun run = tool({"--files-from", "-", "-o", "out", "-q"}, at("list.txt").string());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(filesBelow(at("out")), (std::set<std::string>{"in/one.wav", "in/two/three.wav"}));
}

TEST_F(CorpusToolTest, SkipExistingResumesWhereAKilledRunStopped) {
    for (const char* name : {"c/a.wav", "c/b/b.wav", "c/b/c.wav"}) {
        makeAudio(at(name));
    }
    fs::create_directories(at("out"));
    // A full run writes all three outputs first; the test then stages what a killed run leaves
    // behind and resumes with -n.
    ASSERT_EQ(tool({"-r", "c", "-o", "out", "-q"}).exitCode, 0);
    // All three inputs share the default length, so any complete output has this size; it is the
    // yardstick for the rewritten c.wav.
    const std::string kept = readBytes(at("out/b/b.wav").string());
    // As a killed run leaves it: one output never written, one written earlier and kept.
    fs::remove(at("out/b/c.wav"));
    // Text in place of audio: -n must judge by existence alone and leave this file as it is.
    writeBytes(at("out/b/b.wav").string(), "stale but complete");

    const ToolRun run = tool({"-r", "c", "-o", "out", "-n", "--manifest", "m.jsonl", "-q"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(readBytes(at("out/b/b.wav").string()), "stale but complete");
    EXPECT_EQ(readBytes(at("out/b/c.wav").string()).size(), kept.size());
    std::map<std::string, std::string> statusOf;
    for (const ManifestLine& line : readManifest(at("m.jsonl"))) {
        statusOf[line.relativePath] = line.status;
    }
    // Every output that existed is "skipped", and only the removed one is "done".
    EXPECT_EQ(statusOf, (std::map<std::string, std::string>{
                            {"a.wav", "skipped"}, {"b/b.wav", "skipped"}, {"b/c.wav", "done"}}));
}

TEST_F(CorpusToolTest, AKilledRunLeavesWholeManifestLinesAndARerunWithSkipFinishesIt) {
    std::set<std::string> inputs;
    // Forty 2-second inputs spread over s0 to s3 by i % 4 (i = 5 gives s1/f5.wav), long enough
    // that a single-threaded run can be stopped part way.
    for (int i = 0; i < 40; ++i) {
        const std::string name = "s" + std::to_string(i % 4) + "/f" + std::to_string(i) + ".wav";
        makeAudio(at("c/" + name), 2.0);
        inputs.insert(name);
    }
    fs::create_directories(at("out"));

    // Killed without warning (SIGKILL) once a few inputs are done.
    sonoloom::test::ChildProcess::Setup setup;
    setup.program = toolPath();
    // -j 1 handles one file at a time, so lines reach the manifest one by one.
    setup.arguments = {"-q", "-j", "1", "-r", "c", "-o", "out", "--manifest", "first.jsonl"};
    setup.workingDirectory = dir.path();
    sonoloom::test::ChildProcess child(setup);
    // Polls every 2 ms for up to 120 s, stopping as soon as the tool exits or three newline-ended
    // lines are in the manifest.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    bool exited = false;
    while (std::chrono::steady_clock::now() < deadline) {
        if (child.poll()) {
            exited = true;
            break;
        }
        // Whole lines only: the last one may be read while it is being written.
        const std::string text = readBytes(at("first.jsonl").string());
        if (std::count(text.begin(), text.end(), '\n') >= 3) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Only a still-running tool is killed; wait then reaps it so no process outlives the test.
    if (!exited) {
        child.sendSignal(SIGKILL);
        child.wait();
    }
    // If the tool finished on its own, nothing below would test a kill.
    ASSERT_FALSE(exited) << "the run finished before it could be killed";

    // Every line is whole (readManifest's parser throws on a cut line) and names a complete output.
    const std::vector<ManifestLine> first = readManifest(at("first.jsonl"));
    // At least the three lines seen, since more may have been written between that read and the
    // kill, but fewer than all forty.
    ASSERT_GE(first.size(), 3u);
    ASSERT_LT(first.size(), inputs.size());
    for (const ManifestLine& line : first) {
        EXPECT_EQ(line.status, "done") << line.text;
        // A line is written only after its output is complete, so each named output has every
        // frame of its input.
        EXPECT_EQ(readAudio(at(line.output)).frames(), readAudio(at(line.input)).frames());
    }

    const ToolRun rerun = tool({"-q", "-r", "c", "-o", "out", "-n", "--manifest", "second.jsonl"});
    ASSERT_EQ(rerun.exitCode, 0) << rerun.err;
    std::map<std::string, std::string> second;
    for (const ManifestLine& line : readManifest(at("second.jsonl"))) {
        second[line.relativePath] = line.status;
    }
    // The resumed run lists every one of the forty inputs.
    EXPECT_EQ(second.size(), inputs.size());
    for (const ManifestLine& line : first) {
        EXPECT_EQ(second[line.relativePath], "skipped") << line.relativePath;
    }
    std::set<std::string> outputs;
    for (const std::string& name : filesBelow(at("out"))) {
        // A killed run can leave its temporary file behind, hidden; never a partial output.
        if (fs::path(name).filename().string()[0] != '.') {
            outputs.insert(name);
        }
    }
    // Apart from hidden leftovers, out holds exactly one output per input.
    EXPECT_EQ(outputs, inputs);
    for (const std::string& name : inputs) {
        EXPECT_EQ(readAudio(at("out/" + name)).frames(), readAudio(at("c/" + name)).frames())
            << name;
    }
}

TEST_F(CorpusToolTest, ShardsRunByGnuParallelCoverTheTreeOnceAndAResumeDoesNothing) {
    std::set<std::string> inputs;
    // Twelve inputs in three formats, including a folder and a file name with spaces, spread over
    // nested folders so the shards must split a tree. Each is a little longer than the last: i =
    // 11 gives 1.75 s.
    const std::vector<std::string> names = {"spk1/s1.wav", "spk1/s2.wav", "spk1/sub/s3.flac",
                                            "spk2/t1.wav", "spk2/t2.ogg", "spk2/deep/er/t3.wav",
                                            "spk3/u1.wav", "spk3/u2.wav", "u v/with space.wav",
                                            "top.wav",     "top2.flac",   "spk3/u3.wav"};
    for (std::size_t i = 0; i < names.size(); ++i) {
        makeAudio(at("corpus/" + names[i]), 1.2 + 0.05 * static_cast<double>(i));
        inputs.insert(names[i]);
    }
    fs::create_directories(at("out"));

    // GNU parallel puts each of 0 to 3 in place of {}, so four tool runs take shards 0/4 to 3/4 of
    // corpus and each writes its own manifest, all into the same out. --will-cite silences
    // parallel's notice, and --halt never lets the other jobs finish when one fails.
    const auto runShards = [&](const std::string& manifestPrefix, bool skipExisting) {
        std::vector<std::string> arguments = {
            "--will-cite", "--halt",  "never", toolPath(),   "-q",
            "-r",          "--shard", "{}/4",  "--manifest", manifestPrefix + "{}.jsonl",
            "-o",          "out",     "-j",    "1"};
        if (skipExisting) {
            arguments.push_back("-n");
        }
        for (const char* tail : {"corpus", ":::", "0", "1", "2", "3"}) {
            arguments.push_back(tail);
        }
        ToolInvocation invocation;
        invocation.program = "parallel";
        invocation.arguments = arguments;
        invocation.workingDirectory = dir.path();
        return runTool(invocation);
    };

    const ToolRun first = runShards("first-", false);
    // parallel exits 0 only when every job did.
    ASSERT_EQ(first.exitCode, 0) << first.err;
    // A multiset keeps duplicates, so an input taken by two shards is counted twice.
    std::multiset<std::string> covered;
    for (int k = 0; k < 4; ++k) {
        const std::vector<ManifestLine> lines =
            readManifest(at("first-" + std::to_string(k) + ".jsonl"));
        for (const ManifestLine& line : lines) {
            covered.insert(line.relativePath);
            EXPECT_EQ(line.status, "done") << line.text;
            EXPECT_EQ(line.output, "out/" + line.relativePath);
        }
    }
    EXPECT_EQ(std::set<std::string>(covered.begin(), covered.end()), inputs);
    EXPECT_EQ(covered.size(), inputs.size()) << "an input was taken by two shards";
    EXPECT_EQ(filesBelow(at("out")), inputs);

    // Modification times of the first outputs; a resume that rewrote any file would change its
    // time.
    std::map<std::string, fs::file_time_type> written;
    for (const std::string& name : inputs) {
        written[name] = fs::last_write_time(at("out/" + name));
    }
    const ToolRun second = runShards("second-", true);
    ASSERT_EQ(second.exitCode, 0) << second.err;
    std::size_t skipped = 0;
    for (int k = 0; k < 4; ++k) {
        for (const ManifestLine& line :
             readManifest(at("second-" + std::to_string(k) + ".jsonl"))) {
            EXPECT_EQ(line.status, "skipped") << line.text;
            // Counting separately catches shards that wrote fewer lines than there are inputs.
            skipped += line.status == "skipped" ? 1 : 0;
        }
    }
    EXPECT_EQ(skipped, inputs.size());
    for (const std::string& name : inputs) {
        EXPECT_EQ(fs::last_write_time(at("out/" + name)), written[name]) << name;
    }
}

TEST_F(CorpusToolTest, OutputsAreTheSameBytesOnEveryRun) {
    // Formats whose headers libsndfile would otherwise stamp with the time (the PEAK chunk of
    // float WAV and AIFF) or a clock-seeded stream serial (Ogg Vorbis and Opus).
    const std::vector<std::pair<std::string, int>> formats = {
        {"s16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        {"f32.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT},
        {"f32.aiff", SF_FORMAT_AIFF | SF_FORMAT_FLOAT},
        {"s24.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
        {"vorbis.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
        {"opus.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS}};
    // Every format goes into one run, so each run handles six files together.
    std::vector<std::string> arguments = {"-q"};
    for (const auto& [name, format] : formats) {
        Audio audio;
        audio.sampleRate = 48000;
        audio.channels = 2;
        audio.format = format;
        // The same seed for every format, so the six inputs hold the same signal; the right
        // channel is the left at half level.
        const std::vector<float> speech = noisySpeech(1.0, 48000, 3);
        for (float sample : speech) {
            audio.samples.push_back(sample);
            audio.samples.push_back(0.5f * sample);
        }
        fs::create_directories(at("in"));
        writeAudio(at("in/" + name), audio);
        arguments.push_back("in/" + name);
    }
    // The two runs differ in thread count as well as in time, so neither scheduling nor the clock
    // may change a byte.
    for (const char* run : {"one", "two"}) {
        fs::create_directories(at(run));
        std::vector<std::string> withDirectory = arguments;
        withDirectory.insert(withDirectory.end(),
                             {"-o", run, "-j", std::string(run) == "one" ? "1" : "2"});
        const ToolRun result = tool(withDirectory);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        // Past a second boundary: time stamps in seconds would differ.
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    }
    for (const auto& [name, format] : formats) {
        const std::string one = readBytes(at("one/" + name).string());
        // An output empty on both sides would compare equal, so emptiness is ruled out first.
        EXPECT_FALSE(one.empty()) << name;
        // EXPECT_TRUE on the comparison prints only the name on failure, not the binary content.
        EXPECT_TRUE(one == readBytes(at("two/" + name).string())) << name << " differs";
    }
}

}  // namespace
}  // namespace sonoloom::tools::denoise::test
