#include "plugin/PluginLoader.h"

#include <sonoloom/denoise/DenoiseError.h>

#include <sonoloom/ExtensionManager.h>
#include <sonoloom/SLAny.h>

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace sonoloom::denoise {

namespace {

// The loaded object that holds the code of a polymorphic object: the one its virtual table is in.
// The table's address is the object's first word (Itanium C++ ABI).
const link_map* objectHolding(const Extension& extension) {
    const void* virtualTable = nullptr;
    std::memcpy(&virtualTable, static_cast<const void*>(&extension), sizeof(virtualTable));
    Dl_info symbol{};
    link_map* object = nullptr;
    if (::dladdr1(virtualTable, &symbol, reinterpret_cast<void**>(&object), RTLD_DL_LINKMAP) == 0) {
        return nullptr;
    }
    return object;
}

using Extensions = std::vector<std::shared_ptr<Extension>>;

bool isRNNoise(const std::shared_ptr<Extension>& extension) {
    return extension->getName() == PluginLoader::kExtensionName;
}

// Registered by the library's initialiser during this load. (A copy of the plug-in loaded after
// the original gets the original's virtual tables, so only this tells its own extension.)
std::shared_ptr<Extension> registeredSince(const Extensions& before, const Extensions& now) {
    for (const std::shared_ptr<Extension>& candidate : now) {
        if (isRNNoise(candidate) &&
            std::find(before.begin(), before.end(), candidate) == before.end()) {
            return candidate;
        }
    }
    return nullptr;
}

// Registered by an earlier load of the library behind `handle`: its code is in there.
std::shared_ptr<Extension> heldBy(void* handle, const Extensions& now) {
    link_map* library = nullptr;
    if (::dlinfo(handle, RTLD_DI_LINKMAP, &library) != 0) {
        return nullptr;
    }
    for (const std::shared_ptr<Extension>& candidate : now) {
        if (isRNNoise(candidate) && objectHolding(*candidate) == library) {
            return candidate;
        }
    }
    return nullptr;
}

}  // namespace

std::string PluginLoader::executableDirectory() {
    std::vector<char> buffer(4096);
    const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (length <= 0) {
        return ".";
    }
    std::string path(buffer.data(), static_cast<std::size_t>(length));
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

PluginLoader::PluginLoader(const std::string& path)
    // dlopen searches the library path for a bare name; a user naming a file means that file.
    : libraryPath(path.find('/') == std::string::npos ? "./" + path : path) {
    const Extensions before = ExtensionManager::getInstance().getExtensions();
    // Never closed: the registry keeps the extension, whose code lives in the library.
    void* handle = openLibrary(libraryPath);
    extension = extensionFrom(handle, before);
    if (!extension) {
        throw DenoiseError(ErrorCode::PluginNotFound,
                           libraryPath + ": loaded, but no \"" + kExtensionName +
                               "\" extension was registered (not the RNNoise plug-in?)");
    }
    factory = extension->getNodeFactory();
    if (!factory) {
        throw DenoiseError(ErrorCode::PluginNotFound, libraryPath + ": the \"" + kExtensionName +
                                                          "\" extension has no node factory");
    }
}

void* PluginLoader::openLibrary(const std::string& libraryPath) {
    struct stat status {};
    if (::stat(libraryPath.c_str(), &status) != 0) {
        throw DenoiseError(
            ErrorCode::PluginNotFound,
            libraryPath + ": plug-in library not found (" + std::strerror(errno) + ")");
    }
    // RTLD_GLOBAL: the voice-activity bridge, loaded next, resolves the node class against it.
    void* handle = ::dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (handle == nullptr) {
        const char* reason = ::dlerror();
        throw DenoiseError(ErrorCode::PluginNotFound, libraryPath + ": cannot load the plug-in: " +
                                                          (reason ? reason : "unknown error"));
    }
    return handle;
}

std::shared_ptr<Extension> PluginLoader::extensionFrom(void* handle, const Extensions& before) {
    const Extensions now = ExtensionManager::getInstance().getExtensions();
    std::shared_ptr<Extension> found = registeredSince(before, now);
    return found ? found : heldBy(handle, now);
}

std::unique_ptr<SingleBusAudioProcessorNode> PluginLoader::createNode() const {
    std::unique_ptr<Node> node(factory->createNode(kNodeType, SLAnyMap()));
    if (!node) {
        throw DenoiseError(ErrorCode::PluginNotFound,
                           libraryPath + ": the factory does not make \"" + kNodeType + "\" nodes");
    }
    auto* processor = dynamic_cast<SingleBusAudioProcessorNode*>(node.get());
    if (processor == nullptr) {
        throw DenoiseError(ErrorCode::PluginFault, libraryPath + ": \"" + kNodeType +
                                                       "\" is not a single-bus audio processor");
    }
    node.release();
    return std::unique_ptr<SingleBusAudioProcessorNode>(processor);
}

}  // namespace sonoloom::denoise
