// The report's files appear whole or not at all: also when the run is ended by a second Ctrl-C
// while one is being written, which once left its temporary file behind.
#include "report/ExcerptWriter.h"
#include "report/ReportFile.h"

#include <gtest/gtest.h>
#include <sonoloom/audiofile/InterruptSignals.h>

#include <fcntl.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace sonoloom::tools::denoise {

using audiofile::InterruptSignals;
namespace {

namespace fs = std::filesystem;

class ReportFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/sonoloom-report-file-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        directory = pattern;
    }
    void TearDown() override { fs::remove_all(directory); }

    std::set<std::string> names() const {
        std::set<std::string> found;
        for (const auto& entry : fs::directory_iterator(directory)) {
            found.insert(entry.path().filename().string());
        }
        return found;
    }

    fs::path directory;
};

TEST_F(ReportFileTest, WriteLeavesTheWholeFileAndNothingBesideIt) {
    const std::string bytes(100000, 'x');
    ReportFile::write((directory / "index.html").string(), bytes);
    EXPECT_EQ(names(), std::set<std::string>{"index.html"});
    std::ifstream file(directory / "index.html", std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    EXPECT_EQ(text.str(), bytes);
}

TEST_F(ReportFileTest, MissingDirectoryIsNamedInTheError) {
    const fs::path missing = directory / "missing";
    try {
        ReportFile::write((missing / "index.html").string(), "<html>");
        FAIL() << "written";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find(missing.string()), std::string::npos)
            << error.what();
    }
    EXPECT_TRUE(names().empty());
}

// A child that has had its first Ctrl-C cuts an excerpt out of a FIFO that the test feeds slowly,
// so the excerpt is half written when the second comes.
TEST_F(ReportFileTest, SecondInterruptWhileAnExcerptIsWrittenLeavesNoTemporaryFile) {
    const fs::path source = directory / "source.raw";
    ASSERT_EQ(::mkfifo(source.c_str(), 0600), 0);
    fs::create_directory(directory / "report");
    const fs::path excerpt = directory / "report" / "excerpt.wav";

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        InterruptSignals::install();
        ::raise(SIGINT);
        SF_INFO raw{};
        raw.samplerate = 16000;
        raw.channels = 1;
        raw.format = SF_FORMAT_RAW | SF_FORMAT_PCM_16;
        try {
            ExcerptWriter::copy(source.string(), &raw, 0, 16000, excerpt.string());
        } catch (...) {
        }
        ::_exit(0);
    }
    const int feed = ::open(source.c_str(), O_WRONLY);
    ASSERT_GE(feed, 0);
    const std::vector<char> silence(3200, 0);
    ASSERT_EQ(::write(feed, silence.data(), silence.size()), static_cast<ssize_t>(silence.size()));
    // The temporary file appears once the excerpt is being written.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::size_t files = 0;
    while (files == 0 && std::chrono::steady_clock::now() < deadline) {
        files = static_cast<std::size_t>(
            std::distance(fs::directory_iterator(directory / "report"), fs::directory_iterator()));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(files, 1u) << "no temporary file appeared";
    ::kill(child, SIGINT);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::close(feed);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGINT);
    EXPECT_TRUE(fs::is_empty(directory / "report"));
}

}  // namespace
}  // namespace sonoloom::tools::denoise
