/*
 * Opens the voice-activity module once and looks up its single entry point. On failure it keeps
 * the loader's message and leaves readVad null, which every read then treats as giving no value.
 */
#include "plugin/VadReader.h"

#include <sonoloom/Node.h>

#include <dlfcn.h>

namespace sonoloom::denoise {

VadReader::VadReader(const std::string& modulePath) {
    void* handle = ::dlopen(modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* reason = ::dlerror();
        error = reason ? reason : "cannot load " + modulePath;
        return;
    }
    readVad =
        reinterpret_cast<SonoloomDenoiseReadVad>(::dlsym(handle, SONOLOOM_DENOISE_READ_VAD_SYMBOL));
    if (readVad == nullptr) {
        error = modulePath + ": no " SONOLOOM_DENOISE_READ_VAD_SYMBOL;
    }
}

std::optional<float> VadReader::read(Node& node) const {
    float probability = 0.0f;
    // A false from the bridge, given for a node that is not a NoiseFilterNode, also yields
    // nullopt.
    if (readVad != nullptr && readVad(&node, &probability)) {
        return probability;
    }
    return std::nullopt;
}

}  // namespace sonoloom::denoise
