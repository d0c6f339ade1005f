#include "FileDenoising.h"

#include "ErrorTranslation.h"
#include "FileArguments.h"
#include "SignalCheck.h"

#include <sonoloom/audiofile/FileError.h>
#include <sonoloom/denoise/Denoiser.h>
#include <sonoloom/denoisefile/FileDenoiser.h>
#include <sonoloom/denoisefile/FileObserver.h>
#include <sonoloom/denoisefile/ManifestRecord.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace py = pybind11;

namespace sonoloom::python {

using audiofile::ExitCode;
using denoisefile::FileDenoiser;
using denoisefile::FileResult;
using denoisefile::ManifestRecord;
using denoisefile::RecordField;

namespace {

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
    fileSettings.container = FileArguments::containerNamed(request.container);
    {
        // Bad settings are refused before any file is touched (DenoiseError: ValueError).
        const py::gil_scoped_release released;
        const denoise::Denoiser check(settings);
    }
    if (request.output == request.outputName) {
        FileArguments::refuseExisting(request.output, request.overwrite);
    }
    SignalCheck signals;
    fileSettings.denoise = settings;
    fileSettings.overwrite = request.overwrite;
    fileSettings.interrupted = &signals.stop;
    FileResult result;
    {
        const py::gil_scoped_release released;
        FileDenoiser job(request.input, request.output, fileSettings, &signals);
        result = job.run();
    }
    signals.raiseIfSignalled();
    if (result.code != ExitCode::Success) {
        raiseFileError(result.code, result.error);
    }
    result.input = request.inputName;
    result.output = request.outputName;
    return recordOf(result, relativePathOf(request.inputName));
}

}  // namespace sonoloom::python
