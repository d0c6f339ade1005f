#pragma once

#include <optional>

namespace sonoloom {
class Node;
}

namespace sonoloom::denoise {

// Where the chain reads a node's voice activity from. The plug-in side implements it (VadReader),
// so the signal path needs nothing of how the plug-in is loaded.
class VoiceActivitySource {
public:
    virtual ~VoiceActivitySource() = default;

    // The probability of the node's last block; nothing when it cannot be read. Called on the
    // audio path: it allocates nothing.
    virtual std::optional<float> read(Node& node) const = 0;

protected:
    VoiceActivitySource() = default;
    VoiceActivitySource(const VoiceActivitySource&) = default;
    VoiceActivitySource& operator=(const VoiceActivitySource&) = default;
};

}  // namespace sonoloom::denoise
