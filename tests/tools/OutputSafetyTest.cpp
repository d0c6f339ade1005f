// Nothing a user has is clobbered and nothing written is corrupt: outputs that are special files,
// side outputs on taken paths, files that appear during a run, long names, file-size limits and
// manifests cut by a full disk.
#include "TestAudio.h"
#include "ToolProcess.h"
#include "ToolRunner.h"

#include <sonoloom/audiofile/AtomicFile.h>
#include "common/ToolError.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace sonoloom::tools::denoise::test {

using audiofile::AtomicFile;
namespace {

namespace fs = std::filesystem;

// Names in dir other than those given: leftovers such as temporary files.
std::vector<std::string> namesBesides(const std::string& dir,
                                      const std::vector<std::string>& expected) {
    std::vector<std::string> others;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (std::find(expected.begin(), expected.end(), name) == expected.end()) {
            others.push_back(name);
        }
    }
    return others;
}

bool isKind(const std::string& path, mode_t kind) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && (status.st_mode & S_IFMT) == kind;
}

// Reads a FIFO to its end on a thread of its own, so that the tool can stream into it. Opened
// without blocking and polled, so that a tool that never writes into it cannot hang the test.
class FifoReader {
public:
    explicit FifoReader(const std::string& path)
        : descriptor(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {
        thread = std::thread([this]() { readToTheEnd(); });
    }
    ~FifoReader() {
        if (thread.joinable()) {
            finish();
        }
    }
    // Waits for the end, once the tool has exited.
    std::string finish() {
        toolDone = true;
        thread.join();
        ::close(descriptor);
        return bytes;
    }

private:
    void readToTheEnd() {
        char buffer[65536];
        for (;;) {
            pollfd wait{descriptor, POLLIN, 0};
            const bool ready = ::poll(&wait, 1, 100) > 0;
            const ssize_t got = ready ? ::read(descriptor, buffer, sizeof(buffer)) : -1;
            if (got > 0) {
                bytes.append(buffer, static_cast<std::size_t>(got));
                continue;
            }
            // With no writer left, read() gives 0; before the first one too.
            if (toolDone.load() && (got == 0 || !ready || (wait.revents & POLLHUP) != 0)) {
                return;
            }
            if (got == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
    }

    int descriptor;
    std::string bytes;
    std::atomic<bool> toolDone{false};
    std::thread thread;
};

class OutputSafetyTest : public ::testing::Test {
protected:
    TemporaryDirectory dir;
    std::size_t inputFrames = 0;

    void SetUp() override {
        const std::vector<std::int16_t> input = toShorts(noisySpeech(1.2, 48000, 23));
        writeShorts(dir / "in.wav", 48000, input);
        inputFrames = input.size();
    }
};

// -y onto something that is not a regular file: what ffmpeg and sox do with it.
struct SpecialOutputCase {
    const char* name;
    // Makes the output path in dir; returns false when this machine cannot (not root).
    std::function<bool(const TemporaryDirectory&)> make;
    const char* outputName;
    int exitCode;
    mode_t kindAfter;    // what the output path still is afterwards
    const char* reason;  // on standard error when refused
};

bool makeDevice(const TemporaryDirectory& dir, mode_t kind, const char* name) {
    // The null device's numbers: writing into it harms nothing.
    return ::mknod((dir / name).c_str(), kind | 0666, makedev(1, 3)) == 0;
}

bool makeSocket(const TemporaryDirectory& dir) {
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = dir / "socket.wav";
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    const bool bound =
        ::bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    ::close(descriptor);
    return bound;
}

class SpecialOutputTest : public OutputSafetyTest,
                          public ::testing::WithParamInterface<SpecialOutputCase> {};

TEST_P(SpecialOutputTest, IsStreamedIntoOrRefusedButNeverReplaced) {
    const SpecialOutputCase& params = GetParam();
    if (!params.make(dir)) {
        GTEST_SKIP() << "cannot make " << params.outputName << " here";
    }
    const std::string output = dir / params.outputName;
    const ToolRun run = runTool({"-q", "-y", dir / "in.wav", output});
    EXPECT_EQ(run.exitCode, params.exitCode) << run.err;
    EXPECT_TRUE(isKind(output, params.kindAfter)) << output;
    if (params.exitCode != 0) {
        EXPECT_NE(run.err.find(params.reason), std::string::npos) << run.err;
    }
    EXPECT_EQ(namesBesides(dir.path(), {"in.wav", params.outputName}), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, SpecialOutputTest,
    ::testing::Values(
        SpecialOutputCase{"CharacterDeviceIsWrittenInto",
                          [](const auto& dir) { return makeDevice(dir, S_IFCHR, "null.wav"); },
                          "null.wav", 0, S_IFCHR, ""},
        SpecialOutputCase{"BlockDeviceIsRefused",
                          [](const auto& dir) { return makeDevice(dir, S_IFBLK, "disk.wav"); },
                          "disk.wav", 7, S_IFBLK, "disk.wav: output path is a block device"},
        SpecialOutputCase{"SocketIsRefused", [](const auto& dir) { return makeSocket(dir); },
                          "socket.wav", 7, S_IFSOCK, "socket.wav: output path is a socket"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(OutputSafetyTest, AFifoOutputIsStreamedIntoWithAStreamingHeader) {
    const std::string fifo = dir / "live.wav";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    FifoReader reader(fifo);
    const ToolRun run = runTool({"-q", "-y", dir / "in.wav", fifo});
    const std::string bytes = reader.finish();
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(isKind(fifo, S_IFIFO));
    // The unknown-length WAV header ffmpeg writes to pipes, then every sample.
    ASSERT_GE(bytes.size(), 44u);
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    EXPECT_EQ(bytes.substr(4, 4), std::string(4, '\xff'));
    EXPECT_EQ(bytes.size(), 44 + inputFrames * 2);
    EXPECT_EQ(namesBesides(dir.path(), {"in.wav", "live.wav"}), std::vector<std::string>{});
}

// Standard output by one of its names, as ffmpeg and sox take them: into a pipe, and into a file
// the shell redirected it to, it gets what "-" gets. Like ffmpeg, the tool asks for -y before it
// writes into a path that exists.
TEST_F(OutputSafetyTest, StandardOutputByItsDeviceNamesIsWrittenAsAPipe) {
    const auto intoPipe = [this](const std::string& output, const char* overwrite) {
        ToolProcess tool({"-q", overwrite, dir / "in.wav", output}, {false, true, "", {}});
        const int status = tool.wait(std::chrono::seconds(60));
        return std::make_pair(status, tool.getOutput());
    };
    const auto [dashStatus, dash] = intoPipe("-", "-y");
    ASSERT_EQ(dashStatus, 0);
    ASSERT_GE(dash.size(), 44 + inputFrames * 2);
    for (const char* name : {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"}) {
        SCOPED_TRACE(name);
        const auto [status, bytes] = intoPipe(name, "-y");
        EXPECT_EQ(status, 0);
        EXPECT_TRUE(bytes == dash) << bytes.size() << " bytes, \"-\" gave " << dash.size();
        EXPECT_EQ(intoPipe(name, "-q").first, 10);
        const ToolRun intoFile = runTool({"-q", "-y", dir / "in.wav", name});
        EXPECT_EQ(intoFile.exitCode, 0) << intoFile.err;
        EXPECT_EQ(readAudio(dir / "in.wav").frames(), inputFrames);
        EXPECT_GE(intoFile.out.size(), 44 + inputFrames * 2);
    }
    EXPECT_EQ(namesBesides(dir.path(), {"in.wav"}), std::vector<std::string>{});
}

TEST_F(OutputSafetyTest, ASymlinkIsWrittenThroughAndItsTargetReplacedInItsOwnFolder) {
    fs::create_directory(dir / "real");
    writeBytes(dir / "real/target.wav", "the old output");
    fs::create_symlink("real/target.wav", dir / "link.wav");
    const ToolRun run = runTool({"-q", "-y", dir / "in.wav", dir / "link.wav"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(isKind(dir / "link.wav", S_IFLNK));
    EXPECT_EQ(readAudio(dir / "link.wav").frames(), inputFrames);
    EXPECT_EQ(namesBesides(dir / "real", {"target.wav"}), std::vector<std::string>{});
    EXPECT_EQ(namesBesides(dir.path(), {"in.wav", "link.wav", "real"}), std::vector<std::string>{});
}

TEST_F(OutputSafetyTest, AReplacedFileKeepsItsMode) {
    writeBytes(dir / "out.wav", "the old output");
    ASSERT_EQ(::chmod((dir / "out.wav").c_str(), 0604), 0);
    const ToolRun run = runTool({"-q", "-y", dir / "in.wav", dir / "out.wav"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    struct stat status {};
    ASSERT_EQ(::stat((dir / "out.wav").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0604u);
    EXPECT_EQ(readAudio(dir / "out.wav").frames(), inputFrames);
}

// Every output of a run goes through one guard: no two on one path, none on an input, and an
// existing one is refused, replaced or skipped alike.
struct SideOutputCase {
    const char* name;
    std::vector<std::string> flags;     // "{dir}" stands for the directory
    std::vector<std::string> existing;  // files there before the run, each holding "mine"
    int exitCode;
    const char* says;    // on standard error when the run fails
    bool outputWritten;  // out.wav holds the audio afterwards
};

std::vector<std::string> expanded(std::vector<std::string> items, const std::string& dir) {
    for (std::string& item : items) {
        for (std::size_t at; (at = item.find("{dir}")) != std::string::npos;) {
            item.replace(at, 5, dir);
        }
    }
    return items;
}

class SideOutputTest : public OutputSafetyTest,
                       public ::testing::WithParamInterface<SideOutputCase> {};

TEST_P(SideOutputTest, GoThroughTheSameGuardAsTheAudio) {
    const SideOutputCase& params = GetParam();
    for (const std::string& name : params.existing) {
        fs::create_directories(fs::path(dir / name).parent_path());
        writeBytes(dir / name, "mine");
    }
    const std::string input = readBytes(dir / "in.wav");
    std::vector<std::string> arguments = expanded(params.flags, dir.path());
    arguments.push_back(dir / "in.wav");
    arguments.push_back(dir / "out.wav");
    const ToolRun run = runTool(arguments);

    EXPECT_EQ(run.exitCode, params.exitCode) << run.err;
    if (params.exitCode != 0) {
        EXPECT_NE(run.err.find(expanded({params.says}, dir.path())[0]), std::string::npos)
            << run.err;
    }
    EXPECT_EQ(readBytes(dir / "in.wav"), input);
    EXPECT_EQ(fs::exists(dir / "out.wav") && readAudio(dir / "out.wav").frames() == inputFrames,
              params.outputWritten);
    const bool replaced = params.exitCode == 0 && params.outputWritten;
    for (const std::string& name : params.existing) {
        if (name != "out.wav") {
            EXPECT_EQ(readBytes(dir / name) != "mine", replaced) << name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SideOutputTest,
    ::testing::Values(SideOutputCase{"SpectrogramOnTheAudioOutput",
                                     {"--spectrogram", "{dir}/out.wav"},
                                     {},
                                     2,
                                     "{dir}/out.wav: the audio output and the spectrogram",
                                     false},
                      SideOutputCase{"VadAndSpectrogramOnOnePath",
                                     {"--vad", "{dir}/x", "--spectrogram", "{dir}/x"},
                                     {},
                                     2,
                                     "{dir}/x: the voice-activity file and the spectrogram",
                                     false},
                      SideOutputCase{"SpectrogramOnTheInput",
                                     {"--spectrogram", "{dir}/in.wav"},
                                     {},
                                     8,
                                     "{dir}/in.wav: output path is the input file",
                                     false},
                      SideOutputCase{"ManifestOnTheAudioOutput",
                                     {"--manifest", "{dir}/out.wav"},
                                     {},
                                     2,
                                     "{dir}/out.wav: the audio output and the manifest",
                                     false},
                      SideOutputCase{"ExistingSpectrogramRefused",
                                     {"--spectrogram", "{dir}/x.png"},
                                     {"x.png"},
                                     10,
                                     "{dir}/x.png: output exists; -y/--overwrite replaces it",
                                     false},
                      SideOutputCase{"ExistingReportRefused",
                                     {"--report", "{dir}/report"},
                                     {"report/index.html"},
                                     10,
                                     "{dir}/report/index.html: output exists",
                                     false},
                      SideOutputCase{"ExistingSpectrogramSkippedWithN",
                                     {"-n", "--spectrogram", "{dir}/x.png"},
                                     {"x.png"},
                                     0,
                                     "",
                                     false},
                      SideOutputCase{
                          "ExistingSpectrogramAndReportReplacedWithY",
                          {"-y", "--spectrogram", "{dir}/x.png", "--report", "{dir}/report"},
                          {"x.png", "report/index.html"},
                          0,
                          "",
                          true}),
    [](const auto& info) { return std::string(info.param.name); });

// A manifest is appended to in place: under a second name, the input would get JSON appended.
TEST_F(OutputSafetyTest, AManifestThatIsAHardLinkToAnInputIsRefused) {
    ASSERT_EQ(::link((dir / "in.wav").c_str(), (dir / "hard.jsonl").c_str()), 0);
    const std::string input = readBytes(dir / "in.wav");
    const ToolRun run =
        runTool({"-q", "--manifest", dir / "hard.jsonl", dir / "in.wav", dir / "out.wav"});
    EXPECT_EQ(run.exitCode, 8) << run.err;
    EXPECT_NE(run.err.find("hard.jsonl: output path is the input file"), std::string::npos)
        << run.err;
    EXPECT_EQ(readBytes(dir / "in.wav"), input);
}

// A file that appears at the output path while the run works is the user's as much as one that
// was there before: only -y replaces it.
struct AppearingOutputCase {
    const char* name;
    std::vector<std::string> flags;
    int exitCode;
    bool replaced;
    const char* said;  // in the run's output or errors, when kept
};

class AppearingOutputTest : public OutputSafetyTest,
                            public ::testing::WithParamInterface<AppearingOutputCase> {};

TEST_P(AppearingOutputTest, IsReplacedOnlyWithYAndSkippedWithN) {
    const AppearingOutputCase& params = GetParam();
    const std::string fifo = dir / "in.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    std::vector<std::string> arguments = params.flags;
    arguments.push_back(fifo);
    arguments.push_back(dir / "out.wav");
    ToolRun run;
    std::thread tool([&]() { run = runTool(arguments); });
    // The tool opens its input only after the outputs were checked.
    const int descriptor = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(descriptor, 0);
    writeBytes(dir / "out.wav", "made while the tool ran");
    const std::string input = readBytes(dir / "in.wav");
    const bool written =
        ::write(descriptor, input.data(), input.size()) == static_cast<ssize_t>(input.size());
    ::close(descriptor);
    tool.join();
    ASSERT_TRUE(written);

    EXPECT_EQ(run.exitCode, params.exitCode) << run.err;
    if (params.replaced) {
        EXPECT_EQ(readAudio(dir / "out.wav").frames(), inputFrames);
    } else {
        EXPECT_EQ(readBytes(dir / "out.wav"), "made while the tool ran");
        EXPECT_NE((run.out + run.err).find(params.said), std::string::npos) << run.out << run.err;
    }
    EXPECT_EQ(namesBesides(dir.path(), {"in.wav", "in.fifo", "out.wav"}),
              std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Policies, AppearingOutputTest,
    ::testing::Values(
        AppearingOutputCase{
            "RefusedByDefault", {"-q"}, 10, false, "out.wav: output appeared during the run"},
        // Another -n run finished it first: as if it had been there at the start.
        AppearingOutputCase{"SkippedWithN", {"-n"}, 0, false, "out.wav: skipped, it exists (-n)"},
        AppearingOutputCase{"ReplacedWithY", {"-q", "-y"}, 0, true, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(OutputSafetyTest, AnOutputNameOfTheLongestLengthIsWritten) {
    // 255 bytes is the longest name Linux file systems take; the temporary name must fit too.
    for (const std::size_t length : {244u, 255u}) {
        const std::string name = std::string(length - 4, 'a') + ".wav";
        const ToolRun run = runTool({"-q", dir / "in.wav", dir / name});
        EXPECT_EQ(run.exitCode, 0) << length << ": " << run.err;
        EXPECT_EQ(readAudio(dir / name).frames(), inputFrames) << length;
        EXPECT_EQ(namesBesides(dir.path(), {"in.wav", name}), std::vector<std::string>{});
        fs::remove(dir / name);
    }
}

// As batch systems set it: past the limit a write fails, as on a full disk.
TEST_F(OutputSafetyTest, AFileSizeLimitIsAWriteErrorAndLeavesNothingBehind) {
    ToolInvocation invocation;
    invocation.program = "prlimit";
    invocation.arguments = {"--fsize=65536", toolPath(), "-q", dir / "in.wav", dir / "out.wav"};
    const ToolRun run = runTool(invocation);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find("out.wav: cannot write"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("File too large"), std::string::npos) << run.err;
    EXPECT_EQ(namesBesides(dir.path(), {"in.wav"}), std::vector<std::string>{});
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

// A manifest line is whole or absent, and a run appending to a cut file starts a line of its own.
TEST_F(OutputSafetyTest, AManifestLineCutByAFullDiskIsUndoneAndTheNextRunStartsAFreshLine) {
    const std::string manifest = dir / "run.jsonl";
    // Room for the audio, not for a whole manifest line after this much.
    const std::string earlier = std::string(60000, ' ') + "{\"cut\": ";
    writeBytes(manifest, earlier);
    ToolInvocation limited;
    limited.program = "prlimit";
    limited.arguments = {"--fsize=60100", toolPath(),    "-q", "--manifest", manifest, "-o",
                         dir / "cleaned", dir / "in.wav"};
    writeShorts(dir / "in.wav", 8000, toShorts(noisySpeech(1.2, 8000, 24)));
    const ToolRun cut = runTool(limited);
    EXPECT_EQ(cut.exitCode, 1) << cut.err;
    EXPECT_NE(cut.err.find("cannot write the manifest"), std::string::npos) << cut.err;
    EXPECT_EQ(readBytes(manifest), earlier);

    const ToolRun resumed =
        runTool({"-q", "-n", "--manifest", manifest, "-o", dir / "cleaned", dir / "in.wav"});
    EXPECT_EQ(resumed.exitCode, 0) << resumed.err;
    const std::vector<std::string> lines = linesOf(readBytes(manifest));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], earlier);
    EXPECT_EQ(lines[1].rfind("{\"input\":", 0), 0u) << lines[1];
}

TEST(AtomicFileTest, TooManyOpenFilesIsNotTakenForAnUnwritableDirectory) {
    TemporaryDirectory dir;
    // The lowest free descriptor as the limit: the next open() fails with EMFILE.
    const int probe = ::dup(0);
    ASSERT_GE(probe, 0);
    ::close(probe);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit lowered = saved;
    lowered.rlim_cur = static_cast<rlim_t>(probe);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    std::string message;
    try {
        AtomicFile file(dir / "out.wav", AtomicFile::Existing::Keep);
    } catch (const ToolError& error) {
        // The limit back first: UBSan's type check of the call below needs a descriptor.
        ::setrlimit(RLIMIT_NOFILE, &saved);
        message = error.what();
    }
    ::setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_NE(message.find("out.wav: cannot create the output: Too many open files"),
              std::string::npos)
        << message;
    EXPECT_EQ(message.find("not writable"), std::string::npos) << message;
}

// A killed run's temporary files are removed by the resumed run (-n); a live process's stay.
TEST_F(OutputSafetyTest, AResumedRunRemovesTheTemporaryFilesOfDeadProcessesOnly) {
    fs::create_directory(dir / "cleaned");
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(0);
    }
    ASSERT_GT(child, 0);
    ::waitpid(child, nullptr, 0);
    const std::string dead = AtomicFile::temporaryPrefixOf(child) + "0.tmp";
    const std::string live = AtomicFile::temporaryPrefixOf(::getpid()) + "0.tmp";
    writeBytes(dir / ("cleaned/" + dead), "half an output");
    writeBytes(dir / ("cleaned/" + live), "being written");
    // A writer in another PID namespace: its process id, as seen here, is a dead one. A second
    // name for a live writer's temporary file stands for it (same file, same lock).
    AtomicFile writer(dir / "cleaned/shared.wav", AtomicFile::Existing::Keep);
    const std::string otherNamespace = AtomicFile::temporaryPrefixOf(child) + "1.tmp";
    ASSERT_EQ(
        ::link(writer.getTemporaryPath().c_str(), (dir / ("cleaned/" + otherNamespace)).c_str()),
        0);
    const ToolRun run = runTool({"-q", "-n", "-o", dir / "cleaned", dir / "in.wav"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(namesBesides(dir / "cleaned", {"in.wav", live, otherNamespace,
                                             fs::path(writer.getTemporaryPath()).filename()}),
              std::vector<std::string>{});
    EXPECT_TRUE(fs::exists(dir / ("cleaned/" + live)));
    EXPECT_TRUE(fs::exists(dir / ("cleaned/" + otherNamespace)));
    // The live writer finishes as if nothing had happened.
    writer.write("RIFF", 4);
    EXPECT_NO_THROW(writer.commit());
    EXPECT_EQ(readBytes(dir / "cleaned/shared.wav"), "RIFF");
}

// What the clusters page tells a user to look for after a killed run is the name the tool writes:
// its placeholders (HOST, PID, N, NAME) stand for the parts that vary, the rest is literal.
TEST(AtomicFileTest, TheClustersPageNamesTheTemporaryFilesAsTheyAreWritten) {
    std::ifstream page(SONOLOOM_CLUSTERS_PAGE);
    const std::string text((std::istreambuf_iterator<char>(page)), {});
    std::smatch found;
    ASSERT_TRUE(std::regex_search(text, found, std::regex("after a SIGKILL its hidden `([^`]+)`")))
        << "docs/clusters.md no longer says which temporary files a killed run leaves";
    std::string pattern;
    const std::regex parts("HOST|PID|NAME|N|[^A-Z]+|[A-Z]+");
    const std::string name = found[1];
    for (std::sregex_iterator part(name.begin(), name.end(), parts), end; part != end; ++part) {
        const std::string word = part->str();
        if (word == "HOST") {
            pattern += "[0-9a-f]{8}";
        } else if (word == "PID") {
            pattern += std::to_string(::getpid());
        } else if (word == "N") {
            pattern += "[0-9]+";
        } else if (word == "NAME") {
            pattern += "out\\.wav";
        } else {
            pattern += std::regex_replace(word, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
        }
    }
    TemporaryDirectory dir;
    AtomicFile file(dir / "out.wav", AtomicFile::Existing::Keep);
    const std::string written = fs::path(file.getTemporaryPath()).filename().string();
    EXPECT_TRUE(std::regex_match(written, std::regex(pattern)))
        << "docs/clusters.md says " << found[1] << ", the tool writes " << written;
}

}  // namespace
}  // namespace sonoloom::tools::denoise::test
