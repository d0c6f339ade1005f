/*
 * Implements the libsndfile virtual I/O callbacks over a growable byte vector and one cursor; each
 * callback casts its user data back to the MemoryStream that libsndfile was opened with.
 */
#include "audio_io/MemoryStream.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace sonoloom::tools::denoise {

SF_VIRTUAL_IO* MemoryStream::getVirtualIo() {
    // One static table serves every stream, since the stream itself arrives as user data.
    static SF_VIRTUAL_IO callbacks{&MemoryStream::getLength, &MemoryStream::seek,
                                   &MemoryStream::read, &MemoryStream::write, &MemoryStream::tell};
    return &callbacks;
}

sf_count_t MemoryStream::getLength(void* self) {
    return static_cast<sf_count_t>(static_cast<MemoryStream*>(self)->bytes.size());
}

sf_count_t MemoryStream::seek(sf_count_t offset, int whence, void* self) {
    auto& stream = *static_cast<MemoryStream*>(self);
    sf_count_t base = 0;
    if (whence == SEEK_CUR) {
        base = stream.position;
    } else if (whence == SEEK_END) {
        base = static_cast<sf_count_t>(stream.bytes.size());
    }
    // A target before the start fails with -1. A target past the end is accepted; read returns 0
    // there and write extends the buffer.
    if (base + offset < 0) {
        return -1;
    }
    stream.position = base + offset;
    return stream.position;
}

sf_count_t MemoryStream::read(void* destination, sf_count_t count, void* self) {
    auto& stream = *static_cast<MemoryStream*>(self);
    const auto size = static_cast<sf_count_t>(stream.bytes.size());
    const sf_count_t available = std::max<sf_count_t>(0, size - stream.position);
    const sf_count_t taken = std::min(count, available);
    if (taken > 0) {
        std::memcpy(destination, stream.bytes.data() + stream.position,
                    static_cast<std::size_t>(taken));
        stream.position += taken;
    }
    return taken;
}

sf_count_t MemoryStream::write(const void* source, sf_count_t count, void* self) {
    auto& stream = *static_cast<MemoryStream*>(self);
    // Writing past the end grows the vector and zero-fills any gap: at position 10 of a 4-byte
    // buffer, writing 2 bytes leaves 12 bytes, with bytes 4 to 9 zero.
    const auto end = static_cast<std::size_t>(stream.position + count);
    if (end > stream.bytes.size()) {
        stream.bytes.resize(end);
    }
    std::memcpy(stream.bytes.data() + stream.position, source, static_cast<std::size_t>(count));
    stream.position += count;
    return count;
}

sf_count_t MemoryStream::tell(void* self) {
    return static_cast<MemoryStream*>(self)->position;
}

}  // namespace sonoloom::tools::denoise
