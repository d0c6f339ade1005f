// The one way tests and benchmarks start programs: exit statuses, and SIGPIPE, which the child
// must get at its default (sox and GNU parallel behave differently with it ignored) while this
// process keeps its own.
#include "ToolProcess.h"
#include "ToolRunner.h"
#include "support/ChildProcess.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <cerrno>
#include <chrono>
#include <regex>
#include <stdexcept>
#include <string>

namespace sonoloom::tools::denoise::test {
namespace {

using sonoloom::test::ChildProcess;

bool ignoresSigpipe() {
    struct sigaction current {};
    ::sigaction(SIGPIPE, nullptr, &current);
    return current.sa_handler == SIG_IGN;
}

bool sigpipePending() {
    sigset_t pending;
    sigpending(&pending);
    return sigismember(&pending, SIGPIPE) == 1;
}

// Whether SIGPIPE is ignored in a program started by runTool, from its /proc status.
bool childIgnoresSigpipe() {
    ToolInvocation invocation;
    invocation.program = "cat";
    invocation.arguments = {"/proc/self/status"};
    const ToolRun run = runTool(invocation);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::smatch match;
    const bool found = std::regex_search(run.out, match, std::regex("SigIgn:\\s*([0-9a-f]+)"));
    EXPECT_TRUE(found) << run.out;
    return found && ((std::stoull(match[1], nullptr, 16) >> (SIGPIPE - 1)) & 1) != 0;
}

struct ExitCase {
    const char* name;
    const char* script;
    int status;
};

class ChildExitTest : public ::testing::TestWithParam<ExitCase> {};

TEST_P(ChildExitTest, StatusIsTheExitStatusOr128PlusTheSignal) {
    ChildProcess::Setup setup;
    setup.program = "sh";
    setup.arguments = {"-c", GetParam().script};
    ChildProcess child(setup);
    EXPECT_EQ(child.wait().status, GetParam().status);
    // Reaped once: asking again gives the same.
    ASSERT_TRUE(child.poll());
    EXPECT_EQ(child.poll()->status, GetParam().status);
}

INSTANTIATE_TEST_SUITE_P(Exits, ChildExitTest,
                         ::testing::Values(ExitCase{"Success", "exit 0", 0},
                                           ExitCase{"Failure", "exit 3", 3},
                                           ExitCase{"Terminated", "kill -TERM $$", 143},
                                           ExitCase{"BrokenPipe", "kill -PIPE $$", 141}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ChildProcessTest, AProgramThatCannotBeFoundThrowsNamingIt) {
    ChildProcess::Setup setup;
    setup.program = "sonoloom-no-such-program";
    try {
        ChildProcess child(setup);
        FAIL() << "started";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("sonoloom-no-such-program"), std::string::npos);
    }
}

TEST(ChildProcessTest, ChildGetsTheDefaultSigpipeEvenWhenThisProcessIgnoresIt) {
    EXPECT_FALSE(childIgnoresSigpipe());
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previous {};
    ::sigaction(SIGPIPE, &ignore, &previous);
    const bool ignoredInChild = childIgnoresSigpipe();
    ::sigaction(SIGPIPE, &previous, nullptr);
    EXPECT_FALSE(ignoredInChild);
}

TEST(ChildProcessTest, WritingToAReaderThatIsGoneFailsWithEpipeAndLeavesSigpipeAlone) {
    ASSERT_FALSE(ignoresSigpipe());
    ChildProcess::Setup setup;
    setup.program = "true";
    setup.input = ChildProcess::Stream::pipe();
    ChildProcess child(setup);
    ASSERT_EQ(child.wait().status, 0);
    const char byte = 'x';
    // The default action would end this test process here.
    EXPECT_EQ(ChildProcess::writeToPipe(child.inputDescriptor(), &byte, 1), -1);
    EXPECT_EQ(errno, EPIPE);
    EXPECT_FALSE(sigpipePending());
    EXPECT_FALSE(ignoresSigpipe());
}

// The fault this runner mends: feeding the tool once ignored SIGPIPE for the whole test process,
// and so for every program the tests started afterwards.
TEST(ChildProcessTest, FeedingAToolThatStoppedReadingChangesNoDisposition) {
    ToolProcess::Pipes pipes;
    ToolProcess tool({"--version"}, pipes);
    EXPECT_EQ(tool.wait(std::chrono::seconds(60)), 0) << tool.getErrors();
    EXPECT_FALSE(tool.feed(std::string(1 << 20, '\0')));
    EXPECT_FALSE(ignoresSigpipe());
    EXPECT_FALSE(sigpipePending());
    EXPECT_FALSE(childIgnoresSigpipe());
}

}  // namespace
}  // namespace sonoloom::tools::denoise::test
