// The report as a reader sees it: the built tool writes one, headless Chromium opens it from the
// file system (check-report.js drives it over the DevTools protocol), and the page must load with
// no console error and no network request, with every picture and player resolving to a file of
// the report. The screenshot stays in the build tree for a person to look at.
#include "PngImage.h"
#include "TestAudio.h"
#include "ToolRunner.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace sonoloom::tools::denoise::test {
namespace {

namespace fs = std::filesystem;

// The first executable of that name on PATH, or empty.
std::string findProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string directories = path != nullptr ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= directories.size()) {
        const std::size_t end = std::min(directories.find(':', start), directories.size());
        const fs::path candidate = fs::path(directories.substr(start, end - start)) / name;
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate.string();
        }
        start = end + 1;
    }
    return "";
}

TEST(ReportBrowserTest, PageLoadsOfflineWithEveryPictureAndPlayerInPlace) {
    const std::string chromium = findProgram("chromium");
    const std::string node = findProgram("node");
    if (chromium.empty() || node.empty()) {
        const char* ci = std::getenv("CI");
        const std::string missing = chromium.empty() ? "chromium" : "node";
        // CI installs both (scripts/setup); there a missing browser is a failure, not a skip.
        if (ci != nullptr && std::string(ci) == "true") {
            FAIL() << missing << " is not installed (scripts/setup installs it)";
        }
        GTEST_SKIP() << missing << " is not installed; scripts/setup installs it";
    }

    TemporaryDirectory dir;
    writeShorts(dir / "talk.wav", 48000, toShorts(noisySpeech(10.0, 48000, 31, false)));
    writeShorts(dir / "Day 2 & more.wav", 16000, toShorts(noisySpeech(6.0, 16000, 32, false)));
    writeShorts(dir / "skipped.wav", 16000, toShorts(noisySpeech(3.0, 16000, 33, false)));
    fs::create_directory(dir / "out");
    const ToolRun run =
        runTool({dir / "Day 2 & more.wav", dir / "skipped.wav", dir / "talk.wav", "-o", dir / "out",
                 "--report", dir / "report", "--report-sample", "2", "-q"});
    ASSERT_EQ(run.exitCode, 0) << run.err;

    fs::create_directories(SONOLOOM_ARTIFACTS_DIR);
    const std::string screenshot = std::string(SONOLOOM_ARTIFACTS_DIR) + "/report-screenshot.png";
    fs::remove(screenshot);
    ToolInvocation check;
    check.program = node;
    check.arguments = {SONOLOOM_CHECK_REPORT_SCRIPT, chromium, dir / "report/index.html",
                       screenshot};
    const ToolRun browser = runTool(check);
    EXPECT_EQ(browser.exitCode, 0) << browser.out << browser.err;
    // The page as the browser saw it: three rows, two pictures and four players (the first and
    // the last file's: the sample takes the middles of the run's two halves).
    EXPECT_NE(browser.out.find("\"rows\": 3"), std::string::npos) << browser.out;
    EXPECT_EQ(browser.out.find("\"loaded\": false"), std::string::npos) << browser.out;
    std::size_t elements = 0;
    for (std::size_t at = browser.out.find("\"loaded\": true"); at != std::string::npos;
         at = browser.out.find("\"loaded\": true", at + 1)) {
        ++elements;
    }
    EXPECT_EQ(elements, 6u) << browser.out;

    const PngImage shot = PngImage::load(screenshot);
    EXPECT_GE(shot.width(), 1280);
    EXPECT_GT(shot.height(), 900);
}

}  // namespace
}  // namespace sonoloom::tools::denoise::test
