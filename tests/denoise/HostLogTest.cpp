/*
 * Checks that setHostLogSink gets Logger's warnings and errors, not its debug or info lines, and
 * gets nothing once an empty sink replaces it.
 */
#include <sonoloom/denoise/HostLog.h>

#include <sonoloom/Logger.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sonoloom::denoise::test {
namespace {

TEST(HostLogTest, WarningsAndErrorsReachTheSinkUntilItIsTakenAway) {
    std::vector<std::string> lines;
    setHostLogSink([&lines](const std::string& line) { lines.push_back(line); });
    Logger::debug("a debug line");
    Logger::info("an info line");
    Logger::warning("a refused format");
    Logger::error("an unknown node type");
    // An empty function removes the sink, so the warning after it must not be collected.
    setHostLogSink({});
    Logger::warning("after the reset");
    EXPECT_EQ(lines, (std::vector<std::string>{"a refused format", "an unknown node type"}));
}

}  // namespace
}  // namespace sonoloom::denoise::test
