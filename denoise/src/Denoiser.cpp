/*
 * Forwards each public Denoiser call to the engine behind the Impl pointer, checking through use()
 * that the pointer is still set, so the engine's layout stays out of the public header. Also
 * answers the library's version and the loaded RNNoise library's name.
 */
#include <sonoloom/denoise/Denoiser.h>

#include "DenoiserEngine.h"
#include "plugin/LoadedLibrary.h"

#include <sonoloom/denoise/DenoiseError.h>

#include <memory>

namespace sonoloom::denoise {

// The engine does the work; this class keeps its layout out of the public header.
class Denoiser::Impl : public DenoiserEngine {
public:
    using DenoiserEngine::DenoiserEngine;
};

namespace {

// A moved-from Denoiser has no engine: every call says so rather than dereferencing null.
template <typename Engine>
Engine& use(const std::unique_ptr<Engine>& engine) {
    if (!engine) {
        throw DenoiseError(ErrorCode::MovedFrom,
                           "this Denoiser was moved from: use the one it was moved to");
    }
    return *engine;
}

}  // namespace

// The engine's constructor checks the settings and loads the plug-in, so a bad setting throws
// before any Denoiser exists.
Denoiser::Denoiser(const Settings& settings) : impl(std::make_unique<Impl>(settings)) {}
Denoiser::~Denoiser() = default;
// The defaulted moves leave the source's unique_ptr null, which use() then reports as MovedFrom on
// any later call.
Denoiser::Denoiser(Denoiser&&) noexcept = default;
Denoiser& Denoiser::operator=(Denoiser&&) noexcept = default;

std::size_t Denoiser::process(const float* input, std::size_t frames, std::vector<float>& output) {
    return use(impl).process(input, frames, output);
}

std::size_t Denoiser::finish(std::vector<float>& output) {
    return use(impl).finish(output);
}

std::size_t Denoiser::finish(std::vector<float>& output, std::size_t maxFrames) {
    return use(impl).finish(output, maxFrames);
}

std::size_t Denoiser::maxOutputFrames(std::size_t frames) const {
    return use(impl).maxOutputFrames(frames);
}

std::size_t Denoiser::latencyFrames() const {
    return use(impl).latencyFrames();
}

std::size_t Denoiser::gateDelayFrames() const {
    return use(impl).gateDelayFrames();
}

const std::string& Denoiser::voiceActivityError() const {
    return use(impl).voiceActivityError();
}

const std::vector<std::vector<float>>& Denoiser::voiceActivity() const {
    return use(impl).voiceActivity();
}

std::optional<float> Denoiser::lastVoiceActivity() const {
    return use(impl).lastVoiceActivity();
}

std::size_t Denoiser::firstBlock() const {
    return use(impl).firstBlock();
}

const std::vector<BlockFigures>& Denoiser::blocks() const {
    return use(impl).blocks();
}

Quality Denoiser::quality() const {
    return use(impl).quality();
}

// Even the getters marked for any thread go through use(), so they also throw on a moved-from
// Denoiser.
const Settings& Denoiser::settings() const {
    return use(impl).settings();
}

const std::string& Denoiser::pluginPath() const {
    return use(impl).pluginPath();
}

const char* version() {
    return SONOLOOM_DENOISE_VERSION;
}

std::string rnnoiseLibrary() {
    // The name is asked of LoadedLibrary by the library's base name, so the resolved, versioned
    // file name is what comes back.
    return LoadedLibrary::find("librnnoise.so");
}

}  // namespace sonoloom::denoise
