#pragma once

#include <sonoloom/denoise/Settings.h>

#include <pybind11/pybind11.h>

#include <string>

namespace sonoloom::python {

// sonoloom.denoise_file's compiled half: one file through the library's FileDenoiser, as the
// command line denoises each input, with the GIL released while it works.
class FileDenoising {
public:
    // What one call names.
    struct Request {
        std::string input;       // a path, "-" or a pipe's /dev/fd/N
        std::string output;      // likewise
        std::string inputName;   // as the record names them: the path, or "-" for a stream
        std::string outputName;  // likewise
        std::string container;  // an extension ("flac") the output is written as; empty: its name's
        bool overwrite = false;
    };

    // Returns the manifest line's fields as a dict. Raises ValueError (bad settings or container),
    // FileNotFoundError (no input), FileExistsError (the output exists and overwrite is off),
    // OSError for anything else the command line fails on, with its exit status as exit_status;
    // KeyboardInterrupt (or what a signal handler raised) when a signal came: nothing is left of a
    // file's output. [GIL held]
    static pybind11::dict run(const Request& request, denoise::Settings settings);
};

}  // namespace sonoloom::python
