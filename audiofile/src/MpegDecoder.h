#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct mpg123_handle_struct;
struct SwrContext;

namespace sonoloom::audiofile {

// Decodes an MP3 or MP2 file with libmpg123, as libsndfile does (same flags, floats at the
// stream's rate), but to its real length: libsndfile stops at mpg123's length, which for a file
// without a Xing/Info frame count is only a guess from the file size and the first frame. Where
// libmpg123 stops before the end of the file (the Xing count of the first of several joined files,
// bytes that are no MPEG frames), decoding goes on from the next run of frames in a part of its
// own, and the bytes skipped on the way are counted, also where libmpg123 went past them by itself.
// A part at another rate is converted to the first one's (libswresample); one with another channel
// count is left out, and said so.
class MpegDecoder {
public:
    // Reads `descriptor` with pread at its own offsets, so whoever else reads the same open file
    // is not disturbed; the descriptor stays with its owner and must outlive the decoder. Throws
    // FileError (InputUnreadable) naming `displayName` when libmpg123 cannot open the stream.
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
    // What was left out (a joined part of another channel count), for a warning; empty if nothing.
    const std::string& getLeftOut() const { return leftOut; }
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
    // Counts the bytes from `end` (where the walk through the part's frames broke) to where
    // libmpg123 stopped that it stepped over by itself, and returns where it stopped.
    off_t skipInsidePart(off_t end);
    void countSkipped(off_t from, off_t bytes);
    // Decodes into `pending` through the rate converter; false at the end of the part.
    bool convertSome();
    struct ConverterDeleter {
        void operator()(SwrContext* converter) const noexcept;
    };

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
    std::string leftOut;
    // A part at another rate than the first: converted, and what is converted but not yet read.
    std::unique_ptr<SwrContext, ConverterDeleter> converter;
    std::vector<float> pending;
    std::size_t pendingRead = 0;  // floats of pending already returned
    std::vector<float> partSamples;
};

}  // namespace sonoloom::audiofile
