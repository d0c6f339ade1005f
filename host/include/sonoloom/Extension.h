#pragma once

#include <sonoloom/Export.h>
#include <sonoloom/NodeFactory.h>
#include <sonoloom/Result.h>
#include <sonoloom/SLAny.h>
#include <sonoloom/SonoloomObject.h>

#include <memory>
#include <string>

namespace sonoloom {

// A plug-in as the host sees it: a name, a description and node factories.
class SONOLOOM_API Extension : public SonoloomObject {
public:
    Extension();

    // Default: succeeds and changes nothing.
    virtual Result<void> initialize(const SLAnyMap& config);
    // Default: succeeds and changes nothing.
    virtual Result<void> deinitialize();
    virtual std::string getName() = 0;
    virtual std::string getDescription() = 0;
    virtual std::shared_ptr<NodeFactory> getNodeFactory() = 0;
};

}  // namespace sonoloom
