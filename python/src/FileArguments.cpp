/*
 * Checks arguments for the file functions and raises the command line's errors before any audio is
 * read or written.
 */
#include "FileArguments.h"

#include "ErrorTranslation.h"

#include <sonoloom/audiofile/FileError.h>
#include <sonoloom/audiofile/OutputFormatChooser.h>

#include <sys/stat.h>

namespace sonoloom::python {

using audiofile::ExitCode;
using audiofile::OutputFormatChooser;

std::optional<int> FileArguments::containerNamed(const std::string& extension) {
    if (extension.empty()) {
        return std::nullopt;
    }
    std::optional<int> container;
    try {
        // The extension is tested as a dummy file name, so "flac" is looked up as "output.flac".
        // An unknown name throws FileError, which counts as no container.
        container = OutputFormatChooser::containerForName("output." + extension);
    } catch (const audiofile::FileError&) {
    }
    // Dots and slashes are refused even when the lookup succeeds, so "x.flac" or "a/flac" cannot
    // slip through the dummy name.
    if (!container || extension.find_first_of("./") != std::string::npos) {
        raiseFileError(ExitCode::Usage, "container '" + extension + "': not one of " +
                                            OutputFormatChooser::knownExtensions());
    }
    return container;
}

void FileArguments::refuseExisting(const std::string& path, bool overwrite) {
    struct stat status {};
    // A successful stat means something exists at the path, whether it is a file or not.
    if (!overwrite && path != "-" && ::stat(path.c_str(), &status) == 0) {
        raiseFileError(ExitCode::OutputExists,
                       path + ": output exists; overwrite=True replaces it");
    }
}

}  // namespace sonoloom::python
