#include <sonoloom/audiofile/AtomicFile.h>

#include <sonoloom/audiofile/FileError.h>
#include <sonoloom/audiofile/InterruptSignals.h>

#include "DescriptorWriter.h"
#include "OutputPathKind.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>  // renameat2
#include <cstring>
#include <utility>

namespace sonoloom::audiofile {

namespace {

std::atomic<unsigned> temporaryCounter{0};

FileError directoryError(const std::string& directory, int error) {
    if (error == ENOENT || error == ENOTDIR) {
        return FileError(ExitCode::OutputDirUnusable,
                         directory + ": output directory does not exist");
    }
    return FileError(
        ExitCode::OutputDirUnusable,
        directory + ": output directory is not writable (" + std::strerror(error) + ")");
}

}  // namespace

std::string AtomicFile::directoryOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string AtomicFile::temporaryHostPrefix() {
    // The host's name is in it too, so that in a directory shared between machines a temporary
    // file is never taken for a dead process's when its process lives elsewhere.
    char host[256] = {};
    ::gethostname(host, sizeof(host) - 1);
    std::uint32_t hash = 2166136261u;  // FNV-1a
    for (const char* c = host; *c != '\0'; ++c) {
        hash = (hash ^ static_cast<unsigned char>(*c)) * 16777619u;
    }
    char tag[16];
    std::snprintf(tag, sizeof(tag), "%08x", static_cast<unsigned>(hash));
    return ".sonoloom-" + std::string(tag) + "-";
}

std::string AtomicFile::temporaryPrefixOf(pid_t process) {
    return temporaryHostPrefix() + std::to_string(process) + "-";
}

void AtomicFile::checkDirectory(const std::string& path) {
    const std::string directory = directoryOf(path);
    struct stat status {};
    if (::stat(directory.c_str(), &status) != 0) {
        throw directoryError(directory, errno);
    }
    if (!S_ISDIR(status.st_mode)) {
        throw FileError(ExitCode::OutputDirUnusable,
                        directory + ": output directory is not a directory");
    }
    if (::access(directory.c_str(), W_OK | X_OK) != 0) {
        throw directoryError(directory, errno);
    }
}

AtomicFile::AtomicFile(std::string path, Existing whenExisting)
    : finalPath(std::move(path)), existing(whenExisting) {
    const OutputPathKind::Classified kind = OutputPathKind::classify(finalPath);
    targetPath = kind.path;
    if (kind.kind == OutputPathKind::Kind::Unsupported) {
        throw FileError(ExitCode::OutputDirUnusable,
                        finalPath + ": output path is " + kind.description +
                            "; name a file, a FIFO or a character device");
    }
    if (kind.kind == OutputPathKind::Kind::Stream) {
        // As ffmpeg and sox do: a FIFO's reader or a device takes the output as it comes.
        descriptor = ::open(targetPath.c_str(), O_WRONLY | O_CLOEXEC);
        if (descriptor < 0) {
            throw FileError(ExitCode::OutputDirUnusable,
                            finalPath + ": cannot open the output: " + std::strerror(errno));
        }
        stream = true;
        return;
    }
    openTemporary(targetPath, kind.exists, kind.mode, kind.owner, kind.group);
}

void AtomicFile::openTemporary(const std::string& target, bool keepMode, mode_t mode, uid_t owner,
                               gid_t group) {
    const std::string directory = directoryOf(target);
    // Short, whatever the output's name: a name of 255 bytes must still have a temporary one.
    const std::string prefix =
        (directory == "/" ? "/" : directory + "/") + temporaryPrefixOf(::getpid());
    // O_EXCL with a fresh name each try; mode 0666 so that the umask applies as for any new file.
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporaryPath = prefix + std::to_string(temporaryCounter.fetch_add(1)) + ".tmp";
        descriptor =
            ::open(temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_TRUNC, 0666);
        if (descriptor >= 0 && !holdWriterLock()) {
            // A resumed run took this name for a dead writer's and removed it: another name.
            ::close(std::exchange(descriptor, -1));
            continue;
        }
        if (descriptor >= 0) {
            // A second Ctrl-C ends the process without unwinding; the handler removes it then.
            protection = InterruptSignals::protect(temporaryPath);
            if (keepMode) {
                // The replacement is the same file to its users: same mode, same owner where
                // this user may give it away.
                if (::fchown(descriptor, owner, group) != 0) {
                    // Not ours to give: the file becomes this user's, as with cp.
                }
                ::fchmod(descriptor, mode);
            }
            return;
        }
        if (errno == EMFILE || errno == ENFILE) {
            // The process's limit, not the directory: say so.
            throw FileError(ExitCode::Failure,
                            finalPath + ": cannot create the output: " + std::strerror(errno));
        }
        if (errno != EEXIST) {
            throw directoryError(directory, errno);
        }
    }
    throw directoryError(directory, EEXIST);
}

