/*
 * Maps the library's two kinds of error onto Python exception types. File errors are raised
 * directly, with exit_status set on the instance. DenoiseError is converted by a translator that
 * pybind11 consults for C++ exceptions escaping a binding. File codes not listed become OSError.
 * Denoiser codes for failures at run time become RuntimeError.
 */
#include "ErrorTranslation.h"

#include <sonoloom/denoise/DenoiseError.h>

#include <pybind11/pybind11.h>

#include <exception>

namespace sonoloom::python {
namespace {

PyObject* exceptionTypeOf(audiofile::ExitCode code) {
    switch (code) {
        case audiofile::ExitCode::InputMissing:
            return PyExc_FileNotFoundError;
        case audiofile::ExitCode::OutputExists:
            return PyExc_FileExistsError;
        case audiofile::ExitCode::Usage:
            return PyExc_ValueError;
        default:
            return PyExc_OSError;
    }
}

PyObject* exceptionTypeOf(denoise::ErrorCode code) {
    switch (code) {
        case denoise::ErrorCode::InvalidSampleRate:
        case denoise::ErrorCode::InvalidChannelCount:
        case denoise::ErrorCode::InvalidAttenuationLimit:
        case denoise::ErrorCode::InvalidGate:
        case denoise::ErrorCode::InvalidThreads:
        case denoise::ErrorCode::InvalidFrameRange:
            return PyExc_ValueError;
        case denoise::ErrorCode::PluginNotFound:
        case denoise::ErrorCode::TemporaryFile:
            return PyExc_OSError;
        case denoise::ErrorCode::VoiceActivityUnavailable:
        case denoise::ErrorCode::PluginFault:
        case denoise::ErrorCode::MovedFrom:
        case denoise::ErrorCode::StreamFinished:
            break;
    }
    // Cases that break out of the switch, and any value not named in it, end here.
    return PyExc_RuntimeError;
}

}  // namespace

void raiseFileError(audiofile::ExitCode code, const std::string& message) {
    PyObject* type = exceptionTypeOf(code);
    // The instance is built first so that exit_status can be attached before it becomes the
    // pending error. error_already_set then carries that error to Python.
    pybind11::object error = pybind11::reinterpret_borrow<pybind11::object>(type)(message);
    error.attr("exit_status") = static_cast<int>(code);
    PyErr_SetObject(type, error.ptr());
    throw pybind11::error_already_set();
}

void registerErrorTranslation() {
    pybind11::register_exception_translator([](std::exception_ptr error) {
        try {
            // Exceptions of any other type pass through this catch to pybind11's other
            // translators.
            if (error) {
                std::rethrow_exception(error);
            }
        } catch (const denoise::DenoiseError& denoiseError) {
            PyErr_SetString(exceptionTypeOf(denoiseError.code()), denoiseError.what());
        }
    });
}

}  // namespace sonoloom::python
