// --manifest into a FIFO or a pipe: written for a reader like any stream output. The tool waits
// for a FIFO's reader rather than writing into a pipe nobody reads, a signal ends it while it waits
// for a reader or for room, and a reader that goes away ends the run with status 141.
#include "TestAudio.h"
#include "ToolProcess.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace sonoloom::tools::denoise::test {
namespace {

using namespace std::chrono_literals;

class ManifestStreamTest : public ::testing::Test {
protected:
    static constexpr int kFiles = 24;
    TemporaryDirectory dir;
    std::string fifo = dir / "m.fifo";

    void SetUp() override {
        ::mkdir((dir / "corpus").c_str(), 0755);
        // 0.2 s each: the files are many, not long.
        std::vector<float> samples = noisySpeech(1.5, 16000, 3, false);
        samples.resize(3200);
        const std::vector<std::int16_t> audio = toShorts(samples);
        for (int i = 0; i < kFiles; ++i) {
            writeShorts(dir / ("corpus/" + std::to_string(100 + i) + ".wav"), 16000, audio);
        }
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    }

    std::vector<std::string> arguments(const std::string& manifest, const char* jobs = "1") const {
        return {"-q", "-r", "-j", jobs, "-o", dir / "out", "--manifest", manifest, dir / "corpus"};
    }

    // A read end that needs no writer to open; the tool finds its reader through it.
    int openReader() const { return ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); }
};

std::size_t countLines(const std::string& text) {
    std::size_t lines = 0;
    for (const char c : text) {
        lines += c == '\n' ? 1 : 0;
    }
    return lines;
}

std::string readAvailable(int descriptor) {
    std::string text;
    char buffer[65536];
    for (ssize_t got; (got = ::read(descriptor, buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
}

TEST_F(ManifestStreamTest, AFifoWithoutAReaderIsWaitedForAndGetsEveryLine) {
    ToolProcess tool(arguments(fifo), {false, true, "", {}});
    // Long enough for the tool to have finished, had it written into the FIFO with no reader.
    std::this_thread::sleep_for(1500ms);
    const int reader = openReader();
    ASSERT_GE(reader, 0);
    std::string lines;
    // Read as the lines come, so that the tool never waits for room.
    for (int round = 0; round < 1200 && countLines(lines) < kFiles; ++round) {
        pollfd wait{reader, POLLIN, 0};
        ::poll(&wait, 1, 100);
        lines += readAvailable(reader);
    }
    const int status = tool.wait(60s);
    lines += readAvailable(reader);
    ::close(reader);
    EXPECT_EQ(status, 0) << tool.getErrors();
    EXPECT_EQ(countLines(lines), static_cast<std::size_t>(kFiles)) << lines;
}

TEST_F(ManifestStreamTest, ASignalEndsTheWaitForAReader) {
    ToolProcess tool(arguments(fifo), {false, true, "", {}});
    std::this_thread::sleep_for(1000ms);
    tool.sendSignal(SIGTERM);
    EXPECT_EQ(tool.wait(30s), 143) << tool.getErrors();
}

TEST_F(ManifestStreamTest, ASignalEndsTheWaitForASlowReader) {
    const int reader = openReader();
    ASSERT_GE(reader, 0);
    // One page of room: a few lines fill it, and the reader never takes any.
    ASSERT_GT(::fcntl(reader, F_SETPIPE_SZ, 4096), 0);
    // Two workers: the one a signal does not land on is the one that waits.
    ToolProcess tool(arguments(fifo, "2"), {false, true, "", {}});
    int queued = 0;
    for (int round = 0; round < 600 && queued < 3000; ++round) {
        std::this_thread::sleep_for(50ms);
        ::ioctl(reader, FIONREAD, &queued);
    }
    ASSERT_GE(queued, 3000) << "the manifest lines never filled the pipe";
    tool.sendSignal(SIGTERM);
    EXPECT_EQ(tool.wait(30s), 143) << tool.getErrors();
    ::close(reader);
}

TEST_F(ManifestStreamTest, AReaderThatStopsEarlyEndsTheRunWith141) {
    // `--manifest /dev/stdout | head -c 100`
    ToolProcess tool(arguments("/dev/stdout"), {false, true, "", {}});
    ASSERT_TRUE(tool.waitForOutput(100, 60s)) << tool.getErrors();
    tool.closeOutput();
    EXPECT_EQ(tool.wait(60s), 141) << tool.getErrors();
    EXPECT_EQ(tool.getErrors(), "");
}

TEST_F(ManifestStreamTest, APipeWhoseReaderIsAlreadyGoneEndsTheRunWith141) {
    // `--manifest /dev/stdout | true`: no reader will ever come.
    ToolProcess tool(arguments("/dev/stdout"), {false, true, "", {}});
    tool.closeOutput();
    EXPECT_EQ(tool.wait(60s), 141) << tool.getErrors();
    EXPECT_EQ(tool.getErrors(), "");
}

}  // namespace
}  // namespace sonoloom::tools::denoise::test
