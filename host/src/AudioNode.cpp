/*
 * Stores a node's fixed input and output counts and gives overridable defaults for the display
 * name and graph lifecycle.
 */
#include <sonoloom/AudioNode.h>

namespace sonoloom {

AudioNode::AudioNode(unsigned numberOfInputs, unsigned numberOfOutputs)
    : numberOfInputs(numberOfInputs), numberOfOutputs(numberOfOutputs) {}

std::string AudioNode::getDisplayName() const {
    // Without a factory-stamped display name, the object type is shown.
    return getTypeDisplayName().empty() ? getObjectType() : getTypeDisplayName();
}

void AudioNode::onGraphStart() {}
void AudioNode::onGraphStop() {}

unsigned AudioNode::getNumberOfInputs() const {
    return numberOfInputs;
}
unsigned AudioNode::getNumberOfOutputs() const {
    return numberOfOutputs;
}

}  // namespace sonoloom
