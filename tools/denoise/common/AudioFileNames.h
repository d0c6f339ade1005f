#pragma once

// The file libraries are the tool's floor below (Sonoloom::AudioFile, Sonoloom::DenoiseFile): the
// tool calls their classes by their own names, as it did when they were folders of the tool.
namespace sonoloom::audiofile {}
namespace sonoloom::denoisefile {}

namespace sonoloom::tools::denoise {
using namespace sonoloom::audiofile;
using namespace sonoloom::denoisefile;
}  // namespace sonoloom::tools::denoise
