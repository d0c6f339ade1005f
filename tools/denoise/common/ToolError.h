#pragma once

#include <sonoloom/audiofile/FileError.h>

namespace sonoloom::tools::denoise {

// The tool's errors are the file library's, with the tool's exit statuses (ExitCode): what a
// file's reading or writing throws ends a job as any other failure of the tool.
using ToolError = audiofile::FileError;

// The name every message starts with.
inline constexpr const char* kProgramName = "sonoloom-denoise";

}  // namespace sonoloom::tools::denoise
