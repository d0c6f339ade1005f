#pragma once

#include <vector>

namespace sonoloom::tools::denoise {

// Planar audio: one vector of samples per channel, all of the same length.
using ChannelBuffers = std::vector<std::vector<float>>;

}  // namespace sonoloom::tools::denoise
