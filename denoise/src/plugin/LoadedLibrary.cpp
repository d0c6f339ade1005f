/*
 * Finds a loaded shared object by walking every object the dynamic loader has mapped
 * (dl_iterate_phdr) and testing each file name against a prefix. The callback records the first
 * match's canonical path and returns 1 to stop the walk.
 */
#include "plugin/LoadedLibrary.h"

#include <link.h>

#include <climits>
#include <cstdlib>

namespace sonoloom::denoise {

namespace {

struct LibrarySearch {
    std::string baseName;
    std::string path;
};

int matchLibrary(struct dl_phdr_info* info, std::size_t, void* data) {
    auto* search = static_cast<LibrarySearch*>(data);
    const std::string name = info->dlpi_name != nullptr ? info->dlpi_name : "";
    const std::size_t slash = name.find_last_of('/');
    const std::string fileName = slash == std::string::npos ? name : name.substr(slash + 1);
    // rfind from position 0 only tests whether fileName starts with baseName, so "libx.so" also
    // matches "libx.so.1".
    if (fileName.rfind(search->baseName, 0) != 0) {
        return 0;
    }
    char resolved[PATH_MAX];
    search->path = ::realpath(name.c_str(), resolved) != nullptr ? resolved : name;
    return 1;
}

}  // namespace

std::string LoadedLibrary::find(const std::string& baseName) {
    LibrarySearch search{baseName, {}};
    ::dl_iterate_phdr(matchLibrary, &search);
    return search.path;
}

}  // namespace sonoloom::denoise
