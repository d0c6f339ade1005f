#pragma once

#include <sonoloom/audiofile/FileError.h>

#include <string>

namespace sonoloom::python {

// DenoiseError as Python exceptions with the library's message: ValueError for a bad setting,
// OSError for a plug-in that cannot be loaded, RuntimeError for one that fails at work.
void registerErrorTranslation();

// A file's failure as the command line reports it, raised as a Python exception with its message
// and the command line's exit status as exit_status: FileNotFoundError for a missing input,
// FileExistsError for an existing output, ValueError for a bad option (Usage), OSError for the
// rest. [GIL held]
[[noreturn]] void raiseFileError(audiofile::ExitCode code, const std::string& message);

}  // namespace sonoloom::python
