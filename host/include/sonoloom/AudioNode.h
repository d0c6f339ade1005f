#pragma once

#include <sonoloom/Export.h>
#include <sonoloom/Node.h>

#include <string>

namespace sonoloom {

// A node with a fixed number of audio inputs and outputs.
class SONOLOOM_API AudioNode : public Node {
public:
    AudioNode(unsigned numberOfInputs, unsigned numberOfOutputs);

    // The type's display name, or the object type for a node that no factory made.
    virtual std::string getDisplayName() const;
    // Graph lifecycle notifications, on the control thread. Do nothing unless overridden.
    virtual void onGraphStart();
    virtual void onGraphStop();

    unsigned getNumberOfInputs() const;
    unsigned getNumberOfOutputs() const;

private:
    const unsigned numberOfInputs;
    const unsigned numberOfOutputs;
};

}  // namespace sonoloom
