/*
 * Writes an output file under a temporary name in its target directory and renames it into place
 * only once it is complete. The constructor creates the temporary file with O_EXCL and registers
 * it with InterruptSignals. write appends through DescriptorWriter, and commit syncs, closes,
 * renames and then releases the registration. Unless commit succeeded, the destructor unlinks the
 * temporary file, so an exception before commit leaves nothing under the final name.
 * checkDirectory reports the same directory errors before any file is opened.
 */
#include "audio_io/AtomicFile.h"

#include "audio_io/DescriptorWriter.h"
#include "common/InterruptSignals.h"
#include "common/ToolError.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

namespace sonoloom::tools::denoise {

namespace {

// The counter is shared by every AtomicFile in the process, so two files with the same final name
// in one run still get different temporary names.
std::atomic<unsigned> temporaryCounter{0};

std::string baseNameOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

ToolError directoryError(const std::string& directory, int error) {
    // A missing directory, or a path component that is not a directory, is reported as "does not
    // exist". Any other error is reported as "not writable", with the system's reason.
    if (error == ENOENT || error == ENOTDIR) {
        return ToolError(ExitCode::OutputDirUnusable,
                         directory + ": output directory does not exist");
    }
    return ToolError(
        ExitCode::OutputDirUnusable,
        directory + ": output directory is not writable (" + std::strerror(error) + ")");
}

}  // namespace

std::string AtomicFile::directoryOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    // directoryOf("out.wav") gives ".", "/x.wav" gives "/", and "a/b/x.wav" gives "a/b".
    return slash == 0 ? "/" : path.substr(0, slash);
}

void AtomicFile::checkDirectory(const std::string& path) {
    const std::string directory = directoryOf(path);
    struct stat status {};
    if (::stat(directory.c_str(), &status) != 0) {
        throw directoryError(directory, errno);
    }
    if (!S_ISDIR(status.st_mode)) {
        throw ToolError(ExitCode::OutputDirUnusable,
                        directory + ": output directory is not a directory");
    }
    // Adding an entry to a directory needs both write and search permission on it, hence W_OK |
    // X_OK.
    if (::access(directory.c_str(), W_OK | X_OK) != 0) {
        throw directoryError(directory, errno);
    }
}

AtomicFile::AtomicFile(std::string path) : finalPath(std::move(path)) {
    const std::string directory = directoryOf(finalPath);
    // For out/talk.wav in process 1234 the names run out/.talk.wav.1234.0.tmp, then .1.tmp and so
    // on. Each name is hidden, sits in the same directory as the final file, and includes the
    // process id.
    const std::string prefix = (directory == "/" ? "/" : directory + "/") + "." +
                               baseNameOf(finalPath) + "." + std::to_string(::getpid()) + ".";
    // O_EXCL with a fresh name each try; mode 0666 so that the umask applies as for any new file.
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporaryPath = prefix + std::to_string(temporaryCounter.fetch_add(1)) + ".tmp";
        descriptor =
            ::open(temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_TRUNC, 0666);
        if (descriptor >= 0) {
            // A second Ctrl-C ends the process without unwinding; the handler removes it then.
            protection = InterruptSignals::protect(temporaryPath);
            return;
        }
        // Only a name clash is retried. Any other failure is a directory problem and stops at
        // once.
        if (errno != EEXIST) {
            throw directoryError(directory, errno);
        }
    }
    // If all 100 attempts clash, the failure is reported as a directory error with EEXIST as the
    // reason.
    throw directoryError(directory, EEXIST);
}

AtomicFile::~AtomicFile() {
    // After commit the descriptor is already -1, so it is never closed twice.
    if (descriptor >= 0) {
        ::close(descriptor);
    }
    if (!committed) {
        ::unlink(temporaryPath.c_str());
    }
    InterruptSignals::release(protection);
}

void AtomicFile::write(const void* data, std::size_t size) {
    if (const int error = DescriptorWriter::writeAll(descriptor, data, size); error != 0) {
        throw ToolError(ExitCode::Failure, finalPath + ": cannot write: " + std::strerror(error));
    }
}

void AtomicFile::commit() {
    {
        const bool synced = ::fsync(descriptor) == 0;
        const int syncError = errno;
        // errno is saved before close can overwrite it. The member is set to -1 before closing, so
        // the destructor does not close it again even when close fails.
        const bool closed = ::close(std::exchange(descriptor, -1)) == 0;
        if (!synced || !closed) {
            throw ToolError(ExitCode::Failure, finalPath + ": cannot write: " +
                                                   std::strerror(synced ? errno : syncError));
        }
    }
    // The rename runs only after the data has been synced and the file closed, so the final name
    // never shows a partial file; on POSIX it replaces any existing file of that name.
    if (::rename(temporaryPath.c_str(), finalPath.c_str()) != 0) {
        throw ToolError(
            ExitCode::Failure,
            finalPath + ": cannot rename the finished file into place: " + std::strerror(errno));
    }
    // committed is set only after a successful rename, so if rename fails the destructor still
    // removes the temporary file.
    committed = true;
    InterruptSignals::release(std::exchange(protection, -1));
}

}  // namespace sonoloom::tools::denoise
