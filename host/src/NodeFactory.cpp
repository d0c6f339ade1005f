/*
 * Keeps a mutex-guarded list of registrations, each pairing a NodeTypeInfo with a creator
 * function, and builds nodes by type name. registerNode appends a registration unless its fully
 * qualified name is already taken. createNode looks a registration up, calls its creator outside
 * the lock, and stamps the new node with the registration's qualified name and display name.
 */
#include <sonoloom/Logger.h>
#include <sonoloom/NodeFactory.h>

namespace sonoloom {

NodeFactory::NodeFactory() = default;
NodeFactory::~NodeFactory() = default;

std::string NodeFactory::getNodeTypePrefix() {
    return std::string();
}

std::vector<NodeTypeInfo> NodeFactory::getNodeTypes() {
    std::lock_guard<std::mutex> lock(registryMutex);
    std::vector<NodeTypeInfo> types;
    types.reserve(registrations.size());
    for (const auto& registration : registrations) types.push_back(registration->info);
    return types;
}

Node* NodeFactory::createNode(const std::string& type, const SLAnyMap& config) {
    std::shared_ptr<const Registration> chosen;
    {
        std::lock_guard<std::mutex> lock(registryMutex);
        std::size_t bareMatches = 0;
        std::shared_ptr<const Registration> bareMatch;
        for (const auto& registration : registrations) {
            // An exact fully qualified match wins at once. A bare typeName is accepted only if
            // exactly one registration has it, so a bare name shared by two registrations yields
            // no node.
            if (registration->info.getFQTypeName() == type) {
                chosen = registration;
                break;
            }
            if (registration->info.typeName == type) {
                ++bareMatches;
                bareMatch = registration;
            }
        }
        if (!chosen && bareMatches == 1) chosen = bareMatch;
    }
    if (!chosen) {
        Logger::error("[NodeFactory] Unknown node type '" + type + "'");
        return nullptr;
    }
    // The creator runs after the lock is released, and the held shared_ptr keeps the registration
    // alive meanwhile.
    Node* node = chosen->creator(config);
    if (node == nullptr) {
        Logger::error("[NodeFactory] Creator of '" + chosen->info.getFQTypeName() +
                      "' made no node");
        return nullptr;
    }
    node->setTypeIdentity(chosen->info.getFQTypeName(), chosen->info.displayName);
    return node;
}

bool NodeFactory::registerNode(const NodeTypeInfo& info, NodeCreator creator) {
    const std::string name = info.getFQTypeName();
    if (!creator) {
        Logger::error("[NodeFactory] Node type '" + name + "' registered without a creator");
        return false;
    }
    auto registration =
        std::make_shared<const Registration>(Registration{info, std::move(creator)});
    std::lock_guard<std::mutex> lock(registryMutex);
    for (const auto& existing : registrations) {
        if (existing->info.getFQTypeName() == name) {
            Logger::error("[NodeFactory] Node type '" + name + "' is already registered");
            return false;
        }
    }
    registrations.push_back(std::move(registration));
    return true;
}

}  // namespace sonoloom
