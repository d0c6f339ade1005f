#include <sonoloom/audiofile/StaleTemporaryFiles.h>

#include <sonoloom/audiofile/AtomicFile.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace sonoloom::audiofile {

namespace {

// The process id in ".sonoloom-HOST-PID-N.tmp" of this host, or 0.
pid_t ownerOf(const std::string& name, const std::string& hostPrefix) {
    if (name.compare(0, hostPrefix.size(), hostPrefix) != 0 || name.size() < 4 ||
        name.compare(name.size() - 4, 4, ".tmp") != 0) {
        return 0;
    }
    char* end = nullptr;
    const long process = std::strtol(name.c_str() + hostPrefix.size(), &end, 10);
    return end != nullptr && *end == '-' && process > 0 ? static_cast<pid_t>(process) : 0;
}

// Removes path if no one holds its writer's lock. A dead process id alone proves nothing: the
// writer may run in another PID namespace (a container, a cluster job) sharing the directory.
bool removeIfUnlocked(const std::string& path) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        return false;
    }
    struct flock lock {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    struct stat opened {};
    struct stat named {};
    // Still the file that was opened: another remover may have replaced the name meanwhile.
    const bool stale = ::fcntl(descriptor, F_OFD_SETLK, &lock) == 0 &&
                       ::fstat(descriptor, &opened) == 0 && S_ISREG(opened.st_mode) &&
                       ::lstat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
                       opened.st_ino == named.st_ino;
    // Unlinked while locked: a writer that locks it next finds its name gone and starts afresh.
    const bool removed = stale && ::unlink(path.c_str()) == 0;
    ::close(descriptor);
    return removed;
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
        if (owner != 0 && ::kill(owner, 0) != 0 && errno == ESRCH) {
            const std::string path = (directory == "/" ? "" : directory) + "/" + entry->d_name;
            removed += removeIfUnlocked(path) ? 1 : 0;
        }
    }
    ::closedir(entries);
    return removed;
}

}  // namespace sonoloom::audiofile
