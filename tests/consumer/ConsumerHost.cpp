// A host that knows the plug-in only by its file: it loads it at run time, makes a noise filter
// node and denoises white noise in 10 ms blocks. Prints the files it ended up using, so that the
// caller can tell an installed tree from the build tree.

#include <sonoloom/Sonoloom.h>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kRate = 48000;
constexpr std::uint32_t kFrames = 480;
constexpr int kBlocks = 100;
// RNNoise needs a few blocks to settle on the noise floor; the energy compares the rest.
constexpr int kSettlingBlocks = 20;

int fail(const std::string& message) {
    std::fprintf(stderr, "consumer-host: %s\n", message.c_str());
    return 1;
}

std::string fileHolding(const void* address) {
    Dl_info info{};
    return ::dladdr(address, &info) != 0 && info.dli_fname != nullptr ? info.dli_fname : "?";
}

}  // namespace

int main(int argc, char** argv) {
    const std::string pluginFile = argc > 1 ? argv[1] : CONSUMER_PLUGIN_FILE;
    const std::string pluginDirectory = CONSUMER_PLUGIN_DIRECTORY;
    if (!pluginDirectory.empty() && pluginFile != pluginDirectory + "/libSonoloomRNNoise.so") {
        return fail("SonoloomSDK_PLUGIN_DIR (" + pluginDirectory +
                    ") does not hold Sonoloom::RNNoise (" + pluginFile + ")");
    }

    void* plugin = ::dlopen(pluginFile.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (plugin == nullptr) {
        return fail(::dlerror());
    }
    auto& registry = sonoloom::ExtensionManager::getInstance();
    std::shared_ptr<sonoloom::Extension> extension = registry.findExtension("RNNoise");
    if (!extension) {
        return fail(pluginFile + " registered no RNNoise extension");
    }
    std::shared_ptr<sonoloom::NodeFactory> factory = extension->getNodeFactory();
    std::unique_ptr<sonoloom::Node> node(
        factory ? factory->createNode("RNNoise.NoiseFilter", sonoloom::SLAnyMap()) : nullptr);
    auto* filter = dynamic_cast<sonoloom::SingleBusAudioProcessorNode*>(node.get());
    if (filter == nullptr) {
        return fail("no RNNoise.NoiseFilter single-bus node");
    }
    sonoloom::AudioBusFormatList inputFormats{{kRate, 1, kFrames}};
    sonoloom::AudioBusFormatList outputFormats{{kRate, 1, kFrames}};
    if (!filter->setBusFormats(inputFormats, outputFormats)) {
        return fail("the node refused mono 48000 Hz blocks of 480 frames");
    }

    std::vector<float> input(kFrames);
    std::vector<float> output(kFrames);
    sonoloom::AudioBuffer<float> inputBuffer(1, kFrames, kRate, input.data());
    sonoloom::AudioBuffer<float> outputBuffer(1, kFrames, kRate, output.data());
    sonoloom::AudioBusList inputs{{&inputBuffer}};
    sonoloom::AudioBusList outputs{{&outputBuffer}};

    // White noise, -16 dBFS RMS, from a fixed linear congruential sequence.
    std::uint32_t state = 12345;
    double inputEnergy = 0.0;
    double outputEnergy = 0.0;
    for (int block = 0; block < kBlocks; ++block) {
        for (float& sample : input) {
            state = state * 1664525u + 1013904223u;
            sample = 0.3f * (static_cast<float>(state >> 8) / 8388608.0f - 1.0f);
        }
        output.assign(kFrames, NAN);
        filter->process(inputs, outputs);
        for (std::uint32_t i = 0; i < kFrames; ++i) {
            if (!std::isfinite(output[i]) || std::fabs(output[i]) > 1.0f) {
                return fail("block " + std::to_string(block) + ", frame " + std::to_string(i) +
                            ": output sample " + std::to_string(output[i]) +
                            " not written or out of range");
            }
            if (block >= kSettlingBlocks) {
                inputEnergy += double(input[i]) * input[i];
                outputEnergy += double(output[i]) * output[i];
            }
        }
    }
    // Speech-free noise is what RNNoise removes: at least 10 dB less energy.
    const double reductionDb = 10.0 * std::log10(inputEnergy / std::max(outputEnergy, 1e-20));
    std::printf("sdk: %s\n",
                fileHolding(reinterpret_cast<const void*>(&sonoloom::ExtensionManager::getInstance))
                    .c_str());
    std::printf("plugin: %s\n", pluginFile.c_str());
    std::printf("noise reduction: %.1f dB over %d blocks of %u frames\n", reductionDb,
                kBlocks - kSettlingBlocks, kFrames);
    if (!(reductionDb >= 10.0)) {
        return fail("the node removed too little of the noise");
    }

    // Nodes and factories live in the plug-in's code: gone before the library may go.
    node.reset();
    factory.reset();
    extension.reset();
    registry.unregisterAll();
    ::dlclose(plugin);
    return 0;
}
