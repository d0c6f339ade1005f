#pragma once

namespace sonoloom {
class Node;
}

// The one function of libSonoloomDenoiseVad.so. The node keeps RNNoise's voice-activity probability
// but the host interface has no way to read it; the class that does, NoiseFilterNode, lives in the
// plug-in. This small module is compiled against the node's header and resolves the class against
// the loaded plug-in, so the tool itself stays a plain host application that only dlopens it.
//
// Returns false when node is not a NoiseFilterNode; otherwise stores the probability of the block
// it last denoised.
using SonoloomDenoiseReadVad = bool (*)(sonoloom::Node* node, float* probability);

#define SONOLOOM_DENOISE_READ_VAD_SYMBOL "sonoloom_denoise_read_vad"
