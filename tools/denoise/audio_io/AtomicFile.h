#pragma once

#include <cstddef>
#include <string>

namespace sonoloom::tools::denoise {

// A new file that appears under its final name only when complete: it is written as a hidden
// temporary file in the target directory (so the rename cannot cross file systems) and renamed
// into place by commit(). Destroying an uncommitted AtomicFile removes the temporary file, so a
// failure never leaves a partial output behind.
class AtomicFile {
public:
    // Creates the temporary file. Throws ToolError with ExitCode::OutputDirUnusable when the
    // directory is missing or not writable.
    explicit AtomicFile(std::string finalPath);
    ~AtomicFile();

    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Open descriptor of the temporary file; it stays owned here.
    int getDescriptor() const { return descriptor; }
    // Appends bytes to the temporary file. Throws ToolError.
    void write(const void* data, std::size_t size);
    const std::string& getTemporaryPath() const { return temporaryPath; }
    const std::string& getFinalPath() const { return finalPath; }

    // Flushes to disk, closes and renames into place. Throws ToolError.
    void commit();

    // The directory part of a path: "." for a bare file name.
    static std::string directoryOf(const std::string& path);
    // Throws ToolError(OutputDirUnusable) unless path's directory exists and is writable.
    static void checkDirectory(const std::string& path);

private:
    std::string finalPath;
    std::string temporaryPath;
    int descriptor = -1;
    bool committed = false;
};

}  // namespace sonoloom::tools::denoise
