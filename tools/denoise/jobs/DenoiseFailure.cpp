/*
 * Turns a denoise library error into a ToolError that keeps its message; PluginNotFound gets its
 * own exit status and every other code becomes Failure.
 */
#include "jobs/DenoiseFailure.h"

namespace sonoloom::tools::denoise {

ToolError DenoiseFailure::toToolError(const sonoloom::denoise::DenoiseError& error) {
    const ExitCode code = error.code() == sonoloom::denoise::ErrorCode::PluginNotFound
                              ? ExitCode::PluginNotFound
                              : ExitCode::Failure;
    return ToolError(code, error.what());
}

}  // namespace sonoloom::tools::denoise
