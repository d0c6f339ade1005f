#include <sonoloom/denoise/Denoiser.h>

#include "DenoiserEngine.h"
#include "plugin/LoadedLibrary.h"

namespace sonoloom::denoise {

// The engine does the work; this class keeps its layout out of the public header.
class Denoiser::Impl : public DenoiserEngine {
public:
    using DenoiserEngine::DenoiserEngine;
};

Denoiser::Denoiser(const Settings& settings) : impl(std::make_unique<Impl>(settings)) {}
Denoiser::~Denoiser() = default;
Denoiser::Denoiser(Denoiser&&) noexcept = default;
Denoiser& Denoiser::operator=(Denoiser&&) noexcept = default;

std::size_t Denoiser::process(const float* input, std::size_t frames, std::vector<float>& output) {
    return impl->process(input, frames, output);
}

std::size_t Denoiser::finish(std::vector<float>& output) {
    return impl->finish(output);
}

std::size_t Denoiser::maxOutputFrames(std::size_t frames) const {
    return impl->maxOutputFrames(frames);
}

std::size_t Denoiser::latencyFrames() const {
    return impl->latencyFrames();
}

std::size_t Denoiser::gateDelayFrames() const {
    return impl->gateDelayFrames();
}

const std::string& Denoiser::voiceActivityError() const {
    return impl->voiceActivityError();
}

const std::vector<std::vector<float>>& Denoiser::voiceActivity() const {
    return impl->voiceActivity();
}

std::optional<float> Denoiser::lastVoiceActivity() const {
    return impl->lastVoiceActivity();
}

std::size_t Denoiser::firstBlock() const {
    return impl->firstBlock();
}

const std::vector<BlockFigures>& Denoiser::blocks() const {
    return impl->blocks();
}

Quality Denoiser::quality() const {
    return impl->quality();
}

const Settings& Denoiser::settings() const {
    return impl->settings();
}

const std::string& Denoiser::pluginPath() const {
    return impl->pluginPath();
}

const char* version() {
    return SONOLOOM_DENOISE_VERSION;
}

std::string rnnoiseLibrary() {
    return LoadedLibrary::find("librnnoise.so");
}

}  // namespace sonoloom::denoise
