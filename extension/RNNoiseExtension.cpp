#include "RNNoiseExtension.h"

#include "RNNoiseNodeFactory.h"

#include <sonoloom/ExtensionManager.h>

#include <memory>

namespace sonoloom::extensions::rnnoise {

void RNNoiseExtension::load() {
    ExtensionManager& manager = ExtensionManager::getInstance();
    // The temporary is moved into the argument, so the registry's reference is the only one once
    // the call returns. The result is ignored: a refusal simply drops the new extension.
    manager.registerExtension(std::make_shared<RNNoiseExtension>());
}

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
