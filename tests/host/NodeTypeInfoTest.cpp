/*
 * Tests NodeTypeInfo's fully qualified name and its property lookup, including the exact message
 * and exception type when a key is missing.
 */
#include <sonoloom/NodeTypeInfo.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <typeinfo>

using sonoloom::NodeTypeInfo;
using sonoloom::SLAny;
using sonoloom::SLAnyMap;

TEST(NodeTypeInfo, FullyQualifiedNameAlwaysHasOneFullStop) {
    struct Case {
        std::string prefix, name, expected;
    };
    // Empty parts are kept as they are and the full stop is always inserted: an empty prefix gives
    // .NoiseFilter, and two empty parts give a lone full stop.
    for (const Case& c : {Case{"RNNoise", "NoiseFilter", "RNNoise.NoiseFilter"},
                          Case{"", "NoiseFilter", ".NoiseFilter"}, Case{"RNNoise", "", "RNNoise."},
                          Case{"", "", "."}}) {
        NodeTypeInfo info;
        info.typePrefix = c.prefix;
        info.typeName = c.name;
        EXPECT_EQ(info.getFQTypeName(), c.expected);
    }
}

TEST(NodeTypeInfo, GetPropertyReadsOnlyThePropertiesMap) {
    const SLAnyMap descriptor{{"type", "boolean"}, {"default", true}};
    // Four maps hold the same descriptor under different keys; only "enabled" is expected to be
    // found, so getProperty reads that one map and no other.
    NodeTypeInfo info{"Lab",
                      "Gain",
                      "Gain",
                      "Scales audio.",
                      {"Utility"},
                      SLAnyMap{{"hidden", SLAny(descriptor)}},
                      SLAnyMap{{"enabled", SLAny(descriptor)}},
                      SLAnyMap{{"third", SLAny(descriptor)}},
                      SLAnyMap{{"fourth", SLAny(descriptor)}}};

    EXPECT_EQ(info.getProperty("enabled"), descriptor);
    EXPECT_EQ(info.getProperty("enabled"), descriptor) << "reading must not change the record";

    // "type" is a key inside the descriptor, not a property name, so a failure to find it shows
    // that lookup does not search inside stored values.
    for (const char* key : {"hidden", "third", "fourth", "type"}) {
        try {
            info.getProperty(key);
            ADD_FAILURE() << key << " was found";
        } catch (const std::runtime_error& error) {
            // typeid compares the dynamic type, so a subclass of runtime_error would fail this
            // check.
            EXPECT_EQ(typeid(error), typeid(std::runtime_error)) << "plain runtime_error expected";
            EXPECT_EQ(std::string(error.what()), std::string("[NodeTypeInfo] Property key '") +
                                                     key + "' not found for node type 'Lab.Gain'.");
        }
    }
}

TEST(NodeTypeInfo, AValueThatIsNoMapIsRefusedByTheConversion) {
    NodeTypeInfo info;
    // getProperty converts the stored value to a map, so a string value raises the conversion
    // error rather than a not-found error.
    info.properties = SLAnyMap{{"broken", SLAny("not a map")}};
    EXPECT_THROW(info.getProperty("broken"), sonoloom::SLAnyConversionError);
}
