#include "OutputPathKind.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace sonoloom::audiofile {

namespace {

bool exists(const std::string& path, bool followLink) {
    struct stat status {};
    return (followLink ? ::stat(path.c_str(), &status) : ::lstat(path.c_str(), &status)) == 0;
}

// A symlink whose target is missing names the file to create; links to links are followed until
// one that is not a link, a bounded number of times, as the kernel does. A link the kernel
// resolves but whose text names nothing is one of /proc's descriptor links ("/dev/stdout" ->
// "/proc/self/fd/1" -> "pipe:[1234]"): it is kept, and opening it opens what it stands for.
std::string followLinks(const std::string& path) {
    std::string current = path;
    for (int hops = 0; hops < 40; ++hops) {
        char target[PATH_MAX];
        const ssize_t length = ::readlink(current.c_str(), target, sizeof(target) - 1);
        if (length < 0) {
            return current;
        }
        const std::string next(target, static_cast<std::size_t>(length));
        const std::size_t slash = current.find_last_of('/');
        const std::string nextPath = next.front() == '/' || slash == std::string::npos
                                         ? next
                                         : current.substr(0, slash + 1) + next;
        if (!exists(nextPath, false) && exists(current, true)) {
            return current;
        }
        current = nextPath;
    }
    return current;
}

}  // namespace

OutputPathKind::Classified OutputPathKind::classify(const std::string& path) {
    Classified classified;
    classified.path = followLinks(path);
    struct stat status {};
    if (::stat(classified.path.c_str(), &status) != 0) {
        return classified;
    }
    classified.exists = true;
    classified.mode = status.st_mode & 07777;
    classified.owner = status.st_uid;
    classified.group = status.st_gid;
    if (S_ISREG(status.st_mode)) {
        return classified;
    }
    if (S_ISFIFO(status.st_mode) || S_ISCHR(status.st_mode)) {
        classified.kind = Kind::Stream;
        return classified;
    }
    classified.kind = Kind::Unsupported;
    classified.description = S_ISSOCK(status.st_mode)  ? "a socket"
                             : S_ISBLK(status.st_mode) ? "a block device"
                             : S_ISDIR(status.st_mode) ? "a directory"
                                                       : "not a regular file";
    return classified;
}

}  // namespace sonoloom::audiofile
