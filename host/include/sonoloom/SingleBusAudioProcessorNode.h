#pragma once

#include <sonoloom/AudioBus.h>
#include <sonoloom/AudioBusFormat.h>
#include <sonoloom/AudioNode.h>
#include <sonoloom/Export.h>

#include <optional>

namespace sonoloom {

// A node with one input and one output bus. The host side negotiates formats and guards the block
// path, so subclasses only see a single pair of buses in a format they accepted.
//
// Threads: the format calls run on the control thread and never concurrently with process, which
// runs on the audio thread. The block path (both process functions) is real-time safe: it neither
// allocates, locks, logs nor throws, and so must every subclass's process be; hence noexcept.
class SONOLOOM_API SingleBusAudioProcessorNode : public AudioNode {
public:
    // [control thread]
    SingleBusAudioProcessorNode();

    // [control thread] Accepts exactly one input and one output format, which go to setBusFormat.
    // On success the pair is remembered for process; any refusal forgets a previously accepted
    // pair. May allocate and log.
    virtual bool setBusFormats(AudioBusFormatList& inputFormats, AudioBusFormatList& outputFormats);
    // [audio thread] Calls process(AudioBus&, AudioBus&) only with one input and one output bus
    // whose buffers have the accepted format; otherwise returns false without calling it.
    // Real-time safe.
    virtual bool process(AudioBusList& inputs, AudioBusList& outputs) noexcept;

    // [control thread] Decides on the offered input and output format.
    virtual bool setBusFormat(AudioBusFormat& inputFormat, AudioBusFormat& outputFormat) = 0;
    // [audio thread] Processes one block. Real-time safe.
    virtual bool process(AudioBus& input, AudioBus& output) noexcept = 0;

    // [control thread] or the audio thread while it processes. Real-time safe.
    bool hasAcceptedFormats() const noexcept;
    // Precondition: hasAcceptedFormats(). Same threads as hasAcceptedFormats.
    const AudioBusFormat& getAcceptedInputFormat() const noexcept;
    const AudioBusFormat& getAcceptedOutputFormat() const noexcept;

private:
    std::optional<AudioBusFormat> acceptedInput;
    std::optional<AudioBusFormat> acceptedOutput;
};

}  // namespace sonoloom
