#include <sonoloom/audiofile/SndfileDescriptor.h>

#include <sonoloom/audiofile/FileError.h>

#include <fcntl.h>

#include <cerrno>
#include <cstring>

namespace sonoloom::audiofile {

SNDFILE* SndfileDescriptor::open(int descriptor, int mode, SF_INFO& info,
                                 const std::string& displayName) {
    const int duplicate = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    if (duplicate < 0) {
        throw FileError(ExitCode::Failure, displayName + ": cannot open: " + std::strerror(errno));
    }
    // The duplicate shares the file offset, so reads and writes go on where the owner's are.
    return sf_open_fd(duplicate, mode, &info, SF_TRUE);
}

}  // namespace sonoloom::audiofile