bool AtomicFile::holdWriterLock() {
    // The lock lives as long as this process's hold on the file, in every PID namespace and
    // host that shares the file system: it, not a process id, tells a resumed run (-n) that the
    // file is being written. A duplicate keeps it past commit()'s close, up to the rename.
    lockDescriptor = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (lockDescriptor < 0 || ::fcntl(descriptor, F_OFD_SETLKW, &lock) != 0) {
        // No locks here (some network file systems): -n then leaves the file alone.
        return true;
    }
    // A remover that locked the file between its creation and this lock has unlinked it.
    struct stat opened {};
    struct stat named {};
    return ::fstat(descriptor, &opened) == 0 && ::lstat(temporaryPath.c_str(), &named) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

void AtomicFile::releaseWriterLock() {
    if (lockDescriptor >= 0) {
        ::close(std::exchange(lockDescriptor, -1));
    }
}

AtomicFile::~AtomicFile() {
    if (descriptor >= 0) {
        ::close(descriptor);
    }
    if (!committed && !stream) {
        ::unlink(temporaryPath.c_str());
    }
    releaseWriterLock();
    InterruptSignals::release(protection);
}

void AtomicFile::write(const void* data, std::size_t size) {
    if (const int error = DescriptorWriter::writeAll(descriptor, data, size); error != 0) {
        throw FileError(ExitCode::Failure, finalPath + ": cannot write: " + std::strerror(error));
    }
}

void AtomicFile::commit() {
    {
        // A pipe or device cannot be synced; what matters there is that the close succeeds.
        const bool synced = stream || ::fsync(descriptor) == 0;
        const int syncError = errno;
        const bool closed = ::close(std::exchange(descriptor, -1)) == 0;
        if (!synced || !closed) {
            throw FileError(ExitCode::Failure, finalPath + ": cannot write: " +
                                                   std::strerror(synced ? errno : syncError));
        }
    }
    if (!stream) {
        renameIntoPlace();
    }
    releaseWriterLock();
    committed = true;
    InterruptSignals::release(std::exchange(protection, -1));
}

void AtomicFile::renameIntoPlace() {
    if (existing == Existing::Replace) {
        if (::rename(temporaryPath.c_str(), targetPath.c_str()) == 0) {
            return;
        }
    } else if (::renameat2(AT_FDCWD, temporaryPath.c_str(), AT_FDCWD, targetPath.c_str(),
                           RENAME_NOREPLACE) == 0) {
        return;
    } else if (errno == EINVAL || errno == ENOSYS) {
        // A file system without RENAME_NOREPLACE: a hard link is made only where no name is.
        if (::link(temporaryPath.c_str(), targetPath.c_str()) == 0) {
            ::unlink(temporaryPath.c_str());
            return;
        }
    }
    if (errno == EEXIST) {
        throw FileError(ExitCode::OutputExists,
                        finalPath + ": output appeared during the run; -y/--overwrite replaces it");
    }
    throw FileError(
        ExitCode::Failure,
        finalPath + ": cannot rename the finished file into place: " + std::strerror(errno));
}

}  // namespace sonoloom::audiofile
