#include <sonoloom/audiofile/WholeLineAppender.h>

#include <sonoloom/audiofile/SystemCall.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace sonoloom::audiofile {

bool WholeLineAppender::endsInNewline(int descriptor) {
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || status.st_size == 0) {
        return true;
    }
    char last = '\n';
    return ::pread(descriptor, &last, 1, status.st_size - 1) != 1 || last == '\n';
}

void WholeLineAppender::undo(int descriptor, std::size_t written) {
    // With O_APPEND the offset is the end of what this write put there. Another worker's line
    // after it would be cut too: then the piece stays, on a line of its own once the next comes.
    const off_t end = ::lseek(descriptor, 0, SEEK_CUR);
    struct stat status {};
    if (written == 0 || end < 0 || ::fstat(descriptor, &status) != 0 || status.st_size != end) {
        return;
    }
    if (::ftruncate(descriptor, end - static_cast<off_t>(written)) != 0) {
        // Nothing more to do: the error that led here is the one reported.
    }
}

int WholeLineAppender::append(int descriptor, const std::string& text) {
    // One write() per line: O_APPEND places it whole at the end. A regular file takes it in one
    // piece unless the disk fills up.
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t count = retryOnInterrupt(
            [&] { return ::write(descriptor, text.data() + written, text.size() - written); });
        if (count <= 0) {
            const int error = count == 0 ? EIO : errno;
            undo(descriptor, written);
            return error;
        }
        written += static_cast<std::size_t>(count);
    }
    return 0;
}

}  // namespace sonoloom::audiofile
