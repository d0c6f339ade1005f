#pragma once

// The file library is the tool's floor below (Sonoloom::AudioFile): the tool calls its classes by
// their own names, as it did when they were a folder of the tool.
namespace sonoloom::audiofile {}

namespace sonoloom::tools::denoise {
using namespace sonoloom::audiofile;
}  // namespace sonoloom::tools::denoise
