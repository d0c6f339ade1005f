// RNNoiseExtension::load() called by a host that links the plug-in (its initialiser has already
// registered one extension when the tests start).

#include "RNNoiseExtension.h"

#include <sonoloom/ExtensionManager.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <set>
#include <thread>
#include <vector>

namespace sonoloom::extensions::rnnoise::test {
namespace {

TEST(LoadEntryPointsTest, ConcurrentLoadsRegisterOneNewExtensionPerCall) {
    constexpr int kThreads = 4;
    constexpr int kCallsPerThread = 25;
    ExtensionManager& manager = ExtensionManager::getInstance();
    const auto before = manager.getExtensions();

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([] {
            for (int i = 0; i < kCallsPerThread; ++i) RNNoiseExtension::load();
        });
    }
    for (auto& thread : threads) thread.join();

    const auto after = manager.getExtensions();
    ASSERT_EQ(after.size(), before.size() + kThreads * kCallsPerThread);
    std::set<Extension*> distinct;
    for (std::size_t i = 0; i < after.size(); ++i) {
        if (i < before.size()) {
            EXPECT_EQ(after[i], before[i]);
        } else {
            EXPECT_NE(dynamic_cast<RNNoiseExtension*>(after[i].get()), nullptr);
            // Held by the registry alone: load() keeps no reference of its own.
            EXPECT_EQ(after[i].use_count(), 2);  // the registry's and this snapshot's
        }
        distinct.insert(after[i].get());
    }
    EXPECT_EQ(distinct.size(), after.size());
}

}  // namespace
}  // namespace sonoloom::extensions::rnnoise::test
