/*
 * Adapts AudioNode to nodes with one input bus and one output bus. setBusFormats accepts one
 * format pair, hands it to the subclass's setBusFormat, and records it. process then checks each
 * bus against the recorded pair before calling the single-bus process.
 */
#include <sonoloom/Logger.h>
#include <sonoloom/SingleBusAudioProcessorNode.h>

namespace sonoloom {

namespace {

bool hasFormat(const AudioBus& bus, const AudioBusFormat& format) noexcept {
    const AudioBuffer<float>* buffer = bus.buffer;
    return buffer != nullptr && buffer->getNumberOfChannels() == format.numberOfChannels &&
           buffer->getNumberOfFrames() == format.numberOfFrames &&
           buffer->getSampleRate() == format.sampleRate;
}

}  // namespace

SingleBusAudioProcessorNode::SingleBusAudioProcessorNode() : AudioNode(1, 1) {}

bool SingleBusAudioProcessorNode::setBusFormats(AudioBusFormatList& inputFormats,
                                                AudioBusFormatList& outputFormats) {
    // Accepted formats are cleared first, so a rejected call leaves the node with none. process
    // then refuses every buffer until a later call succeeds.
    acceptedInput.reset();
    acceptedOutput.reset();
    if (inputFormats.size() != 1 || outputFormats.size() != 1) {
        Logger::error(
            "[SingleBusAudioProcessorNode] Expected one input and one output format, got " +
            std::to_string(inputFormats.size()) + " and " + std::to_string(outputFormats.size()));
        return false;
    }
    if (!setBusFormat(inputFormats.front(), outputFormats.front())) return false;
    acceptedInput = inputFormats.front();
    acceptedOutput = outputFormats.front();
    return true;
}

bool SingleBusAudioProcessorNode::process(AudioBusList& inputs, AudioBusList& outputs) noexcept {
    // Guard the subclass: it may rely on getting exactly the format it accepted.
    if (!acceptedInput || inputs.size() != 1 || outputs.size() != 1 ||
        !hasFormat(inputs.front(), *acceptedInput) ||
        !hasFormat(outputs.front(), *acceptedOutput)) {
        return false;
    }
    return process(inputs.front(), outputs.front());
}

bool SingleBusAudioProcessorNode::hasAcceptedFormats() const noexcept {
    return acceptedInput.has_value();
}

// Precondition: hasAcceptedFormats() is true, since this dereferences the optional without
// checking.
const AudioBusFormat& SingleBusAudioProcessorNode::getAcceptedInputFormat() const noexcept {
    return *acceptedInput;
}

const AudioBusFormat& SingleBusAudioProcessorNode::getAcceptedOutputFormat() const noexcept {
    return *acceptedOutput;
}

}  // namespace sonoloom
