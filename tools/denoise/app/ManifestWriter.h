#pragma once

#include "jobs/JobReport.h"

#include <sonoloom/denoisefile/ManifestRecord.h>

#include <atomic>
#include <mutex>
#include <string>

namespace sonoloom::tools::denoise {

// --manifest FILE.jsonl: one JSON object a line per finished input, appended as each finishes.
// Every line goes out in one write() on a descriptor opened with O_APPEND, so lines from the
// workers of one run (or of several runs sharing the file) never interleave, and a run killed at
// any moment leaves whole lines of what finished; a line cut short by a full disk is taken back.
// Lines are added to what the file holds, so a resumed run extends its manifest, starting on a
// line of its own after one an earlier run left cut. A FIFO, a pipe or a device is written as a
// stream, for its reader: the open waits for one, a slow one is waited for, and a signal ends the
// wait; a reader that is gone is ExitCode::BrokenPipe.
class ManifestWriter {
public:
    // The fields are the library's (sonoloom/denoisefile/ManifestRecord.h), as Python's are.
    using Status = denoisefile::ManifestRecord::Status;
    using RunFacts = denoisefile::ManifestRecord::RunFacts;

    // [main thread] Opens (creating) the file. Throws ToolError (OutputDirUnusable) when it
    // cannot; Interrupted when a signal came while it waited for a FIFO's reader.
    ManifestWriter(const std::string& path, RunFacts facts);
    // [main thread] Once no worker appends any more.
    ~ManifestWriter();

    ManifestWriter(const ManifestWriter&) = delete;
    ManifestWriter& operator=(const ManifestWriter&) = delete;

    // [any thread] Several workers at once, without a lock: each line is one write() on an
    // O_APPEND descriptor, which the kernel places whole (a stream's lines take turns). Throws
    // ToolError: Failure on a write error, BrokenPipe when a stream's reader is gone, Interrupted
    // when a signal ended the run while it waited for a slow one.
    void append(const JobReport& report, Status status, const std::string& relativePath);

    // [any thread] The line for one input, newline included.
    std::string line(const JobReport& report, Status status, const std::string& relativePath) const;

private:
    std::string path;
    RunFacts facts;
    bool stream;
    int descriptor = -1;
    std::atomic<bool> startOnNewLine{false};
    std::mutex streamMutex;
};

}  // namespace sonoloom::tools::denoise
