#pragma once

#include "common/ToolError.h"

#include <sonoloom/denoise/DenoiseError.h>

namespace sonoloom::tools::denoise {

// The library's errors as the tool reports them: a plug-in that cannot be loaded has its own exit
// status, anything else is a failure; the message stays the library's.
class DenoiseFailure {
public:
    static ToolError toToolError(const sonoloom::denoise::DenoiseError& error);
};

}  // namespace sonoloom::tools::denoise
