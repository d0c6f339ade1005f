#pragma once

#include <vector>

namespace sonoloom::denoise {

// Planar audio: one vector of samples per channel, all of the same length.
using ChannelBuffers = std::vector<std::vector<float>>;

}  // namespace sonoloom::denoise
