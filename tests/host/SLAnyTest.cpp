/*
 * Tests SLAny, a value that holds one of several kinds, and SLAnyMap: conversions that are strict
 * except that integers widen to floating point, error messages that name both kinds, copies that
 * are independent, the rules for equality, and map order. Conversions go through the static
 * SLAny::convert<T>, which throws SLAnyConversionError on a mismatch instead of coercing the
 * value.
 */
#include <sonoloom/SLAny.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace sonoloom;

TEST(SLAny, ConvertsEachKindToItself) {
    EXPECT_TRUE(SLAny::convert<bool>(SLAny(true)));
    EXPECT_FALSE(SLAny::convert<bool>(SLAny(false)));
    EXPECT_EQ(SLAny::convert<std::int64_t>(SLAny(-42)), -42);
    // An unsigned value above the signed 32-bit range still reads back exactly as a 64-bit
    // integer.
    EXPECT_EQ(SLAny::convert<std::int64_t>(SLAny(4000000000u)), 4000000000);
    EXPECT_DOUBLE_EQ(SLAny::convert<double>(SLAny(0.25f)), 0.25);
    EXPECT_DOUBLE_EQ(SLAny::convert<double>(SLAny(3)), 3.0) << "integers widen to floating point";
    EXPECT_EQ(SLAny::convert<std::string>(SLAny("text")), "text");
    // A string literal and a std::string both hold the string kind.
    EXPECT_EQ(SLAny::convert<std::string>(SLAny(std::string("object"))), "object");

    const SLAnyMap map{{"a", 1}, {"b", "two"}};
    EXPECT_EQ(SLAny::convert<SLAnyMap>(SLAny(map)), map);
    const SLAnyList list{SLAny(1), SLAny("x"), SLAny(map)};
    EXPECT_EQ(SLAny::convert<SLAnyList>(SLAny(list)), list);

    // A getter is stored as a function: converting it back returns that function, and calling it
    // gives a Result whose value is 7.
    SLAny getter(SLAnyGetter([] { return Result<SLAny>(SLAny(7)); }));
    EXPECT_EQ(SLAny::convert<std::int64_t>(SLAny::convert<SLAnyGetter>(getter)().getValue()), 7);
}

TEST(SLAny, RefusesEveryOtherConversionNamingBothKinds) {
    struct Case {
        SLAny value;
        std::function<void(const SLAny&)> convert;
        std::string message;
    };
    // Each case pairs a value with one target type; the message only has to appear somewhere in
    // what(), so other text around it is allowed.
    const std::vector<Case> cases = {
        {SLAny("false"), [](const SLAny& v) { SLAny::convert<bool>(v); },
         "cannot convert string to bool"},
        {SLAny(1), [](const SLAny& v) { SLAny::convert<bool>(v); },
         "cannot convert integer to bool"},
        {SLAny(), [](const SLAny& v) { SLAny::convert<bool>(v); }, "cannot convert empty to bool"},
        {SLAny(true), [](const SLAny& v) { SLAny::convert<std::int64_t>(v); },
         "cannot convert bool to integer"},
        {SLAny(1.5), [](const SLAny& v) { SLAny::convert<std::int64_t>(v); },
         "cannot convert float to integer"},
        {SLAny(true), [](const SLAny& v) { SLAny::convert<std::string>(v); },
         "cannot convert bool to string"},
        {SLAny("{}"), [](const SLAny& v) { SLAny::convert<SLAnyMap>(v); },
         "cannot convert string to map"},
        {SLAny(SLAnyList{}), [](const SLAny& v) { SLAny::convert<SLAnyMap>(v); },
         "cannot convert list to map"},
        {SLAny(SLAnyMap{}), [](const SLAny& v) { SLAny::convert<SLAnyGetter>(v); },
         "cannot convert map to getter"},
        {SLAny(SLAnyGetter([] { return Result<SLAny>(SLAny()); })),
         [](const SLAny& v) { SLAny::convert<SLAnySetter>(v); }, "cannot convert getter to setter"},
    };
    // ADD_FAILURE does not stop the test, so the loop goes on and every case that fails is
    // reported.
    for (const Case& c : cases) {
        try {
            c.convert(c.value);
            ADD_FAILURE() << "no exception for " << c.message;
        } catch (const SLAnyConversionError& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }
}

TEST(SLAny, CopiesAreIndependentValues) {
    SLAnyMap inner{{"x", 1}};
    SLAny held(inner);
    inner.set("x", 2);  // the SLAny kept its own copy
    EXPECT_EQ(SLAny::convert<SLAnyMap>(held).at("x"), SLAny(1));

    // Converting out also hands back a copy: adding y to it leaves the held map unchanged.
    SLAnyMap copy = SLAny::convert<SLAnyMap>(held);
    copy.set("y", 3);
    EXPECT_FALSE(SLAny::convert<SLAnyMap>(held).hasKey("y"));
}

TEST(SLAny, ComparesByValueAndFunctionsByIdentity) {
    // int and long both hold the integer kind, so they compare equal; an integer and a double
    // never do.
    EXPECT_EQ(SLAny(1), SLAny(1L));
    EXPECT_NE(SLAny(1), SLAny(1.0)) << "no coercion in comparisons";
    EXPECT_NE(SLAny(true), SLAny("true"));
    EXPECT_EQ(SLAny(), SLAny());
    SLAny getter(SLAnyGetter([] { return Result<SLAny>(SLAny()); }));
    SLAny copy = getter;
    // Getters compare by identity: a copy shares the same function, while an identical lambda
    // wrapped anew does not.
    EXPECT_EQ(getter, copy);
    EXPECT_NE(getter, SLAny(SLAnyGetter([] { return Result<SLAny>(SLAny()); })));
    // toString writes nested values as JSON-like text, with quoted strings and ": " and ", " as
    // separators.
    EXPECT_EQ(SLAny(SLAnyMap{{"k", SLAnyList{SLAny(1), SLAny("a")}}}).toString(),
              "{\"k\": [1, \"a\"]}");
}

TEST(SLAnyMap, LooksUpCopiesAndKeepsInsertionOrder) {
    // The repeated b becomes one entry that keeps the position of its first appearance and the
    // value of its last.
    SLAnyMap map{{"b", 1}, {"a", true}, {"b", 2}};
    EXPECT_EQ(map.size(), 2u);
    EXPECT_TRUE(map.hasKey("a"));
    EXPECT_FALSE(map.hasKey("c"));
    EXPECT_EQ(map.at("b"), SLAny(2)) << "a repeated key keeps its last value";
    EXPECT_THROW(map.at("c"), std::out_of_range);

    std::vector<std::string> keys;
    for (const auto& [key, value] : map) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"b", "a"}));

    EXPECT_EQ(map, (SLAnyMap{{"a", true}, {"b", 2}})) << "equality ignores order";
    EXPECT_NE(map, (SLAnyMap{{"a", true}, {"b", 3}}));
    // erase reports whether the key was present, so a second erase of the same key returns false.
    EXPECT_TRUE(map.erase("a"));
    EXPECT_FALSE(map.erase("a"));
    EXPECT_TRUE(SLAnyMap().empty());
}
