/*
 * Checks that ChannelWorkers runs each indexed task of a batch exactly once, on no more threads
 * than allowed, and that cores it borrows from a CoreBudget all come back. The parameterized test
 * calls run() repeatedly on one ChannelWorkers object, so helpers are reused between calls. It
 * then drains the budget with tryTake to confirm nothing is still lent out. Further tests cover
 * four cases: a zero-core budget keeping work on the caller, a task's exception reaching the
 * caller, two jobs sharing one core, and tryTake and give traced by hand.
 */
#include <sonoloom/denoise/CoreBudget.h>
#include "pipeline/ChannelWorkers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace sonoloom::tools::denoise::test {

// The library's internals, which these tests exercise.
using namespace sonoloom::denoise;

namespace {

struct WorkersCase {
    const char* name;
    unsigned maxThreads;
    int spareCores;  // -1: no budget
    std::size_t tasks;
    std::size_t expectedThreads;  // the most threads that may take part in one call
};

class ChannelWorkersTest : public ::testing::TestWithParam<WorkersCase> {};

TEST_P(ChannelWorkersTest, RunsEveryTaskOnceOnNoMoreThreadsThanAllowedAndGivesCoresBack) {
    const WorkersCase& params = GetParam();
    // A budget is built even for -1, with zero cores, but only non-negative cases hand it over; -1
    // passes nullptr so the workers run with no budget.
    CoreBudget budget(params.spareCores < 0 ? 0u : static_cast<unsigned>(params.spareCores));
    ChannelWorkers workers(params.maxThreads, params.spareCores < 0 ? nullptr : &budget);
    // Several calls in a row: the helpers are reused from one chunk to the next.
    for (int call = 0; call < 50; ++call) {
        // Made fresh per call, so a task skipped or run twice in this call shows as a count other
        // than 1.
        std::vector<int> runs(params.tasks, 0);
        std::vector<std::thread::id> threadOf(params.tasks);
        auto task = [&](std::size_t index) {
            ++runs[index];
            threadOf[index] = std::this_thread::get_id();
        };
        workers.run(params.tasks, task);
        for (std::size_t i = 0; i < params.tasks; ++i) {
            ASSERT_EQ(runs[i], 1) << "task " << i << " in call " << call;
        }
        // The number of distinct thread ids is how many threads took part; with zero tasks the set
        // is empty.
        const std::set<std::thread::id> threads(threadOf.begin(), threadOf.end());
        ASSERT_LE(threads.size(), params.expectedThreads) << "call " << call;
    }
    // tryTake(100) asks for more than any case holds, so it returns exactly what is free; getting
    // spareCores back means no helper kept a core.
    if (params.spareCores >= 0) {
        // Every core it borrowed is back.
        EXPECT_EQ(budget.tryTake(100), static_cast<unsigned>(params.spareCores));
    }
}

// Bounds count the caller plus helpers: with 4 threads allowed but 1 spare core, the caller and
// one borrowed helper give at most 2.
INSTANTIATE_TEST_SUITE_P(Cases, ChannelWorkersTest,
                         ::testing::Values(WorkersCase{"NoTasks", 2, -1, 0, 0},
                                           WorkersCase{"OneTaskStaysOnTheCaller", 4, -1, 1, 1},
                                           WorkersCase{"StereoOnTwoThreads", 2, -1, 2, 2},
                                           WorkersCase{"SixChannelsOnThreeThreads", 3, -1, 6, 3},
                                           WorkersCase{"OneThreadRunsAllOnTheCaller", 1, -1, 5, 1},
                                           WorkersCase{"NoSpareCoreRunsAllOnTheCaller", 4, 0, 6, 1},
                                           WorkersCase{"OneSpareCoreAddsOneThread", 4, 1, 6, 2},
                                           WorkersCase{"MoreSpareCoresThanChannels", 8, 7, 3, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ChannelWorkersTest, WithoutSpareCoresEveryTaskRunsOnTheCallingThread) {
    CoreBudget budget(0);
    ChannelWorkers workers(4, &budget);
    std::vector<std::thread::id> threadOf(4);
    auto task = [&](std::size_t index) { threadOf[index] = std::this_thread::get_id(); };
    workers.run(4, task);
    for (const std::thread::id& id : threadOf) {
        EXPECT_EQ(id, std::this_thread::get_id());
    }
}

TEST(ChannelWorkersTest, ATaskFailureReachesTheCallerAfterTheOtherTasksAndTheWorkersStayUsable) {
    CoreBudget budget(1);
    ChannelWorkers workers(2, &budget);
    std::atomic<int> finished{0};
    auto failing = [&](std::size_t index) {
        if (index == 1) {
            throw std::runtime_error("channel 1 refused");
        }
        ++finished;
    };
    try {
        workers.run(4, failing);
        FAIL() << "the failure of one channel must not go unnoticed";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "channel 1 refused");
    }
    // Tasks 0, 2 and 3 still ran although task 1 threw, so the count is 3.
    EXPECT_EQ(finished.load(), 3);
    EXPECT_EQ(budget.tryTake(1), 1u) << "the borrowed core is back after a failure";
    // Returns the core just taken so the next run can borrow it again.
    budget.give(1);

    std::atomic<int> runs{0};
    auto counting = [&](std::size_t) { ++runs; };
    workers.run(2, counting);
    EXPECT_EQ(runs.load(), 2);
}

TEST(ChannelWorkersTest, TwoJobsSharingOneSpareCoreNeverRunMoreThreadsThanTheBudgetAllows) {
    // Two file jobs, each on its own thread, with one spare core between them: at any moment at
    // most three threads work (two jobs and one borrowed helper).
    CoreBudget budget(1);
    std::atomic<int> working{0};
    std::atomic<int> mostWorking{0};
    const auto job = [&]() {
        ChannelWorkers workers(2, &budget);
        auto task = [&](std::size_t) {
            const int now = ++working;
            int seen = mostWorking.load();
            // Raises mostWorking to now only if larger; a failed exchange reloads seen, and the
            // loop ends once a value at least as high is stored.
            while (now > seen && !mostWorking.compare_exchange_weak(seen, now)) {
            }
            // Yielding while counted widens the window in which tasks of both jobs overlap.
            std::this_thread::yield();
            --working;
        };
        for (int chunk = 0; chunk < 200; ++chunk) {
            workers.run(2, task);
        }
    };
    std::thread other(job);
    job();
    other.join();
    EXPECT_LE(mostWorking.load(), 3);
    // Only one core exists, so asking for 5 and getting 1 shows it is back.
    EXPECT_EQ(budget.tryTake(5), 1u);
}

// With 3 cores: taking 2 leaves 1, the next request for 2 gets that 1, then 1 gets 0; after giving
// 2 back, asking for 0 gets 0 and asking for 5 gets 2.
TEST(CoreBudgetTest, TakesWhatIsThereAndNoMore) {
    CoreBudget budget(3);
    EXPECT_EQ(budget.tryTake(2), 2u);
    EXPECT_EQ(budget.tryTake(2), 1u);
    EXPECT_EQ(budget.tryTake(1), 0u);
    budget.give(2);
    EXPECT_EQ(budget.tryTake(0), 0u);
    EXPECT_EQ(budget.tryTake(5), 2u);
}

}  // namespace
}  // namespace sonoloom::tools::denoise::test
