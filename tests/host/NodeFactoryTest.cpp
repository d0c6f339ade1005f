/*
 * Tests the node factory's table of types: the rules for registering, creation by fully qualified
 * or bare type name, the error logged for each failure, and the listing of registered types.
 * TestFactory makes the protected registerNode public, so a test can register any NodeTypeInfo
 * directly. probeCreator makes ProbeNode instances that keep their config, so a test can inspect
 * it. A LogCapture in each test counts Error-level lines, which shows that a failure returning
 * null or false was also reported.
 */
#include <sonoloom/NodeFactory.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "support/LogCapture.h"

using namespace sonoloom;
using sonoloom::test::LogCapture;

namespace {

class ProbeNode : public Node {
public:
    explicit ProbeNode(SLAnyMap config) : config(std::move(config)) {}
    SLAnyMap config;
};

NodeTypeInfo typeInfo(const std::string& prefix, const std::string& name) {
    NodeTypeInfo info;
    info.typePrefix = prefix;
    info.typeName = name;
    info.displayName = name + " display";
    return info;
}

// A factory that registers whatever the test asks for.
class TestFactory : public NodeFactory {
public:
    using NodeFactory::registerNode;
    std::string getNodeTypePrefix() override { return "Lab"; }
};

NodeFactory::NodeCreator probeCreator() {
    return [](const SLAnyMap& config) -> Node* { return new ProbeNode(config); };
}

}  // namespace

TEST(NodeFactory, CreatesRegisteredTypesByFullOrUnambiguousBareName) {
    LogCapture log;
    TestFactory factory;
    ASSERT_TRUE(factory.registerNode(typeInfo("Lab", "Probe"), probeCreator()));
    ASSERT_TRUE(factory.registerNode(typeInfo("Lab", "Twin"), probeCreator()));
    // The bare name Twin now exists under two prefixes, which makes a bare lookup of Twin
    // ambiguous below.
    ASSERT_TRUE(factory.registerNode(typeInfo("Other", "Twin"), probeCreator()));

    std::unique_ptr<Node> full(factory.createNode("Lab.Probe", SLAnyMap{{"x", 1}}));
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(static_cast<ProbeNode*>(full.get())->config.at("x"), SLAny(1))
        << "config is passed on";
    EXPECT_EQ(full->getNodeType(), "Lab.Probe");

    // A bare name resolves when only one registered type has it, and each call makes a new node.
    std::unique_ptr<Node> bare(factory.createNode("Probe", SLAnyMap()));
    ASSERT_NE(bare, nullptr);
    EXPECT_NE(bare.get(), full.get());
    EXPECT_EQ(bare->getNodeType(), "Lab.Probe");

    // A full name still picks one of the twins even though their bare name is ambiguous.
    std::unique_ptr<Node> qualifiedTwin(factory.createNode("Other.Twin", SLAnyMap()));
    ASSERT_NE(qualifiedTwin, nullptr);
    EXPECT_EQ(qualifiedTwin->getNodeType(), "Other.Twin");
    EXPECT_TRUE(log.errors().empty());

    EXPECT_EQ(factory.createNode("Twin", SLAnyMap()), nullptr) << "ambiguous bare name";
    EXPECT_EQ(factory.createNode("Lab.Missing", SLAnyMap()), nullptr);
    // The ambiguous name and the unknown type each log one error, in call order, so the second
    // line names Lab.Missing.
    ASSERT_EQ(log.errors().size(), 2u);
    EXPECT_NE(log.errors()[1].find("Lab.Missing"), std::string::npos);
}

TEST(NodeFactory, ListsCopiesOfRegistrationsInOrderAndRefusesDuplicates) {
    LogCapture log;
    TestFactory factory;
    NodeTypeInfo info = typeInfo("Lab", "Probe");
    info.tags = {"A", "B"};
    ASSERT_TRUE(factory.registerNode(info, probeCreator()));
    // Changing the caller's record after registering must not reach the stored one, as the tags
    // check below shows.
    info.tags.push_back("changed after registration");
    // A repeated full name and an empty creator are both refused, and each logs an error.
    EXPECT_FALSE(factory.registerNode(typeInfo("Lab", "Probe"), probeCreator()));
    EXPECT_FALSE(factory.registerNode(typeInfo("Lab", "Empty"), NodeFactory::NodeCreator()));
    EXPECT_EQ(log.errors().size(), 2u);
    ASSERT_TRUE(factory.registerNode(typeInfo("Lab", "Second"), probeCreator()));

    // Refused registrations leave no entry, and the list keeps registration order.
    std::vector<NodeTypeInfo> types = factory.getNodeTypes();
    ASSERT_EQ(types.size(), 2u);
    EXPECT_EQ(types[0].getFQTypeName(), "Lab.Probe");
    EXPECT_EQ(types[0].tags, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(types[1].getFQTypeName(), "Lab.Second");
}

TEST(NodeFactory, ACreatorThatMakesNothingIsReported) {
    LogCapture log;
    TestFactory factory;
    ASSERT_TRUE(factory.registerNode(typeInfo("Lab", "Null"),
                                     [](const SLAnyMap&) -> Node* { return nullptr; }));
    // A creator that returns null makes createNode return null and log one error.
    EXPECT_EQ(factory.createNode("Lab.Null", SLAnyMap()), nullptr);
    EXPECT_EQ(log.errors().size(), 1u);
}
