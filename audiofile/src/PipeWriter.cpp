/*
 * Sends audio to a descriptor that cannot seek back, either directly through write() or through
 * libsndfile's virtual I/O callbacks, which take the PipeWriter as user data. Both paths end in
 * writeAll; write() throws at once, while writeCallback only records the errno in failure and
 * returns 0, so throwIfFailed must be called after libsndfile returns.
 */
#include "PipeWriter.h"

#include <sonoloom/audiofile/FileError.h>

#include "DescriptorWriter.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace sonoloom::audiofile {

namespace {

// EPIPE becomes BrokenPipe with an empty message so a closed reader ends the tool quietly; any
// other errno becomes Failure with strerror's text.
[[noreturn]] void throwWriteError(int error) {
    if (error == EPIPE) {
        throw FileError(ExitCode::BrokenPipe, "");
    }
    throw FileError(ExitCode::Failure,
                    std::string("standard output: cannot write: ") + std::strerror(error));
}

}  // namespace

PipeWriter::PipeWriter(int writeDescriptor) : descriptor(writeDescriptor) {}

void PipeWriter::write(const void* data, std::size_t size) {
    const int error = writeAll(data, size);
    if (error != 0) {
        throwWriteError(error);
    }
}

int PipeWriter::writeAll(const void* data, std::size_t size) {
    // Interrupted or not, what was denoised is still written out.
    return DescriptorWriter::writeAll(descriptor, data, size);
}

void PipeWriter::throwIfFailed() const {
    if (failure != 0) {
        throwWriteError(failure);
    }
}

SF_VIRTUAL_IO* PipeWriter::getVirtualIo() {
    static SF_VIRTUAL_IO callbacks{&PipeWriter::getLength, &PipeWriter::seek, &PipeWriter::read,
                                   &PipeWriter::writeCallback, &PipeWriter::tell};
    return &callbacks;
}

sf_count_t PipeWriter::getLength(void* self) {
    return static_cast<PipeWriter*>(self)->position;
}

sf_count_t PipeWriter::seek(sf_count_t offset, int whence, void* self) {
    const sf_count_t here = static_cast<PipeWriter*>(self)->position;
    // Any whence other than SEEK_SET counts offset from here, so a seek succeeds only when it
    // lands on the current position, such as SEEK_CUR with 0, and anything else returns -1.
    const sf_count_t target = whence == SEEK_SET ? offset : here + offset;
    return target == here ? here : -1;
}

sf_count_t PipeWriter::read(void*, sf_count_t, void*) {
    return 0;
}

sf_count_t PipeWriter::writeCallback(const void* source, sf_count_t count, void* self) {
    auto& writer = *static_cast<PipeWriter*>(self);
    // A C callback: the failure is kept and thrown by throwIfFailed once libsndfile returns.
    writer.failure = writer.writeAll(source, static_cast<std::size_t>(count));
    return writer.failure == 0 ? count : 0;
}

sf_count_t PipeWriter::tell(void* self) {
    return static_cast<PipeWriter*>(self)->position;
}

}  // namespace sonoloom::audiofile
