#pragma once

#include <sonoloom/Export.h>
#include <sonoloom/Extension.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace sonoloom {

// The process-wide extension registry. Thread-safe. Extensions stay registered until a host
// unregisters them; the registry itself is never destroyed, so extensions living in plug-ins
// are not torn down during process exit.
class SONOLOOM_API ExtensionManager {
public:
    static ExtensionManager& getInstance();

    ExtensionManager(const ExtensionManager&) = delete;
    ExtensionManager& operator=(const ExtensionManager&) = delete;

    // Keeps the pointer. Several extensions may share a name. Refuses only a null pointer.
    bool registerExtension(std::shared_ptr<Extension> extension);
    bool unregisterExtension(const std::shared_ptr<Extension>& extension);
    // Drops every registration (hosts call it before unloading plug-ins).
    void unregisterAll();

    // In registration order.
    std::vector<std::shared_ptr<Extension>> getExtensions() const;
    std::size_t getExtensionCount() const;
    // The first registered extension with that name, or nullptr.
    std::shared_ptr<Extension> findExtension(const std::string& name) const;

private:
    ExtensionManager() = default;

    mutable std::mutex registryMutex;  // never held while calling into an extension
    std::vector<std::shared_ptr<Extension>> extensions;
};

}  // namespace sonoloom
