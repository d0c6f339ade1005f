#include "FileDenoising.h"

#include <sonoloom/audiofile/FileError.h>
#include <sonoloom/audiofile/OutputFormatChooser.h>
#include <sonoloom/denoise/Denoiser.h>
#include <sonoloom/denoisefile/FileDenoiser.h>
#include <sonoloom/denoisefile/FileObserver.h>
#include <sonoloom/denoisefile/ManifestRecord.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace py = pybind11;

namespace sonoloom::python {

using audiofile::ExitCode;
using audiofile::FileError;
using denoisefile::FileDenoiser;
using denoisefile::FileResult;
using denoisefile::ManifestRecord;
using denoisefile::RecordField;

namespace {

// Between chunks, takes the GIL for a moment to run Python's signal handlers: Ctrl-C stops the job
// within a chunk's work. What a handler raised is kept for the caller to raise again. Handlers run
// on the main thread only, so only there is the GIL taken, and at most every few milliseconds:
// each taking may wait for a busy thread's turn to end.
class SignalCheck : public denoisefile::FileObserver {
public:
    explicit SignalCheck(bool mainThread) : mainThread(mainThread) {}

    void read(const float*, std::size_t) override {
        const auto now = std::chrono::steady_clock::now();
        if (!mainThread || now - lastCheck < kInterval) {
            return;
        }
        lastCheck = now;
        const py::gil_scoped_acquire acquired;
        if (PyErr_CheckSignals() != 0) {
            raised.emplace();
            stop.store(true);
        }
    }

    std::atomic<bool> stop{false};
    std::optional<py::error_already_set> raised;

private:
    static constexpr std::chrono::milliseconds kInterval{20};

    const bool mainThread;
    std::chrono::steady_clock::time_point lastCheck{};
};

bool onMainThread() {
    const py::module_ threading = py::module_::import("threading");
    return threading.attr("current_thread")().is(threading.attr("main_thread")());
}

[[noreturn]] void raise(PyObject* type, const std::string& message, ExitCode code) {
    py::object error = py::reinterpret_borrow<py::object>(type)(message);
    error.attr("exit_status") = static_cast<int>(code);
    PyErr_SetObject(type, error.ptr());
    throw py::error_already_set();
}

PyObject* exceptionTypeOf(ExitCode code) {
    switch (code) {
        case ExitCode::InputMissing:
            return PyExc_FileNotFoundError;
        case ExitCode::OutputExists:
            return PyExc_FileExistsError;
        case ExitCode::Usage:
            return PyExc_ValueError;
        default:
            return PyExc_OSError;
    }
}

// A figure as the manifest writes it: with its decimals, so that the dict and the parsed line
// hold the same number.
py::object figureOf(const RecordField& field) {
    if (!std::isfinite(field.figure)) {
        return py::none();
    }
    char text[64];
    std::snprintf(text, sizeof(text), "%.*f", field.decimals, field.figure);
    return py::float_(std::strtod(text, nullptr));
}

py::dict recordOf(const FileResult& result, const std::string& relativePath) {
    py::dict record;
    const ManifestRecord::RunFacts facts = ManifestRecord::factsOf(result.pluginPath);
    for (const RecordField& field :
         ManifestRecord::fields(result, ManifestRecord::Status::Done, relativePath, facts)) {
        switch (field.kind) {
            case RecordField::Kind::Null:
                record[field.key.c_str()] = py::none();
                break;
            case RecordField::Kind::Text:
                // File names need not be UTF-8: bytes that are not come back as os.fsdecode's.
                record[field.key.c_str()] =
                    py::reinterpret_steal<py::object>(PyUnicode_DecodeFSDefaultAndSize(
                        field.text.data(), static_cast<Py_ssize_t>(field.text.size())));
                break;
            case RecordField::Kind::Integer:
                record[field.key.c_str()] = py::int_(field.integer);
                break;
            case RecordField::Kind::Figure:
                record[field.key.c_str()] = figureOf(field);
                break;
        }
    }
    return record;
}

// Where the command line files a single input: "-" for a stream, else its file name.
std::string relativePathOf(const std::string& name) {
    const std::string::size_type slash = name.find_last_of('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

}  // namespace

py::dict FileDenoising::run(const Request& request, denoise::Settings settings) {
    denoisefile::FileSettings fileSettings;
    if (!request.container.empty()) {
        try {
            fileSettings.container =
                audiofile::OutputFormatChooser::containerForName("output." + request.container);
        } catch (const FileError&) {
        }
        if (!fileSettings.container) {
            raise(PyExc_ValueError,
                  "container '" + request.container + "': not one of " +
                      audiofile::OutputFormatChooser::knownExtensions(),
                  ExitCode::Usage);
        }
    }
    {
        // Bad settings are refused before any file is touched (DenoiseError: ValueError).
        const py::gil_scoped_release released;
        const denoise::Denoiser check(settings);
    }
    struct stat status {};
    if (!request.overwrite && request.output == request.outputName && request.output != "-" &&
        ::stat(request.output.c_str(), &status) == 0) {
        raise(PyExc_FileExistsError, request.output + ": output exists; overwrite=True replaces it",
              ExitCode::OutputExists);
    }
    SignalCheck signals(onMainThread());
    fileSettings.denoise = settings;
    fileSettings.overwrite = request.overwrite;
    fileSettings.interrupted = &signals.stop;
    FileResult result;
    {
        const py::gil_scoped_release released;
        FileDenoiser job(request.input, request.output, fileSettings, &signals);
        result = job.run();
    }
    if (signals.raised) {
        signals.raised->restore();
        throw py::error_already_set();
    }
    if (result.code != ExitCode::Success) {
        raise(exceptionTypeOf(result.code), result.error, result.code);
    }
    result.input = request.inputName;
    result.output = request.outputName;
    return recordOf(result, relativePathOf(request.inputName));
}

}  // namespace sonoloom::python
