#pragma once

#include <sonoloom/Extension.h>
#include <sonoloom/NodeFactory.h>
#include <sonoloom/SingleBusAudioProcessorNode.h>

#include <memory>
#include <string>
#include <vector>

namespace sonoloom::denoise {

// Loads the plug-in as an application would: the dynamic loader runs its initialiser, which
// registers the "RNNoise" extension with the host registry; nodes come from that extension's
// factory, which must come from that very library. The library stays loaded until the process ends,
// since the registry and every node point into it.
class PluginLoader {
public:
    static constexpr const char* kLibraryName = "libSonoloomRNNoise.so";
    static constexpr const char* kExtensionName = "RNNoise";
    static constexpr const char* kNodeType = "RNNoise.NoiseFilter";

    // Throws DenoiseError (PluginNotFound) when the library cannot be loaded or registered no
    // "RNNoise" extension with a node factory.
    explicit PluginLoader(const std::string& libraryPath);

    // A new noise filter node, owned by the caller. Throws DenoiseError: PluginNotFound when the
    // factory does not know the type, Failure when the node is not a single-bus processor.
    std::unique_ptr<SingleBusAudioProcessorNode> createNode() const;

    const std::string& getLibraryPath() const { return libraryPath; }

    // Directory of the running executable.
    static std::string executableDirectory();

private:
    using Extensions = std::vector<std::shared_ptr<Extension>>;

    // Loads the library (see the constructor). Throws as the constructor does.
    static void* openLibrary(const std::string& libraryPath);
    // The "RNNoise" extension that the library behind `handle` registered, or nullptr. The
    // registry outlives every load, so one found by name alone may well be another library's.
    // before: the registry before the library was opened.
    static std::shared_ptr<Extension> extensionFrom(void* handle, const Extensions& before);

    std::string libraryPath;
    std::shared_ptr<Extension> extension;
    std::shared_ptr<NodeFactory> factory;
};

}  // namespace sonoloom::denoise
