#pragma once

#include <cstddef>

namespace sonoloom::audiofile {

// write(2) until every byte is out: short writes continue where they stopped, and a write
// interrupted by a signal is retried, since the tool's handlers only raise a flag.
class DescriptorWriter {
public:
    // 0 when all was written; otherwise the errno of the failure (EIO for a write of nothing).
    static int writeAll(int descriptor, const void* data, std::size_t size);
};

}  // namespace sonoloom::audiofile
