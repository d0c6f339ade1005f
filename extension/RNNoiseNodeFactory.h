#pragma once

#include "PluginExport.h"

#include <sonoloom/NodeFactory.h>

#include <string>

namespace sonoloom::extensions::rnnoise {

// Offers the plug-in's one node type, RNNoise.NoiseFilter. The type is registered with the host
// base in the constructor; listing types and creating nodes are the base's work.
class SONOLOOM_RNNOISE_EXPORT RNNoiseNodeFactory : public NodeFactory {
public:
    RNNoiseNodeFactory();

    std::string getNodeTypePrefix() override;
};

}  // namespace sonoloom::extensions::rnnoise
