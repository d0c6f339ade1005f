#pragma once

#include <sonoloom/denoise/Export.h>

#include <stdexcept>
#include <string>

namespace sonoloom::denoise {

/// What went wrong, so that a caller can react without reading the message.
enum class ErrorCode : int {
    InvalidSampleRate,         ///< 0, or outside what the resampler takes
    InvalidChannelCount,       ///< 0, or more than Settings::kMaxChannels
    InvalidAttenuationLimit,   ///< negative, NaN, or above Settings::kMaxAttenuationLimitDb
    InvalidGate,               ///< threshold outside 0..1, or a negative hold or look-back
    InvalidThreads,            ///< 0
    PluginNotFound,            ///< the plug-in cannot be found, loaded, or makes no noise filter
    VoiceActivityUnavailable,  ///< a gate or `auto` limit needs the plug-in's voice activity
    PluginFault,               ///< a node refused its format or a block
    MovedFrom,                 ///< a call on a Denoiser whose state was moved to another
    StreamFinished,            ///< Denoiser::process() after finish()
    InvalidFrameRange,         ///< frames asked of a RateConverter past the end of its input
    TemporaryFile,             ///< a recording heard whole cannot be kept in $TMPDIR
};

/// Thrown by Denoiser and RateConverter: the message names the setting or the file ("sample rate
/// 0 Hz: ...").
class SONOLOOM_DENOISE_API DenoiseError : public std::runtime_error {
public:
    /// An error of the kind `code`, with its message.
    DenoiseError(ErrorCode code, const std::string& message);
    ~DenoiseError() override;

    /// Which setting or failure it is.
    ErrorCode code() const noexcept { return errorCode; }

private:
    ErrorCode errorCode;
};

}  // namespace sonoloom::denoise
