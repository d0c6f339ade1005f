// The header reader of WAV and AU streams with arbitrary bytes as what arrives on a pipe. It must
// end in one of two ways: a streamable header with a usable layout, or the bytes read so far kept
// for libsndfile; a read failure is the only FileError. Anything else escaping, or a crash, is a
// fault.

#include <sonoloom/audiofile/FileError.h>
#include <sonoloom/audiofile/PipeReader.h>
#include <sonoloom/audiofile/StreamHeaderReader.h>

#include "FuzzSupport.h"

#include <sndfile.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>

using namespace sonoloom::audiofile;

namespace {

int streamDescriptor = -1;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A file in memory reads like a pipe that is already full and then closed.
    streamDescriptor = memfd_create("sonoloom-fuzz-stream", MFD_CLOEXEC);
    FUZZ_CHECK(streamDescriptor >= 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    FUZZ_CHECK(ftruncate(streamDescriptor, 0) == 0);
    FUZZ_CHECK(pwrite(streamDescriptor, bytes, size, 0) == static_cast<ssize_t>(size));
    FUZZ_CHECK(lseek(streamDescriptor, 0, SEEK_SET) == 0);
    const std::string sent(reinterpret_cast<const char*>(bytes), size);
    try {
        PipeReader pipe(streamDescriptor, -1);
        const StreamHeaderReader header(pipe);
        // What was read is what came, from the start: nothing invented, nothing lost.
        const std::string& consumed = header.getConsumed();
        FUZZ_CHECK(consumed.size() <= size);
        FUZZ_CHECK(sent.compare(0, consumed.size(), consumed) == 0);
        if (header.isStreamable()) {
            FUZZ_CHECK(header.getSampleRate() > 0);
            FUZZ_CHECK(header.getChannels() > 0);
            const int type = header.getFormat() & SF_FORMAT_TYPEMASK;
            FUZZ_CHECK(type == SF_FORMAT_WAV || type == SF_FORMAT_WAVEX || type == SF_FORMAT_AU);
            FUZZ_CHECK((header.getSampleEncoding() & SF_FORMAT_TYPEMASK) == SF_FORMAT_RAW);
            // An announced length is a real one: WAV's placeholders and AU's "unknown" give none.
            if (const auto data = header.getDataBytes()) {
                FUZZ_CHECK(type == SF_FORMAT_AU ? *data != 0xFFFFFFFFu
                                                : !StreamHeaderReader::isPlaceholderLength(*data));
            }
        }
    } catch (const FileError& error) {
        FUZZ_CHECK(error.getCode() == ExitCode::InputUnreadable);
    }
    return 0;
}
