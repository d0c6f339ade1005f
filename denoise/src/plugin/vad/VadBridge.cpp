// Built into libSonoloomDenoiseVad.so, beside the tool. Its references to NoiseFilterNode stay
// undefined at link time and bind to the plug-in that the tool has already loaded.
#include "plugin/VadBridgeApi.h"

#include <NoiseFilterNode.h>

extern "C" __attribute__((visibility("default"))) bool sonoloom_denoise_read_vad(
    sonoloom::Node* node, float* probability) {
    auto* filter = dynamic_cast<sonoloom::extensions::rnnoise::NoiseFilterNode*>(node);
    if (filter == nullptr) {
        return false;
    }
    *probability = filter->getVadProbability();
    return true;
}
