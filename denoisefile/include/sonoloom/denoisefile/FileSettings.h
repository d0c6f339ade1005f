#pragma once

#include <sonoloom/audiofile/RawFormat.h>
#include <sonoloom/denoise/Settings.h>

#include <atomic>
#include <optional>
#include <string>

namespace sonoloom::denoisefile {

/// How one file is read, denoised and written.
struct FileSettings {
    /// The denoising; the file's own rate and channel count are filled in for it.
    sonoloom::denoise::Settings denoise;
    std::optional<sonoloom::audiofile::RawFormat> raw;  ///< headerless input, read this way
    bool strict = false;              ///< a truncated input is refused rather than read to its cut
    std::optional<int> container;     ///< SF_FORMAT_* major type (plus Ogg codec); else the name's
    std::optional<int> sampleFormat;  ///< SF_FORMAT_* subtype of the output; else the chooser's
    /// A file that appears at the output while the job runs is replaced; otherwise the job fails
    /// with ExitCode::OutputExists and that file stays.
    bool overwrite = false;
    /// Why the plug-in's voice activity cannot be read; empty when it can (or is not known yet).
    std::string voiceActivityError;
    /// Checked between chunks; may be null. Once set, a file's job ends without an output; a
    /// stream's output is finished with what came, and the result says Interrupted.
    const std::atomic<bool>* interrupted = nullptr;
};

}  // namespace sonoloom::denoisefile
