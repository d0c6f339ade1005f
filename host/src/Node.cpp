/*
 * Node is a SonoloomObject of object type "node" that also remembers the type it was created as.
 * Its getValue and callAction pass through to the base, and once that type is known they add it to
 * any error text.
 */
#include <sonoloom/Node.h>

namespace sonoloom {

Node::Node() : SonoloomObject("node") {}

Result<SLAny> Node::getValue(const std::string& name) {
    Result<SLAny> result = SonoloomObject::getValue(name);
    // Before setTypeIdentity gives a type, nodeType is empty, so the base's error passes through
    // unchanged.
    if (result.isSuccess() || nodeType.empty()) return result;
    // Say which node failed: a graph holds many.
    return Result<SLAny>::error(result.getError() + " on node type '" + nodeType + "'");
}

Result<SLAny> Node::callAction(const std::string& name, const SLAnyMap& arguments) {
    Result<SLAny> result = SonoloomObject::callAction(name, arguments);
    if (result.isSuccess() || nodeType.empty()) return result;
    return Result<SLAny>::error(result.getError() + " on node type '" + nodeType + "'");
}

const std::string& Node::getNodeType() const {
    return nodeType;
}

void Node::setTypeIdentity(const std::string& fullyQualifiedType, const std::string& displayName) {
    nodeType = fullyQualifiedType;
    typeDisplayName = displayName;
}

const std::string& Node::getTypeDisplayName() const {
    return typeDisplayName;
}

}  // namespace sonoloom
