// The extension object and its factories, used directly as a host linked against the plug-in.

#include "RNNoiseExtension.h"
#include "RNNoiseNodeFactory.h"
#include "WhiteNoiseRun.h"

#include <sonoloom/Sonoloom.h>

#include <gtest/gtest.h>

#include <memory>

namespace sonoloom::extensions::rnnoise::test {
namespace {

// Asks the factory for "RNNoise.NoiseFilter" with an empty configuration and hands ownership to
// the returned pointer. A node that is not a SingleBusAudioProcessorNode is deleted here, because
// nothing else would own it, and an empty pointer is returned, so callers must check for null.
std::unique_ptr<SingleBusAudioProcessorNode> createNoiseFilter(NodeFactory& factory) {
    Node* node = factory.createNode("RNNoise.NoiseFilter", SLAnyMap());
    auto* processor = dynamic_cast<SingleBusAudioProcessorNode*>(node);
    if (processor == nullptr) {
        delete node;
    }
    return std::unique_ptr<SingleBusAudioProcessorNode>(processor);
}

// True when the node negotiates its format and denoises white noise.
::testing::AssertionResult denoises(SingleBusAudioProcessorNode& node) {
    // Negotiation comes first: the list-level process refuses every block until a format pair has
    // been accepted.
    if (!acceptMonoBlockFormat(node)) {
        return ::testing::AssertionFailure() << "format refused";
    }
    const NoiseRun run = runWhiteNoise(node);
    // Passing needs every block processed and the output energy below a tenth of the input energy
    // over the settled second half, that is at least 10 dB of suppression (10 * log10(0.1) = -10).
    if (!run.everyBlockProcessed || run.outputEnergy >= 0.1 * run.inputEnergy) {
        return ::testing::AssertionFailure()
               << "processed " << run.everyBlockProcessed << ", energy " << run.outputEnergy
               << " of " << run.inputEnergy;
    }
    return ::testing::AssertionSuccess();
}

TEST(RNNoiseExtensionTest, PresentsItselfAsRNNoise) {
    RNNoiseExtension extension;
    EXPECT_EQ(extension.getName(), "RNNoise");
    EXPECT_EQ(extension.getDescription(), "RNNoise integration for real-time noise suppression.");
    EXPECT_EQ(extension.getObjectType(), "extension");
    EXPECT_TRUE(extension.getPropertyNames().empty());
}

// deinitialize before any initialize, and twice in a row, must still succeed; afterwards the name
// and the factory are unchanged.
TEST(RNNoiseExtensionTest, StartAndStopSucceedInAnyOrderAndChangeNothing) {
    RNNoiseExtension extension;
    EXPECT_TRUE(extension.deinitialize().isSuccess());
    EXPECT_TRUE(extension.initialize(SLAnyMap()).isSuccess());
    EXPECT_TRUE(extension.initialize(SLAnyMap{{"enabled", SLAny(false)}}).isSuccess());
    EXPECT_TRUE(extension.deinitialize().isSuccess());
    EXPECT_TRUE(extension.deinitialize().isSuccess());

    EXPECT_EQ(extension.getName(), "RNNoise");
    auto factory = extension.getNodeFactory();
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(factory->getNodeTypes().size(), 1u);
}

TEST(RNNoiseExtensionTest, EachRequestGivesAnIndependentFactory) {
    RNNoiseExtension extension;
    std::shared_ptr<NodeFactory> first = extension.getNodeFactory();
    std::shared_ptr<NodeFactory> second = extension.getNodeFactory();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Each getNodeFactory call must yield a distinct object, not a shared cached one.
    EXPECT_NE(first, second);
    EXPECT_NE(dynamic_cast<RNNoiseNodeFactory*>(first.get()), nullptr);

    // A node made by the first factory outlives it; the second factory is unaffected by its loss.
    auto nodeOfFirst = createNoiseFilter(*first);
    ASSERT_NE(nodeOfFirst, nullptr);
    // This drops the only handle to the first factory, so its node must not depend on the factory
    // staying alive.
    first.reset();

    ASSERT_EQ(second->getNodeTypes().size(), 1u);
    EXPECT_EQ(second->getNodeTypes()[0].getFQTypeName(), "RNNoise.NoiseFilter");
    auto nodeOfSecond = createNoiseFilter(*second);
    ASSERT_NE(nodeOfSecond, nullptr);
    EXPECT_TRUE(denoises(*nodeOfFirst));
    EXPECT_TRUE(denoises(*nodeOfSecond));
}

TEST(RNNoiseExtensionTest, FactoryOutlivesItsExtension) {
    auto extension = std::make_shared<RNNoiseExtension>();
    std::weak_ptr<RNNoiseExtension> watch = extension;
    std::shared_ptr<NodeFactory> factory = extension->getNodeFactory();
    extension.reset();
    // An expired watch proves the extension is destroyed, so the factory kept no owning reference
    // to it.
    ASSERT_TRUE(watch.expired());

    auto node = createNoiseFilter(*factory);
    ASSERT_NE(node, nullptr);
    EXPECT_TRUE(denoises(*node));
}

}  // namespace
}  // namespace sonoloom::extensions::rnnoise::test
