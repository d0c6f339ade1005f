#include "app/ManifestWriter.h"

#include <sonoloom/audiofile/InterruptSignals.h>
#include <sonoloom/audiofile/SystemCall.h>
#include <sonoloom/audiofile/WholeLineAppender.h>
#include "common/JsonWriter.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace sonoloom::tools::denoise {

using audiofile::ExitCode;
using audiofile::InterruptSignals;
using audiofile::retryOnInterrupt;
using audiofile::WholeLineAppender;
using denoisefile::ManifestRecord;
using denoisefile::RecordField;

namespace {

// A FIFO, a pipe (/dev/stdout in a pipeline) or a device: written as a stream, for a reader.
bool isStream(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 &&
           (S_ISFIFO(status.st_mode) || S_ISCHR(status.st_mode));
}

bool waitForWake(int milliseconds) {
    pollfd wake{InterruptSignals::wakeDescriptor(), POLLIN, 0};
    if (wake.fd < 0) {
        ::poll(nullptr, 0, milliseconds);
        return false;
    }
    return ::poll(&wake, 1, milliseconds) > 0;
}

// A pipe without a name (/dev/stdout in a pipeline): once its reader is gone, none comes back.
bool isUnnamedPipe(const std::string& path) {
    constexpr long kPipeFileSystem = 0x50495045;  // PIPEFS_MAGIC
    struct statfs fileSystem {};
    return ::statfs(path.c_str(), &fileSystem) == 0 &&
           static_cast<long>(fileSystem.f_type) == kPipeFileSystem;
}

// Write-only and non-blocking: opened read-write, the tool would be a reader of its own pipe and
// its lines would go nowhere. Waits for a FIFO's reader, as any writer into a FIFO does, until
// a signal ends the run.
int openStream(const std::string& path) {
    for (;;) {
        const int descriptor = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (descriptor >= 0 || errno != ENXIO) {
            return descriptor;
        }
        if (isUnnamedPipe(path)) {
            throw ToolError(ExitCode::BrokenPipe, "");
        }
        if (InterruptSignals::flag().load() || waitForWake(50)) {
            throw ToolError(ExitCode::Interrupted, "");
        }
    }
}

// All of text into a stream, waiting for room while the reader is slow. Returns 0 or an errno:
// EPIPE once the reader is gone, EINTR when a signal ended the run while it waited.
int writeToReader(int descriptor, const std::string& text) {
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t count = retryOnInterrupt(
            [&] { return ::write(descriptor, text.data() + written, text.size() - written); });
        if (count > 0) {
            written += static_cast<std::size_t>(count);
            continue;
        }
        if (count < 0 && errno == EAGAIN) {
            if (InterruptSignals::flag().load()) {
                return EINTR;
            }
            pollfd waits[2] = {{descriptor, POLLOUT, 0},
                               {InterruptSignals::wakeDescriptor(), POLLIN, 0}};
            ::poll(waits, waits[1].fd >= 0 ? 2 : 1, -1);
            continue;
        }
        return count < 0 ? errno : EIO;
    }
    return 0;
}

}  // namespace

ManifestWriter::ManifestWriter(const std::string& manifestPath, RunFacts runFacts)
    : path(manifestPath), facts(std::move(runFacts)), stream(isStream(manifestPath)) {
    if (stream) {
        descriptor = openStream(path);
    } else {
        // Readable too, so that a last line cut by an earlier run can be seen (WholeLineAppender).
        descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
        if (descriptor < 0 && errno == EACCES) {
            descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
        }
    }
    if (descriptor < 0) {
        throw ToolError(ExitCode::OutputDirUnusable,
                        path + ": cannot open the manifest: " + std::strerror(errno));
    }
    // Checked once, before any worker appends: a line being written is no cut line.
    startOnNewLine = !stream && !WholeLineAppender::endsInNewline(descriptor);
}

ManifestWriter::~ManifestWriter() {
    ::close(descriptor);
}

std::string ManifestWriter::line(const JobReport& report, Status status,
                                 const std::string& relativePath) const {
    JsonWriter json;
    for (const RecordField& field : ManifestRecord::fields(report, status, relativePath, facts)) {
        switch (field.kind) {
            case RecordField::Kind::Null:
                json.addNull(field.key);
                break;
            case RecordField::Kind::Text:
                json.add(field.key, field.text);
                break;
            case RecordField::Kind::Integer:
                json.add(field.key, field.integer);
                break;
            case RecordField::Kind::Figure:
                json.add(field.key, field.figure, field.decimals);
                break;
        }
    }
    return json.line();
}

void ManifestWriter::append(const JobReport& report, Status status,
                            const std::string& relativePath) {
    const bool newLine = startOnNewLine.exchange(false);
    const std::string text = line(report, status, relativePath);
    if (stream) {
        // A pipe takes only PIPE_BUF bytes whole: one line at a time, in full.
        const std::lock_guard<std::mutex> lock(streamMutex);
        if (const int error = writeToReader(descriptor, text); error != 0) {
            throw ToolError(error == EPIPE   ? ExitCode::BrokenPipe
                            : error == EINTR ? ExitCode::Interrupted
                                             : ExitCode::Failure,
                            path + ": cannot write the manifest: " + std::strerror(error));
        }
        return;
    }
    if (const int error = WholeLineAppender::append(descriptor, newLine ? "\n" + text : text);
        error != 0) {
        startOnNewLine = newLine;
        throw ToolError(ExitCode::Failure,
                        path + ": cannot write the manifest: " + std::strerror(error));
    }
}

}  // namespace sonoloom::tools::denoise
