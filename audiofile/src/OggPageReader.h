#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>

namespace sonoloom::audiofile {

// Walks the pages of an Ogg file on a descriptor, header by header, with pread: the descriptor's
// offset stays where its other reader (libsndfile) left it.
class OggPageReader {
public:
    struct Page {
        off_t offset = 0;
        std::size_t size = 0;  // header, segment table and body
        unsigned char headerType = 0;
    };
    static constexpr unsigned char kEndOfStream = 0x04;  // header type flag of a stream's last page

    explicit OggPageReader(int descriptor);

    // The next whole page; nullopt at the end of the file, and at anything that is not a whole
    // page (then isAtEnd() is false).
    std::optional<Page> next();
    // The whole of `page`, into `into` (page.size bytes).
    bool read(const Page& page, unsigned char* into) const;
    // Every page so far was whole and they reach exactly to the end of the file.
    bool isAtEnd() const { return offset == end; }

private:
    int descriptor;
    off_t offset = 0;
    off_t end = -1;
};

}  // namespace sonoloom::audiofile
