#pragma once

#include "PluginExport.h"

#include <sonoloom/Extension.h>
#include <sonoloom/NodeFactory.h>

#include <memory>
#include <string>

namespace sonoloom::extensions::rnnoise {

// The plug-in as the host's extension registry sees it: "RNNoise", handing out node factories.
// Holds no state, so every operation may run on any thread.
class SONOLOOM_RNNOISE_EXPORT RNNoiseExtension final : public Extension {
public:
    // Registers one new extension with ExtensionManager. Runs once when the library is loaded and
    // again on every call of the Java method RNNoiseExtension.load(); each call adds another
    // extension, by design.
    static void load();

    std::string getName() override;
    std::string getDescription() override;
    // A new factory on every call; the extension keeps no reference to it.
    std::shared_ptr<NodeFactory> getNodeFactory() override;
};

}  // namespace sonoloom::extensions::rnnoise
