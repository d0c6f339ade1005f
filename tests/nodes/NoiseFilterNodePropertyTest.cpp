/*
 * Tests the node's single "enabled" property and its type description. Reads and writes go through
 * getValue and setValue as the host's do, and are checked against the getIsEnabled and
 * setIsEnabled accessors. Non-boolean writes must throw without touching the flag. getNodeTypeInfo
 * must describe the type with one four-key property descriptor, name the type when a key is
 * missing, and build a fresh record on each call.
 */
#include "NoiseFilterNode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sonoloom::extensions::rnnoise::test {
namespace {

// Reads "enabled" the way the host does, insisting on a successful boolean.
bool readEnabled(NoiseFilterNode& node) {
    const Result<SLAny> result = node.getValue("enabled");
    EXPECT_TRUE(result.isSuccess()) << result.getError();
    // After a failed read the EXPECT has already recorded the error; returning false avoids
    // reading a value from a failed result.
    if (!result.isSuccess()) return false;
    EXPECT_EQ(result.getValue().getKind(), SLAny::Kind::Bool);
    // The conversion only runs after the kind check above, so a non-Bool kind is reported as a
    // test failure instead of surfacing as a conversion error.
    return SLAny::convert<bool>(result.getValue());
}

TEST(NoiseFilterNodeEnabled, IsRegisteredWithTheTypeDescriptorAndStartsTrue) {
    NoiseFilterNode node;
    EXPECT_EQ(node.getPropertyNames(), std::vector<std::string>{"enabled"});
    // The node's descriptor must equal the one the type info holds, not just look like it.
    EXPECT_EQ(node.getPropertyDescriptor("enabled"),
              NoiseFilterNode::getNodeTypeInfo().getProperty("enabled"));
    EXPECT_TRUE(node.getIsEnabled());
    EXPECT_TRUE(readEnabled(node));
}

// The property and the accessors act on one flag, in both directions; writing the value the flag
// already has succeeds and changes nothing.
TEST(NoiseFilterNodeEnabled, PropertyAndAccessorsShareOneFlag) {
    NoiseFilterNode node;

    ASSERT_TRUE(node.setValue("enabled", SLAny(false)).isSuccess());
    EXPECT_FALSE(node.getIsEnabled());
    EXPECT_FALSE(readEnabled(node));

    ASSERT_TRUE(node.setValue("enabled", SLAny(false)).isSuccess());
    EXPECT_FALSE(node.getIsEnabled());

    // From here the accessor writes and the property reads, the direction opposite to the lines
    // above.
    node.setIsEnabled(true);
    EXPECT_TRUE(readEnabled(node));
    node.setIsEnabled(false);
    EXPECT_FALSE(readEnabled(node));

    ASSERT_TRUE(node.setValue("enabled", SLAny(true)).isSuccess());
    EXPECT_TRUE(node.getIsEnabled());
    ASSERT_TRUE(node.setValue("enabled", SLAny(true)).isSuccess());
    EXPECT_TRUE(node.getIsEnabled());
    EXPECT_TRUE(readEnabled(node));
}

// Values that only look like booleans are refused by the host's strict conversion; the error
// reaches the caller and the flag keeps its value, whichever it was.
TEST(NoiseFilterNodeEnabled, NonBooleanValueIsRefusedAndLeavesFlagUnchanged) {
    // None of these has Bool kind. The map and the list wrap a false, so only a strict kind check
    // refuses them.
    const std::vector<std::pair<const char*, SLAny>> values = {
        {"text true", SLAny("true")},
        {"text false", SLAny("false")},
        {"integer 1", SLAny(1)},
        {"integer 0", SLAny(0)},
        {"float 0", SLAny(0.0)},
        {"empty", SLAny()},
        {"map", SLAny(SLAnyMap{{"enabled", SLAny(false)}})},
        {"list", SLAny(SLAnyList{SLAny(false)})},
    };
    // Both starting values are run, so a refused write that still stores some fixed value changes
    // the flag in one of the two runs.
    for (const bool initial : {true, false}) {
        NoiseFilterNode node;
        node.setIsEnabled(initial);
        for (const auto& [name, value] : values) {
            SCOPED_TRACE(std::string(name) + (initial ? ", flag true" : ", flag false"));
            // The refusal must come out of setValue as an SLAnyConversionError, not as a failed
            // Result.
            EXPECT_THROW(node.setValue("enabled", value), SLAnyConversionError);
            EXPECT_EQ(node.getIsEnabled(), initial);
        }
    }
}

TEST(NoiseFilterNodeTypeInfo, DescribesTheNoiseFilter) {
    const NodeTypeInfo info = NoiseFilterNode::getNodeTypeInfo();
    EXPECT_EQ(info.typePrefix, "RNNoise");
    EXPECT_EQ(info.typeName, "NoiseFilter");
    EXPECT_EQ(info.getFQTypeName(), "RNNoise.NoiseFilter");
    EXPECT_EQ(info.displayName, "RNNoise Noise Filter");
    EXPECT_EQ(info.description, "Filters noise from incoming audio using RNNoise.");
    EXPECT_EQ(info.tags, (std::vector<std::string>{"Voice", "AI"}));
    EXPECT_TRUE(info.firstMap.empty());
    EXPECT_TRUE(info.thirdMap.empty());
    EXPECT_TRUE(info.fourthMap.empty());
    // Exactly one property, so a second registered property fails here as well as in
    // getPropertyNames.
    EXPECT_EQ(info.properties.size(), 1u);

    const SLAnyMap descriptor = info.getProperty("enabled");
    // ASSERT on the size, so an extra key fails before the four lookups run.
    ASSERT_EQ(descriptor.size(), 4u);
    EXPECT_EQ(descriptor.at("description"), SLAny("Enable or disable the noise filter."));
    EXPECT_EQ(descriptor.at("type"), SLAny("boolean"));
    EXPECT_EQ(descriptor.at("readOnly"), SLAny(false));
    EXPECT_EQ(descriptor.at("default"), SLAny(true));
    EXPECT_EQ(info.getProperty("enabled"), descriptor);
}

TEST(NoiseFilterNodeTypeInfo, MissingPropertyKeyThrowsRuntimeErrorNamingTheType) {
    const NodeTypeInfo info = NoiseFilterNode::getNodeTypeInfo();
    // A key that exists only inside the descriptor, the right name in the wrong case, and the
    // empty string: none of them is a property name.
    for (const std::string key : {"description", "Enabled", ""}) {
        try {
            info.getProperty(key);
            ADD_FAILURE() << "no error for key '" << key << "'";
        } catch (const std::exception& error) {
            // typeid compares exact dynamic types, so an exception derived from std::runtime_error
            // fails too.
            EXPECT_EQ(typeid(error), typeid(std::runtime_error)) << "key '" << key << "'";
            EXPECT_EQ(std::string(error.what()), "[NodeTypeInfo] Property key '" + key +
                                                     "' not found for node type "
                                                     "'RNNoise.NoiseFilter'.");
        }
    }
}

// Every call builds its own record: changing one touches neither another nor later calls.
TEST(NoiseFilterNodeTypeInfo, CallsReturnIndependentRecords) {
    NodeTypeInfo first = NoiseFilterNode::getNodeTypeInfo();
    const NodeTypeInfo second = NoiseFilterNode::getNodeTypeInfo();
    first.typeName = "Changed";
    first.tags.push_back("Extra");
    // Replaces the whole "enabled" descriptor with a one-key map. The size check below then shows
    // whether that reached another record.
    first.properties.set("enabled", SLAny(SLAnyMap{{"default", SLAny(false)}}));
    first.firstMap.set("key", SLAny(1));

    // Both a copy taken before the changes and a call made after them must still hold the original
    // values.
    for (const NodeTypeInfo& info : {second, NoiseFilterNode::getNodeTypeInfo()}) {
        EXPECT_EQ(info.getFQTypeName(), "RNNoise.NoiseFilter");
        EXPECT_EQ(info.tags, (std::vector<std::string>{"Voice", "AI"}));
        EXPECT_TRUE(info.firstMap.empty());
        ASSERT_EQ(info.getProperty("enabled").size(), 4u);
        EXPECT_EQ(info.getProperty("enabled").at("default"), SLAny(true));
    }
}

}  // namespace
}  // namespace sonoloom::extensions::rnnoise::test
