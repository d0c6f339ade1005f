#pragma once

#include <sonoloom/denoise/Export.h>

#include <functional>
#include <string>

namespace sonoloom::denoise {

/// What the host SDK under the library logs (a refused format, an unknown node type), for a program
/// that prints it in its own way. By default the SDK writes every line to standard error.
///
/// Thread contract: any thread, but not while a Denoiser is being made; the sink may be called from
/// any thread that makes or runs a Denoiser, one line per call, with no lock held.
using HostLogSink = std::function<void(const std::string& line)>;

/// From now on warnings and errors go to sink, and the SDK's other lines nowhere; an empty sink
/// restores the SDK's default.
SONOLOOM_DENOISE_API void setHostLogSink(HostLogSink sink);

}  // namespace sonoloom::denoise
