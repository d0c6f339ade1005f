#pragma once

#include <sndfile.h>

#include <vector>

namespace sonoloom::tools::denoise {

// A seekable byte buffer that libsndfile reads and writes through its virtual I/O. Standard input
// and standard output go through one, so every container works with pipes as with files, and
// headers that carry lengths are complete before a single byte leaves.
class MemoryStream {
public:
    MemoryStream() = default;
    explicit MemoryStream(std::vector<char> bytes) : bytes(std::move(bytes)) {}

    MemoryStream(const MemoryStream&) = delete;
    MemoryStream& operator=(const MemoryStream&) = delete;

    // Callbacks whose user data is this stream.
    static SF_VIRTUAL_IO* getVirtualIo();

    const std::vector<char>& getBytes() const { return bytes; }

private:
    static sf_count_t getLength(void* self);
    static sf_count_t seek(sf_count_t offset, int whence, void* self);
    static sf_count_t read(void* destination, sf_count_t count, void* self);
    static sf_count_t write(const void* source, sf_count_t count, void* self);
    static sf_count_t tell(void* self);

    std::vector<char> bytes;
    sf_count_t position = 0;
};

}  // namespace sonoloom::tools::denoise
