#include "RNNoiseNodeFactory.h"

#include "NoiseFilterNode.h"

#include <sonoloom/Node.h>
#include <sonoloom/SLAny.h>

namespace sonoloom::extensions::rnnoise {

RNNoiseNodeFactory::RNNoiseNodeFactory() {
    // Registered in the body rather than through a base-class argument, so that the object is
    // already a complete RNNoiseNodeFactory if the host calls back into it while registering.
    // The creator captures nothing: the host may keep and call it after this factory is gone.
    // Nodes always start from their defaults; the configuration map is deliberately not read.
    registerNode(NoiseFilterNode::getNodeTypeInfo(),
                 [](const SLAnyMap&) -> Node* { return new NoiseFilterNode(); });
}

std::string RNNoiseNodeFactory::getNodeTypePrefix() {
    return "RNNoise";
}

}  // namespace sonoloom::extensions::rnnoise
