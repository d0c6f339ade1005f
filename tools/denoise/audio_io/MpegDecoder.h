#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

struct mpg123_handle_struct;

namespace sonoloom::tools::denoise {

// Decodes an MP3 or MP2 file with libmpg123, as libsndfile does (same flags, floats at the
// stream's rate), but to its real length: libsndfile stops at mpg123's length, which for a file
// without a Xing/Info frame count is only a guess from the file size and the first frame. Where
// libmpg123 stops before the end of the file (the Xing count of the first of several joined files,
// bytes that are no MPEG frames), decoding goes on from the next run of frames in a part of its
// own, and the bytes skipped on the way are counted.
class MpegDecoder {
public:
    // Reads `descriptor` with pread at its own offsets, so whoever else reads the same open file
    // is not disturbed; the descriptor stays with its owner and must outlive the decoder. Throws
    // ToolError (InputUnreadable) naming `displayName` when libmpg123 cannot open the stream.
    MpegDecoder(int descriptor, const std::string& displayName);
    ~MpegDecoder();

    MpegDecoder(const MpegDecoder&) = delete;
    MpegDecoder& operator=(const MpegDecoder&) = delete;

    // The frame count of the Xing/Info header when there is one, otherwise the frames found by
    // walking through the whole stream.
    std::uint64_t getAnnouncedFrames() const { return announcedFrames; }

    // Decodes up to maxFrames interleaved frames; 0 at the end or on a decoding error.
    std::size_t read(float* interleaved, std::size_t maxFrames);
    // Why decoding stopped before the end; empty when it did not.
    const std::string& getFailure() const { return failure; }
    // Bytes between frames that are neither frames nor tags, and where the first of them was.
    std::uint64_t getSkippedBytes() const { return skippedBytes; }
    std::uint64_t getFirstSkipOffset() const { return firstSkipOffset; }
    // After the end: the bytes after the last decoded frame are the start of another one. A cut
    // at a frame boundary leaves no trace without a header count; no tool can see it.
    bool endsInPartialFrame() const;

    // libmpg123's view of the file: a descriptor, its size and where the next read starts (public
    // for the reader callbacks given to libmpg123).
    struct Source {
        int descriptor = -1;
        off_t start = 0;  // in the file: where the part being decoded begins
        off_t size = 0;   // from start to the end of the file
        off_t position = 0;
        bool sizeHidden = false;  // to ask whether the stream itself says how long it is
    };

private:
    struct HandleDeleter {
        void operator()(mpg123_handle_struct* handle) const noexcept;
    };
    using Handle = std::unique_ptr<mpg123_handle_struct, HandleDeleter>;

    static Handle openHandle(Source& source, std::string& error);
    static bool streamAnnouncesLength(const Source& source);
    void findLength();
    // Opens the next part after the current one; false when there is none.
    bool continueAfterPart();
    // Where the current part's frames end in the file: at the end of its Xing count, or where
    // the run of frames from its start breaks.
    off_t partEnd() const;
    // The first offset from `from` on where a run of frames starts (ID3v2 tags stepped over);
    // -1 when there is none.
    off_t nextRunOfFrames(off_t from) const;

    Source source;
    Handle handle;
    int channels = 0;
    std::uint64_t announcedFrames = 0;
    long sampleRate = 0;
    off_t fileSize = 0;
    bool partHasXing = false;
    std::uint64_t skippedBytes = 0;
    std::uint64_t firstSkipOffset = 0;
    bool finished = false;
    std::string failure;
};

}  // namespace sonoloom::tools::denoise
