#pragma once

#include <optional>
#include <string>

namespace sonoloom::python {

// What the file functions check of their arguments before any work, as the command line does.
class FileArguments {
public:
    // The container an extension names ("flac", as --container flac); nullopt for "". Raises
    // ValueError for one the command line does not know. [GIL held]
    static std::optional<int> containerNamed(const std::string& extension);
    // Raises FileExistsError when path exists and overwrite is off; "-" is standard output, never
    // refused. [GIL held]
    static void refuseExisting(const std::string& path, bool overwrite);
};

}  // namespace sonoloom::python
