#pragma once

#include "pipeline/VoiceActivitySource.h"
#include "plugin/VadBridgeApi.h"

#include <optional>
#include <string>

namespace sonoloom::denoise {

// Reads a noise filter node's voice-activity probability through libSonoloomDenoiseVad.so. Load it
// after the plug-in. When the module or the plug-in's node class is missing, isAvailable() is false
// and every read gives nothing.
class VadReader : public VoiceActivitySource {
public:
    static constexpr const char* kModuleName = "libSonoloomDenoiseVad.so";

    explicit VadReader(const std::string& modulePath);

    bool isAvailable() const { return readVad != nullptr; }
    // Why it is not available.
    const std::string& getError() const { return error; }

    std::optional<float> read(Node& node) const override;

private:
    SonoloomDenoiseReadVad readVad = nullptr;
    std::string error;
};

}  // namespace sonoloom::denoise
