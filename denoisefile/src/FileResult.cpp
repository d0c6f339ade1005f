/*
 * Names a path for messages, with "-" shown as the standard stream on that side.
 */
#include <sonoloom/denoisefile/FileResult.h>

namespace sonoloom::denoisefile {

std::string FileResult::displayName(const std::string& path, bool isOutput) {
    if (path == "-") {
        return isOutput ? "standard output" : "standard input";
    }
    return path;
}

}  // namespace sonoloom::denoisefile
