/*
 * Tests SonoloomObject's registry of properties and actions: values pass through registered getter
 * and setter functions, failures come back as error Results, and registration copies what it is
 * given. ObjectWithProperties backs its level property with an atomic, so the concurrency test can
 * read and write it from several threads. Registering an empty SLAny as the setter makes a
 * property read-only.
 */
#include <sonoloom/SonoloomObject.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace sonoloom;

namespace {

// An object with one writable integer property "level" and one read-only "name".
class ObjectWithProperties : public SonoloomObject {
public:
    ObjectWithProperties() : SonoloomObject("tester") {
        // The getter and setter capture this, so they are valid only while the object lives, and
        // they read and write the atomic directly.
        registerProperty("level", SLAnyMap{{"type", "integer"}},
                         SLAny(SLAnyGetter([this] { return Result<SLAny>(SLAny(level.load())); })),
                         SLAny(SLAnySetter([this](const SLAny& value) {
                             // convert throws on a value that is not an integer before anything is
                             // assigned, which is why a refused write leaves the old value.
                             level = SLAny::convert<std::int64_t>(value);
                             return Result<void>();
                         })));
        registerProperty("name", SLAnyMap{{"readOnly", true}},
                         SLAny(SLAnyGetter([] { return Result<SLAny>(SLAny("tester")); })),
                         SLAny());
    }
    // Atomic because the getter and setter run on several threads at once in the concurrency test.
    std::atomic<std::int64_t> level{0};
};

}  // namespace

TEST(SonoloomObject, PropertiesRoundTripThroughGetterAndSetter) {
    ObjectWithProperties object;
    EXPECT_TRUE(object.setValue("level", SLAny(5)).isSuccess());
    EXPECT_EQ(object.level.load(), 5);
    Result<SLAny> read = object.getValue("level");
    ASSERT_TRUE(read.isSuccess());
    EXPECT_EQ(read.getValue(), SLAny(5));
    EXPECT_EQ(object.getPropertyDescriptor("level"), (SLAnyMap{{"type", "integer"}}));
    // Names come back in registration order.
    EXPECT_EQ(object.getPropertyNames(), (std::vector<std::string>{"level", "name"}));
}

TEST(SonoloomObject, UnknownAndReadOnlyPropertiesGiveErrorResults) {
    ObjectWithProperties object;
    Result<SLAny> unknownRead = object.getValue("volume");
    EXPECT_FALSE(unknownRead.isSuccess());
    // The error text names the unknown property, so the caller can tell which lookup failed.
    EXPECT_NE(unknownRead.getError().find("volume"), std::string::npos);
    EXPECT_FALSE(object.setValue("volume", SLAny(1)).isSuccess());
    Result<void> readOnly = object.setValue("name", SLAny("other"));
    EXPECT_FALSE(readOnly.isSuccess());
    EXPECT_NE(readOnly.getError().find("read-only"), std::string::npos);
    EXPECT_FALSE(object.callAction("reset", SLAnyMap()).isSuccess());
    // Unlike getValue and setValue, a descriptor lookup throws instead of returning an error
    // Result.
    EXPECT_THROW(object.getPropertyDescriptor("volume"), std::out_of_range);
}

TEST(SonoloomObject, RefusedConversionInASetterLeavesTheValue) {
    ObjectWithProperties object;
    object.level = 3;
    // setValue does not catch the setter's conversion exception, so it reaches the caller.
    EXPECT_THROW(object.setValue("level", SLAny("4")), SLAnyConversionError);
    EXPECT_EQ(object.level.load(), 3);
}

TEST(SonoloomObject, RegistrationKeepsCopiesAndRejectsWrongAccessors) {
    SonoloomObject object("plain");
    {
        SLAnyMap descriptor{{"type", "boolean"}};
        SLAny getter(SLAnyGetter([] { return Result<SLAny>(SLAny(true)); }));
        object.registerProperty("flag", descriptor, getter, SLAny());
    }  // temporaries gone; the object must have copied them
    EXPECT_EQ(object.getValue("flag").getValue(), SLAny(true));
    EXPECT_EQ(object.getPropertyDescriptor("flag").at("type"), SLAny("boolean"));

    // An accessor that is neither a getter nor empty fails conversion, and an empty name is
    // rejected with invalid_argument; neither failed call leaves a property behind.
    EXPECT_THROW(object.registerProperty("bad", SLAnyMap(), SLAny(true), SLAny()),
                 SLAnyConversionError);
    EXPECT_THROW(
        object.registerProperty("", SLAnyMap(),
                                SLAny(SLAnyGetter([] { return Result<SLAny>(SLAny()); })), SLAny()),
        std::invalid_argument);
    EXPECT_FALSE(object.hasProperty("bad"));
}

TEST(SonoloomObject, ActionsReceiveTheirArguments) {
    SonoloomObject object("plain");
    // The action receives the map passed to callAction, and its Result is returned as it is: x =
    // 21 gives 42.
    object.registerAction("double", [](const SLAnyMap& arguments) {
        return Result<SLAny>(SLAny(2 * SLAny::convert<std::int64_t>(arguments.at("x"))));
    });
    EXPECT_EQ(object.callAction("double", SLAnyMap{{"x", 21}}).getValue(), SLAny(42));
}

TEST(SonoloomObject, ConcurrentReadsWritesAndRegistrationsAreSafe) {
    ObjectWithProperties object;
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    // The two writers use separate ranges, t*10000+i, so the final value shows which writer
    // finished last: 1999 for t=0, 11999 for t=1.
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                ASSERT_TRUE(object.setValue("level", SLAny(t * 10000 + i)).isSuccess());
                ASSERT_TRUE(object.getValue("level").isSuccess());
            }
        });
    }
    // A third thread registers 200 properties while the writers run, so reads and writes meet a
    // registry that is still growing.
    threads.emplace_back([&] {
        for (int i = 0; i < 200 && !stop; ++i) {
            object.registerProperty("extra" + std::to_string(i), SLAnyMap(),
                                    SLAny(SLAnyGetter([i] { return Result<SLAny>(SLAny(i)); })),
                                    SLAny());
        }
    });
    for (auto& thread : threads) thread.join();
    // extra199 is registered last, so reading it back shows that the registering loop ran to its
    // end.
    EXPECT_EQ(object.getValue("extra199").getValue(), SLAny(199));
    const std::int64_t last = object.level.load();
    EXPECT_TRUE(last == 1999 || last == 11999) << last;
}
