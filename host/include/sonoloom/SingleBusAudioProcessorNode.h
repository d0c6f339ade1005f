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
// Threads: setBusFormats runs on the control thread and never concurrently with process, which
// runs on the audio thread.
class SONOLOOM_API SingleBusAudioProcessorNode : public AudioNode {
public:
    SingleBusAudioProcessorNode();

    // Accepts exactly one input and one output format, which go to setBusFormat. On success the
    // pair is remembered for process; any refusal forgets a previously accepted pair.
    virtual bool setBusFormats(AudioBusFormatList& inputFormats, AudioBusFormatList& outputFormats);
    // Calls process(AudioBus&, AudioBus&) only with one input and one output bus whose buffers
    // have the accepted format; otherwise returns false without calling it. Allocates nothing.
    virtual bool process(AudioBusList& inputs, AudioBusList& outputs);

    // Decides on the offered input and output format.
    virtual bool setBusFormat(AudioBusFormat& inputFormat, AudioBusFormat& outputFormat) = 0;
    // Processes one block.
    virtual bool process(AudioBus& input, AudioBus& output) = 0;

    bool hasAcceptedFormats() const;
    // Precondition: hasAcceptedFormats().
    const AudioBusFormat& getAcceptedInputFormat() const;
    const AudioBusFormat& getAcceptedOutputFormat() const;

private:
    std::optional<AudioBusFormat> acceptedInput;
    std::optional<AudioBusFormat> acceptedOutput;
};

}  // namespace sonoloom
