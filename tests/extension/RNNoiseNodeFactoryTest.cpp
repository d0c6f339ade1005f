/*
 * Checks RNNoiseNodeFactory on its own. It must list exactly one type, RNNoise.NoiseFilter, whose
 * metadata matches NoiseFilterNode::getNodeTypeInfo(). Its createNode must return separate
 * NoiseFilterNode objects whose "enabled" property starts true, whatever configuration map is
 * passed. All the nodes are kept alive together so that their addresses can be compared.
 */
#include "NoiseFilterNode.h"
#include "RNNoiseNodeFactory.h"

#include <sonoloom/Sonoloom.h>

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace sonoloom::extensions::rnnoise::test {
namespace {

TEST(RNNoiseNodeFactoryTest, OffersExactlyTheNoiseFilterType) {
    RNNoiseNodeFactory factory;
    const NodeTypeInfo expected = NoiseFilterNode::getNodeTypeInfo();
    EXPECT_EQ(factory.getNodeTypePrefix(), "RNNoise");
    EXPECT_EQ(factory.getNodeTypePrefix(), expected.typePrefix);

    const std::vector<NodeTypeInfo> types = factory.getNodeTypes();
    ASSERT_EQ(types.size(), 1u);
    EXPECT_EQ(types[0].getFQTypeName(), "RNNoise.NoiseFilter");
    EXPECT_EQ(types[0].displayName, expected.displayName);
    EXPECT_EQ(types[0].description, expected.description);
    EXPECT_EQ(types[0].tags, expected.tags);
    EXPECT_EQ(types[0].getProperty("enabled"), expected.getProperty("enabled"));
}

TEST(RNNoiseNodeFactoryTest, CreatorIgnoresTheConfigurationMap) {
    // The maps include an empty one, a boolean false, a string "false" and unrelated keys; every
    // one must still produce an enabled node.
    const std::vector<SLAnyMap> configurations = {
        SLAnyMap(),
        SLAnyMap{{"enabled", SLAny(false)}},
        SLAnyMap{{"enabled", SLAny("false")}},
        SLAnyMap{{"sampleRate", SLAny(16000)}, {"enabled", SLAny(false)}, {"x", SLAny(1.5)}},
    };
    RNNoiseNodeFactory factory;
    std::vector<std::unique_ptr<Node>> nodes;
    for (const SLAnyMap& configuration : configurations) {
        SCOPED_TRACE(SLAny(configuration).toString());
        std::unique_ptr<Node> node(factory.createNode("RNNoise.NoiseFilter", configuration));
        auto* filter = dynamic_cast<NoiseFilterNode*>(node.get());
        ASSERT_NE(filter, nullptr);
        EXPECT_TRUE(filter->getIsEnabled());
        Result<SLAny> enabled = node->getValue("enabled");
        ASSERT_TRUE(enabled.isSuccess()) << enabled.getError();
        EXPECT_EQ(enabled.getValue(), SLAny(true));
        nodes.push_back(std::move(node));
    }

    // Distinct addresses mean distinct nodes only because every node is still alive in the vector;
    // a freed address could be reused.
    std::set<Node*> distinct;
    for (const auto& node : nodes) distinct.insert(node.get());
    EXPECT_EQ(distinct.size(), nodes.size());

    // Destroying one node leaves the others and the factory working.
    nodes.front().reset();
    // After the first node is destroyed, the last node can still be changed and the factory can
    // still create nodes.
    ASSERT_TRUE(nodes.back()->setValue("enabled", SLAny(false)).isSuccess());
    EXPECT_FALSE(dynamic_cast<NoiseFilterNode&>(*nodes.back()).getIsEnabled());
    std::unique_ptr<Node> another(factory.createNode("RNNoise.NoiseFilter", SLAnyMap()));
    EXPECT_NE(dynamic_cast<NoiseFilterNode*>(another.get()), nullptr);
}

}  // namespace
}  // namespace sonoloom::extensions::rnnoise::test
