#pragma once

#include <optional>

namespace sonoloom::denoise {

// How hard the noise is removed: the attenuation limit and the voice gate (see StrengthStage).
struct StrengthSettings {
    std::optional<double> limitDb;  // -a DB; nothing: no limit (full strength)
    bool autoLimit = false;         // -a auto: chosen per block by AutoLimitRule
    // With autoLimit: the whole recording is heard first and one limit chosen for all of it.
    bool wholeRecording = false;
    std::optional<double> gateThreshold;  // --gate: 0..1; nothing: no gate
    double gateHoldMs = 200.0;
    double gateLookbackMs = 50.0;
    bool gatePerChannel = false;

    bool changesOutput() const { return limitDb || autoLimit || gateThreshold; }
};

}  // namespace sonoloom::denoise
