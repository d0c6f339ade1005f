#pragma once

#include <sonoloom/denoisefile/Export.h>

#include <sonoloom/audiofile/FileError.h>
#include <sonoloom/denoise/DenoiseError.h>

namespace sonoloom::denoisefile {

/// The denoising library's errors as a file's job reports them: a plug-in that cannot be loaded
/// has its own exit status, anything else is a failure; the message stays the library's.
class SONOLOOM_DENOISEFILE_API DenoiseFailure {
public:
    /// [any thread]
    static sonoloom::audiofile::FileError toFileError(const sonoloom::denoise::DenoiseError& error);
};

}  // namespace sonoloom::denoisefile
