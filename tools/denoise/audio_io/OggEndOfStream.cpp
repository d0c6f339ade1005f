/*
 * Walks every Ogg page of the descriptor and reports completeness only when the reader reached the
 * end and the last page carried the end-of-stream flag.
 */
#include "audio_io/OggEndOfStream.h"

#include "audio_io/OggPageReader.h"

namespace sonoloom::tools::denoise {

bool OggEndOfStream::isComplete(int descriptor) {
    OggPageReader pages(descriptor);
    unsigned char lastHeaderType = 0;
    while (const std::optional<OggPageReader::Page> page = pages.next()) {
        lastHeaderType = page->headerType;
    }
    return pages.isAtEnd() && (lastHeaderType & OggPageReader::kEndOfStream) != 0;
}

}  // namespace sonoloom::tools::denoise
