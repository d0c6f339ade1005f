#pragma once

#include <sonoloom/audiofile/Export.h>

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace sonoloom::audiofile {

/// A new file that appears under its final name only when complete: it is written as a hidden
/// temporary file in the target directory (so the rename cannot cross file systems) and renamed
/// into place by commit(). Destroying an uncommitted AtomicFile removes the temporary file, so a
/// failure never leaves a partial output behind. A symlink is written through: its target is
/// replaced, in the target's directory, keeping the replaced file's mode. A FIFO or character
/// device is opened and written into as it is (see isStream()).
class SONOLOOM_AUDIOFILE_API AtomicFile {
public:
    /// Whether commit() may replace a file at the final path: one made while the run worked is
    /// the user's, and without -y it stays.
    enum class Existing { Keep, Replace };

    /// Creates the temporary file (opens a FIFO or device). Throws FileError with
    /// ExitCode::OutputDirUnusable when the directory is missing or not writable, or the path is
    /// a socket, block device or directory.
    AtomicFile(std::string finalPath, Existing existing);
    ~AtomicFile();

    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    /// Open descriptor of the temporary file; it stays owned here.
    int getDescriptor() const { return descriptor; }
    /// Appends bytes to the temporary file. Throws FileError.
    void write(const void* data, std::size_t size);
    /// Where the bytes go until commit().
    const std::string& getTemporaryPath() const { return temporaryPath; }
    /// Where the file appears on commit().
    const std::string& getFinalPath() const { return finalPath; }

    /// A FIFO or character device, written in place: only what streams can go there.
    bool isStream() const { return stream; }

    /// Flushes to disk, closes and renames into place. Throws FileError; OutputExists when a file
    /// appeared at the final path and it may not be replaced.
    void commit();

    /// The directory part of a path: "." for a bare file name.
    static std::string directoryOf(const std::string& path);
    /// Throws FileError(OutputDirUnusable) unless path's directory exists and is writable.
    static void checkDirectory(const std::string& path);
    /// How the temporary files of this host begin, ".sonoloom-HOST-", and of one of its
    /// processes, ".sonoloom-HOST-PID-".
    ///@{
    static std::string temporaryHostPrefix();
    static std::string temporaryPrefixOf(pid_t process);
    ///@}

private:
    void openTemporary(const std::string& targetPath, bool keepMode, mode_t mode, uid_t owner,
                       gid_t group);
    void renameIntoPlace();
    /// Takes the lock that marks the temporary file as being written; false when the file was
    /// removed before the lock was held.
    bool holdWriterLock();
    void releaseWriterLock();

    std::string finalPath;
    std::string targetPath;  ///< finalPath with symlinks followed
    std::string temporaryPath;
    Existing existing;
    bool stream = false;
    int descriptor = -1;
    int lockDescriptor = -1;  ///< shares descriptor's lock, held until the rename
    int protection = -1;      ///< InterruptSignals' handle for the temporary file
    bool committed = false;
};

}  // namespace sonoloom::audiofile
