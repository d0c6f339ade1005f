#include "RNNoiseExtension.h"

#include "RNNoiseNodeFactory.h"

namespace sonoloom::extensions::rnnoise {

std::string RNNoiseExtension::getName() {
    return "RNNoise";
}

std::string RNNoiseExtension::getDescription() {
    return "RNNoise integration for real-time noise suppression.";
}

std::shared_ptr<NodeFactory> RNNoiseExtension::getNodeFactory() {
    return std::make_shared<RNNoiseNodeFactory>();
}

}  // namespace sonoloom::extensions::rnnoise
