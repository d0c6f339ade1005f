#pragma once

#include <sonoloom/Export.h>
#include <sonoloom/Node.h>
#include <sonoloom/NodeTypeInfo.h>
#include <sonoloom/SLAny.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace sonoloom {

// Base of every node factory. Subclasses register their types in their constructor; listing
// and creation are answered from those registrations. Thread-safe.
class SONOLOOM_API NodeFactory {
public:
    using NodeCreator = std::function<Node*(const SLAnyMap&)>;

    NodeFactory();
    virtual ~NodeFactory();

    NodeFactory(const NodeFactory&) = delete;
    NodeFactory& operator=(const NodeFactory&) = delete;

    virtual std::string getNodeTypePrefix();
    // Copies of the registered type records, in registration order.
    virtual std::vector<NodeTypeInfo> getNodeTypes();
    // Finds the type by its fully qualified name (or its bare type name, when only one registered
    // type has it) and calls its creator. The caller owns the node. An unknown type, or a creator
    // that returns nothing, gives nullptr and one error line in the log.
    virtual Node* createNode(const std::string& type, const SLAnyMap& config);

protected:
    // Keeps copies of both. Refuses, with one error line, an empty creator or a fully qualified
    // name that is already registered.
    bool registerNode(const NodeTypeInfo& info, NodeCreator creator);

private:
    struct Registration {
        NodeTypeInfo info;
        NodeCreator creator;
    };

    mutable std::mutex registryMutex;  // never held while a creator runs
    std::vector<std::shared_ptr<const Registration>> registrations;
};

}  // namespace sonoloom
