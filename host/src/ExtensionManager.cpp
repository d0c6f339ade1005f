/*
 * Keeps the process-wide, mutex-guarded list of registered extensions. The lock covers only list
 * access: lookups work on a copy and call into extensions after releasing it, and removals move
 * dropped pointers out so extension destructors run unlocked.
 */
#include <sonoloom/ExtensionManager.h>

#include <algorithm>

namespace sonoloom {

ExtensionManager& ExtensionManager::getInstance() {
    // Deliberately never destroyed: destroying extensions at exit would run plug-in code in
    // whatever order the loader tears libraries down.
    static ExtensionManager* instance = new ExtensionManager;
    return *instance;
}

bool ExtensionManager::registerExtension(std::shared_ptr<Extension> extension) {
    if (!extension) return false;
    std::lock_guard<std::mutex> lock(registryMutex);
    extensions.push_back(std::move(extension));
    return true;
}

bool ExtensionManager::unregisterExtension(const std::shared_ptr<Extension>& extension) {
    std::shared_ptr<Extension> released;  // destroyed after the lock is dropped
    std::lock_guard<std::mutex> lock(registryMutex);
    // Compares pointers, so only that exact object is removed; if it was registered twice, only
    // the first entry goes.
    auto found = std::find(extensions.begin(), extensions.end(), extension);
    if (found == extensions.end()) return false;
    released = std::move(*found);
    extensions.erase(found);
    return true;
}

void ExtensionManager::unregisterAll() {
    std::vector<std::shared_ptr<Extension>> released;
    {
        std::lock_guard<std::mutex> lock(registryMutex);
        // Swapping empties the registry under the lock; the old entries are released when released
        // leaves scope, after unlocking.
        released.swap(extensions);
    }
}

std::vector<std::shared_ptr<Extension>> ExtensionManager::getExtensions() const {
    std::lock_guard<std::mutex> lock(registryMutex);
    return extensions;
}

std::size_t ExtensionManager::getExtensionCount() const {
    std::lock_guard<std::mutex> lock(registryMutex);
    return extensions.size();
}

std::shared_ptr<Extension> ExtensionManager::findExtension(const std::string& name) const {
    // Iterates a snapshot, so getName runs without the registry lock held.
    for (const auto& extension : getExtensions()) {
        if (extension->getName() == name) return extension;
    }
    return nullptr;
}

}  // namespace sonoloom
