#pragma once

#include <cstddef>
#include <vector>

namespace sonoloom::denoise {

// What a first pass over a recording keeps for the second: written once from the front, then read
// once from the front. The first kMemoryBytes stay in memory; the rest goes to a temporary file
// without a name (O_TMPFILE, or removed the moment it is made) in $TMPDIR or /tmp, so that a long
// recording takes the same memory and nothing is left behind however the process ends.
class RecordingSpool {
public:
    static constexpr std::size_t kMemoryBytes = std::size_t{16} << 20;

    RecordingSpool() = default;
    ~RecordingSpool();
    RecordingSpool(const RecordingSpool&) = delete;
    RecordingSpool& operator=(const RecordingSpool&) = delete;

    // Throws DenoiseError (TemporaryFile) when the file cannot be made or written.
    void write(const void* data, std::size_t bytes);
    // Ends the writing; reading starts at the front.
    void startReading();
    // Throws DenoiseError (TemporaryFile) when fewer bytes are left or the file cannot be read.
    void read(void* data, std::size_t bytes);

private:
    void openFile();
    void flushPending();
    [[noreturn]] void fail(const char* what) const;

    std::vector<char> memory;
    std::vector<char> pending;  // of the file: written, or read ahead
    std::size_t memoryRead = 0;
    std::size_t pendingRead = 0;
    int descriptor = -1;
};

}  // namespace sonoloom::denoise
