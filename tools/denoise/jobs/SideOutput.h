#pragma once

#include <sonoloom/audiofile/AtomicFile.h>

#include <sonoloom/denoise/Denoiser.h>
#include <sonoloom/denoise/Settings.h>

#include <string>

namespace sonoloom::tools::denoise {

// What a job hands a side output's writer once its audio is written.
struct SideOutputSource {
    const sonoloom::denoise::Denoiser& denoiser;
    const sonoloom::denoise::Settings& denoise;
    // Whether a file that appeared at the path during the run may be replaced (-y).
    audiofile::AtomicFile::Existing existing;
};

// Writes one input's side file. Throws ToolError.
using SideOutputWriter = void (*)(const std::string& path, const SideOutputSource& source);

// One kind of per-input side output (--vad's CSV, --spectrogram's picture): how the planner names
// it, how messages call it and what writes it. The command line lists them in SideOutputList.
struct SideOutputKind {
    const char* option;     // "--vad"
    const char* extension;  // ".csv": one file per input in a directory
    const char* clash;      // what two inputs would do: "write the same voice-activity file"
    const char* role;       // in messages about two outputs on one file: "the voice-activity file"
    // Needs the plug-in's voice activity: refused with --bypass, checked when the plug-in loads.
    bool needsVoiceActivity;
    // Refused without an input (the built-in example does not write it).
    bool needsInput;
    // Needs every block's figures kept while the audio streams.
    bool needsBlockHistory;
    // nullptr: drawn while the audio streams (JobVisuals), not from the finished denoiser.
    SideOutputWriter write;
};

// One input's file of one kind.
struct SideOutputFile {
    const SideOutputKind* kind;
    std::string path;
};

}  // namespace sonoloom::tools::denoise
