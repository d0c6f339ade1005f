/*
 * Writes report files whole through AtomicFile and derives, from an input path and its position in
 * the run, the stem that names that file's pictures and excerpts.
 */
#include "report/ReportFile.h"

#include <sonoloom/audiofile/AtomicFile.h>

#include <cstdio>

namespace sonoloom::tools::denoise {

using audiofile::AtomicFile;

void ReportFile::write(const std::string& path, const std::string& bytes) {
    // The run's output check already decided, with -y and -n, whether the report may be replaced.
    AtomicFile file(path, AtomicFile::Existing::Replace);
    file.write(bytes.data(), bytes.size());
    // Nothing is committed when the write throws.
    file.commit();
}

std::string ReportFile::stemFor(const std::string& inputPath, std::size_t index) {
    // Standard input has no name, so it gets the stem "stdin".
    std::string base = inputPath == "-" ? "stdin" : inputPath;
    const std::size_t slash = base.find_last_of('/');
    if (slash != std::string::npos) {
        base = base.substr(slash + 1);
    }
    const std::size_t dot = base.find_last_of('.');
    // dot > 0 keeps a name that starts with its only dot, such as ".wav", whole instead of
    // emptying it.
    if (dot != std::string::npos && dot > 0) {
        base = base.substr(0, dot);
    }
    for (char& c : base) {
        const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
        if (!safe) {
            c = '_';
        }
    }
    char number[24];
    // Three digits with zeros: index 0 gives "001-", and from index 999 on the number just grows
    // longer.
    std::snprintf(number, sizeof(number), "%03zu-", index + 1);
    return number + base;
}

}  // namespace sonoloom::tools::denoise
