/*
 * Turns a denoising library error into a FileError: a missing plug-in keeps
 * ExitCode::PluginNotFound, any other code becomes ExitCode::Failure, with the library's message
 * unchanged.
 */
#include <sonoloom/denoisefile/DenoiseFailure.h>

namespace sonoloom::denoisefile {

using sonoloom::audiofile::ExitCode;
using sonoloom::audiofile::FileError;

FileError DenoiseFailure::toFileError(const sonoloom::denoise::DenoiseError& error) {
    const ExitCode code = error.code() == sonoloom::denoise::ErrorCode::PluginNotFound
                              ? ExitCode::PluginNotFound
                              : ExitCode::Failure;
    return FileError(code, error.what());
}

}  // namespace sonoloom::denoisefile
