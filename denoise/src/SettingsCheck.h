#pragma once

#include <sonoloom/denoise/Settings.h>

namespace sonoloom::denoise {

// Refuses settings a Denoiser cannot work with, before anything is loaded.
class SettingsCheck {
public:
    // Throws DenoiseError whose code says which setting is wrong and whose message names it.
    static void check(const Settings& settings);
};

}  // namespace sonoloom::denoise
