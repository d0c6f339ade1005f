// The compiled part of the Python package sonoloom; sonoloom/__init__.py is its public face.
#include "AudioFileAccess.h"
#include "DenoiseArray.h"
#include "DenoiserBinding.h"
#include "ErrorTranslation.h"
#include "FileDenoising.h"

#include <sonoloom/denoise/Denoiser.h>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <memory>
#include <string>

namespace py = pybind11;
using sonoloom::denoise::Settings;
using sonoloom::python::DenoiserBinding;

namespace {

// The RNNoise library file of the plug-in, loading it first if no Denoiser has; empty when it
// cannot be loaded.
std::string rnnoiseLibrary() {
    // A library already loaded is returned at once. Otherwise a Denoiser with default settings is
    // built and dropped only so that the plug-in gets loaded.
    std::string library = sonoloom::denoise::rnnoiseLibrary();
    if (library.empty()) {
        py::gil_scoped_release released;
        try {
            sonoloom::denoise::Denoiser loader{Settings{}};
        } catch (const sonoloom::denoise::DenoiseError&) {
            // A load failure gives the empty string instead of an exception.
            return {};
        }
        library = sonoloom::denoise::rnnoiseLibrary();
    }
    return library;
}

void defineSettings(py::module_& module) {
    // def_readwrite stores values unchecked. Bad ones surface as DenoiseError, through the
    // translator, once the settings reach a Denoiser.
    py::class_<Settings>(module, "Settings")
        .def(py::init<>())
        .def_readwrite("sample_rate", &Settings::sampleRate)
        .def_readwrite("channels", &Settings::channels)
        .def_readwrite("attenuation_limit_db", &Settings::attenuationLimitDb)
        .def_readwrite("auto_attenuation_limit", &Settings::autoAttenuationLimit)
        .def_readwrite("gate", &Settings::gateThreshold)
        .def_readwrite("gate_hold_ms", &Settings::gateHoldMs)
        .def_readwrite("gate_lookback_ms", &Settings::gateLookbackMs)
        .def_readwrite("gate_per_channel", &Settings::gatePerChannel)
        .def_readwrite("keep_latency", &Settings::keepLatency)
        .def_readwrite("threads", &Settings::threads)
        .def_readwrite("plugin", &Settings::pluginPath);
}

// An object made by Denoiser.__new__ alone has no C++ object behind it, only memory for one that
// pybind11 would hand to a method as it is. Its holder was never made, though, and a cast to the
// holder says so: the methods raise instead of reading that memory.
std::shared_ptr<DenoiserBinding> made(py::handle self) {
    try {
        // This casts to the holder rather than to a reference. An instance made without __init__
        // has no holder, so the cast fails and becomes a TypeError.
        return self.cast<std::shared_ptr<DenoiserBinding>>();
    } catch (const py::cast_error&) {
        throw py::type_error("this Denoiser was never initialised: make it with Denoiser(...)");
    }
}

void defineDenoiser(py::module_& module) {
    // The shared_ptr holder is what made() casts to. Every method and property takes a py::handle
    // so that check runs before any member is touched.
    py::class_<DenoiserBinding, std::shared_ptr<DenoiserBinding>>(module, "Denoiser")
        .def(py::init<const Settings&, bool>(), py::arg("settings"), py::arg("channels_first"))
        .def(
            "process",
            [](py::handle self, const py::array& chunk) { return made(self)->process(chunk); },
            py::arg("chunk"))
        .def("flush", [](py::handle self) { return made(self)->flush(); })
        .def_property_readonly("latency", [](py::handle self) { return made(self)->latency(); })
        .def_property_readonly("plugin", [](py::handle self) { return made(self)->pluginPath(); })
        .def_property_readonly("vad", [](py::handle self) { return made(self)->voiceActivity(); });
}

}  // namespace

PYBIND11_MODULE(_core, module) {
    module.doc() = "Compiled part of sonoloom: use the functions and classes of sonoloom itself.";
    // Registered during import, before any binding below can be called, so DenoiseError from the
    // Denoiser constructor or denoise() reaches Python translated.
    sonoloom::python::registerErrorTranslation();
    defineSettings(module);
    defineDenoiser(module);
    module.def("denoise", &sonoloom::python::denoiseArray, py::arg("audio"), py::arg("settings"),
               py::arg("channels_first"), py::arg("return_vad"));
    module.def(
        "denoise_file",
        [](const std::string& input, const std::string& output, const std::string& inputName,
           const std::string& outputName, const std::string& container, bool overwrite,
           const Settings& settings) {
            // Aggregate initialisation follows Request's field order: input, output, inputName,
            // outputName, container, overwrite.
            return sonoloom::python::FileDenoising::run(
                {input, output, inputName, outputName, container, overwrite}, settings);
        },
        py::arg("input"), py::arg("output"), py::arg("input_name"), py::arg("output_name"),
        py::arg("container"), py::arg("overwrite"), py::arg("settings"));
    module.def("read", &sonoloom::python::AudioFileAccess::read, py::arg("path"),
               py::arg("strict"));
    module.def("write", &sonoloom::python::AudioFileAccess::write, py::arg("path"),
               py::arg("audio"), py::arg("sample_rate"), py::arg("overwrite"),
               py::arg("container"));
    module.def("version", [] { return std::string(sonoloom::denoise::version()); });
    // Exported as a plain attribute so Python reads the same channel limit the library uses.
    module.attr("MAX_CHANNELS") = Settings::kMaxChannels;
    // Nothing is cached: each call asks the library again and loads the plug-in only while none is
    // loaded.
    module.def("rnnoise_library", &rnnoiseLibrary);
}
