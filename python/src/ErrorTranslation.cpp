#include "ErrorTranslation.h"

#include <sonoloom/denoise/DenoiseError.h>

#include <pybind11/pybind11.h>

#include <exception>

namespace sonoloom::python {
namespace {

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
    return PyExc_RuntimeError;
}

}  // namespace

void registerErrorTranslation() {
    pybind11::register_exception_translator([](std::exception_ptr error) {
        try {
            if (error) {
                std::rethrow_exception(error);
            }
        } catch (const denoise::DenoiseError& denoiseError) {
            PyErr_SetString(exceptionTypeOf(denoiseError.code()), denoiseError.what());
        }
    });
}

}  // namespace sonoloom::python
