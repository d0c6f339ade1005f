/*
 * Deletes temporary files in one directory whose names mark them as made by a process on this host
 * that no longer exists, and returns how many were removed.
 */
#include "audio_io/StaleTemporaryFiles.h"

#include "audio_io/AtomicFile.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace sonoloom::tools::denoise {

namespace {

// The process id in ".sonoloom-HOST-PID-N.tmp" of this host, or 0.
pid_t ownerOf(const std::string& name, const std::string& hostPrefix) {
    if (name.compare(0, hostPrefix.size(), hostPrefix) != 0 || name.size() < 4 ||
        name.compare(name.size() - 4, 4, ".tmp") != 0) {
        return 0;
    }
    char* end = nullptr;
    // The digits right after the host prefix name the owner and must be followed by '-': prefix +
    // "123-4.tmp" gives 123.
    const long process = std::strtol(name.c_str() + hostPrefix.size(), &end, 10);
    return end != nullptr && *end == '-' && process > 0 ? static_cast<pid_t>(process) : 0;
}

}  // namespace

std::size_t StaleTemporaryFiles::removeIn(const std::string& directory) {
    const std::string hostPrefix = AtomicFile::temporaryHostPrefix();
    DIR* entries = ::opendir(directory.c_str());
    if (entries == nullptr) {
        return 0;
    }
    std::size_t removed = 0;
    while (const dirent* entry = ::readdir(entries)) {
        const pid_t owner = ownerOf(entry->d_name, hostPrefix);
        // Only ESRCH counts as gone. A process that exists under another user makes kill fail with
        // EPERM, and its file stays.
        if (owner != 0 && ::kill(owner, 0) != 0 && errno == ESRCH) {
            const std::string path = (directory == "/" ? "" : directory) + "/" + entry->d_name;
            removed += ::unlink(path.c_str()) == 0 ? 1 : 0;
        }
    }
    ::closedir(entries);
    return removed;
}

}  // namespace sonoloom::tools::denoise
