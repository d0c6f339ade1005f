/*
 * Tests the process-wide extension registry reached through its singleton: registration order,
 * lookup by name, who owns an extension, the base class's lifecycle defaults and registration from
 * many threads at once. The fixture empties the registry before and after each test, so no test
 * sees what another registered. NamedExtension is a minimal Extension whose name is set in its
 * constructor, which lets a test register several extensions under the same name.
 */
#include <sonoloom/ExtensionManager.h>

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

using namespace sonoloom;

namespace {

class NamedExtension : public Extension {
public:
    explicit NamedExtension(std::string name) : name(std::move(name)) {}
    std::string getName() override { return name; }
    std::string getDescription() override { return "test extension"; }
    std::shared_ptr<NodeFactory> getNodeFactory() override {
        return std::make_shared<NodeFactory>();
    }

private:
    std::string name;
};

class ExtensionManagerTest : public ::testing::Test {
protected:
    // Emptying in SetUp as well as TearDown also clears anything registered before this suite ran,
    // since the registry is shared by the whole process.
    void SetUp() override { ExtensionManager::getInstance().unregisterAll(); }
    void TearDown() override { ExtensionManager::getInstance().unregisterAll(); }
    // A reference, not a copy: the first test checks that it is the very object getInstance
    // returns.
    ExtensionManager& registry = ExtensionManager::getInstance();
};

}  // namespace

TEST_F(ExtensionManagerTest, IsOneProcessWideRegistry) {
    EXPECT_EQ(&ExtensionManager::getInstance(), &registry);
}

TEST_F(ExtensionManagerTest, KeepsExtensionsInOrderAndFindsTheFirstByName) {
    auto first = std::make_shared<NamedExtension>("Echo");
    auto second = std::make_shared<NamedExtension>("Echo");
    auto other = std::make_shared<NamedExtension>("Reverb");
    // Duplicate names are accepted and kept as separate entries; of these four calls, only the
    // null pointer is refused.
    EXPECT_TRUE(registry.registerExtension(first));
    EXPECT_TRUE(registry.registerExtension(second));
    EXPECT_TRUE(registry.registerExtension(other));
    EXPECT_FALSE(registry.registerExtension(nullptr));

    // The weak pointer shows whether the registry still owns the first extension once the test
    // drops its own shared pointer.
    std::weak_ptr<Extension> watch = first;
    first.reset();
    EXPECT_FALSE(watch.expired()) << "the registry holds its own reference";

    EXPECT_EQ(registry.getExtensionCount(), 3u);
    // With two extensions named Echo, lookup returns the one registered first.
    EXPECT_EQ(registry.findExtension("Echo"), watch.lock());
    EXPECT_EQ(registry.findExtension("Reverb"), other);
    EXPECT_EQ(registry.findExtension("Missing"), nullptr);

    // Unregistering drops the registry's last reference, so the first extension is destroyed and
    // the second Echo becomes the match.
    EXPECT_TRUE(registry.unregisterExtension(watch.lock()));
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(registry.findExtension("Echo"), second);
    // An extension that was never registered gives false, not an exception.
    EXPECT_FALSE(registry.unregisterExtension(std::make_shared<NamedExtension>("Unregistered")));
}

TEST_F(ExtensionManagerTest, DefaultLifecycleSucceedsAndTheRootIsAnExtensionObject) {
    NamedExtension extension("Echo");
    // The base class's initialize and deinitialize succeed whatever the config, and a second
    // deinitialize succeeds too.
    EXPECT_TRUE(extension.initialize(SLAnyMap{{"any", 1}}).isSuccess());
    EXPECT_TRUE(extension.deinitialize().isSuccess());
    EXPECT_TRUE(extension.deinitialize().isSuccess());
    EXPECT_EQ(extension.getObjectType(), "extension");
}

// 4 threads of 250 registrations each must leave exactly 1000 entries; findExtension runs between
// the writes, so reads happen while the registry is changing.
TEST_F(ExtensionManagerTest, ConcurrentRegistrationsAndReadsLoseNothing) {
    constexpr int kThreads = 4;
    constexpr int kPerThread = 250;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kPerThread; ++i) {
                registry.registerExtension(std::make_shared<NamedExtension>("Echo"));
                registry.findExtension("Echo");
            }
        });
    }
    for (auto& thread : threads) thread.join();
    std::vector<std::shared_ptr<Extension>> all = registry.getExtensions();
    EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kPerThread));
    // A set drops duplicate pointers, so equal sizes show that no extension was stored twice.
    EXPECT_EQ(std::set<std::shared_ptr<Extension>>(all.begin(), all.end()).size(), all.size());
}
