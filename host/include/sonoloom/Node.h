#pragma once

#include <sonoloom/Export.h>
#include <sonoloom/SonoloomObject.h>

#include <string>

namespace sonoloom {

// A node of an audio graph. The factory that creates a node stamps it with its type and display
// name before handing it out.
class SONOLOOM_API Node : public SonoloomObject {
public:
    Node();

    Result<SLAny> getValue(const std::string& name) override;
    Result<SLAny> callAction(const std::string& name, const SLAnyMap& arguments) override;

    // Fully qualified type name, empty for a node that no factory made.
    const std::string& getNodeType() const;
    // Called once by the creating factory, before the node is shared.
    void setTypeIdentity(const std::string& fullyQualifiedType, const std::string& displayName);

protected:
    const std::string& getTypeDisplayName() const;

private:
    std::string nodeType;
    std::string typeDisplayName;
};

}  // namespace sonoloom
