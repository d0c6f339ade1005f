/*
 * Walks all whole pages, remembering the last one's header type; complete only when the pages
 * reach the file's end and that type carries the end-of-stream flag.
 */
#include "OggEndOfStream.h"

#include "OggPageReader.h"

namespace sonoloom::audiofile {

bool OggEndOfStream::isComplete(int descriptor) {
    OggPageReader pages(descriptor);
    unsigned char lastHeaderType = 0;
    while (const std::optional<OggPageReader::Page> page = pages.next()) {
        lastHeaderType = page->headerType;
    }
    return pages.isAtEnd() && (lastHeaderType & OggPageReader::kEndOfStream) != 0;
}

}  // namespace sonoloom::audiofile
