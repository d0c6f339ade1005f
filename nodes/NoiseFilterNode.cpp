/*
 * Wraps one RNNoise state as an audio node with a single bus. The constructor creates the state
 * and registers the "enabled" property as a getter and setter over an atomic flag. setBusFormat
 * accepts only matching mono 480-frame 48 kHz formats. process then copies input to output and,
 * while enabled, denoises output channel 0 in place and stores the voice-activity probability.
 * process relies on buffers of exactly one RNNoise frame, so it assumes setBusFormat has accepted
 * the format.
 */
#include "NoiseFilterNode.h"

#include "SampleTruncation.h"

#include <sonoloom/AudioBuffer.h>
#include <sonoloom/AudioConversion.h>
#include <sonoloom/Logger.h>
#include <sonoloom/Result.h>

#include <rnnoise.h>

#include <cstdint>
#include <new>

namespace sonoloom::extensions::rnnoise {

void NoiseFilterNode::RNNoiseStateDeleter::operator()(DenoiseState* state) const noexcept {
    rnnoise_destroy(state);
}

NoiseFilterNode::NoiseFilterNode()
    : isEnabled(true), vadProbability(0.0f), rnnoiseState(rnnoise_create(nullptr)) {
    if (!rnnoiseState) {
        throw std::bad_alloc();
    }

    const std::string name = "enabled";
    const NodeTypeInfo typeInfo = getNodeTypeInfo();
    // The property's descriptor is read from getNodeTypeInfo, so the registered property matches
    // the published type description.
    const SLAnyMap descriptor = typeInfo.getProperty(name);
    // Both lambdas capture this, so they are valid only while the node lives.
    const SLAny getter(SLAnyGetter([this]() -> Result<SLAny> { return SLAny(isEnabled.load()); }));
    const SLAny setter(SLAnySetter([this](const SLAny& value) -> Result<void> {
        // A value that is not a boolean throws here, before anything is stored.
        isEnabled.store(SLAny::convert<bool>(value));
        return Result<void>();
    }));
    registerProperty(name, descriptor, getter, setter);
}

NoiseFilterNode::~NoiseFilterNode() = default;

bool NoiseFilterNode::setBusFormat(AudioBusFormat& inputFormat, AudioBusFormat& outputFormat) {
    // Each reason ends in "Input: ", so the logged line names both formats. The first failed check
    // is the only one logged.
    const auto refuse = [&](const std::string& reason) {
        Logger::error(reason + inputFormat.toString() + ", Output: " + outputFormat.toString());
        return false;
    };

    if (!AudioBusFormat::matchBusFormats(inputFormat, outputFormat)) {
        return refuse("[NoiseFilterNode] Input and output bus formats do not match. Input: ");
    }
    if (inputFormat.numberOfChannels != kChannels) {
        return refuse("[NoiseFilterNode] Input bus format must be mono. Input: ");
    }
    if (inputFormat.numberOfFrames != kBlockFrames) {
        return refuse("[NoiseFilterNode] Input bus format must have " +
                      std::to_string(kBlockFrames) + " frames. Input: ");
    }
    if (inputFormat.sampleRate != kSampleRate) {
        return refuse("[NoiseFilterNode] Input bus format must have " +
                      std::to_string(kSampleRate) + " sample rate. Input: ");
    }
    return true;
}

bool NoiseFilterNode::process(AudioBus& input, AudioBus& output) noexcept {
    // Copying first means a disabled node passes its input through unchanged.
    output.copyFrom(input);
    if (!isEnabled.load()) {
        return true;
    }

    float* const samples = output.buffer->getWritePointer(0);
    // The short samples live on the stack for this block only.
    short shortSamples[kBlockFrames];
    AudioBuffer<short> shortBuffer(kChannels, kBlockFrames, kSampleRate, shortSamples);
    AudioBuffer<float> floatBuffer(kChannels, kBlockFrames, kSampleRate, samples);

    // RNNoise works on whole numbers in the 16-bit range, not on normalised floats.
    floatToShortInt(floatBuffer, shortBuffer);
    for (std::uint32_t i = 0; i < shortBuffer.getNumberOfFrames(); ++i) {
        floatBuffer.setSample(0, i, static_cast<float>(shortBuffer.getSample(0, i)));
    }

    // RNNoise denoises the buffer in place and returns this block's voice-activity probability.
    vadProbability.store(rnnoise_process_frame(rnnoiseState.get(), samples, samples));

    // Saturating truncation keeps an overshoot from wrapping. shortIntToFloat then restores the
    // normalised range in the output.
    for (std::uint32_t i = 0; i < shortBuffer.getNumberOfFrames(); ++i) {
        shortBuffer.setSample(0, i, truncateToShortSample(floatBuffer.getSample(0, i)));
    }
    shortIntToFloat(shortBuffer, floatBuffer);
    return true;
}

bool NoiseFilterNode::getIsEnabled() const noexcept {
    return isEnabled.load();
}

void NoiseFilterNode::setIsEnabled(bool enabled) noexcept {
    isEnabled.store(enabled);
}

float NoiseFilterNode::getVadProbability() const noexcept {
    return vadProbability.load();
}

}  // namespace sonoloom::extensions::rnnoise
