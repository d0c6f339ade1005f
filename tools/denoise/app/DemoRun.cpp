/*
 * Runs the built-in example end to end. It creates the output directory, writes the clip as 16-bit
 * mono WAV, and denoises it with the same FileJob used for ordinary files, with overwriting
 * forced. It then finishes the progress bar, writes the visual report and prints a summary unless
 * quiet. On a failed job it prints the error and returns that job's code, without a report or
 * summary.
 */
#include "app/DemoRun.h"

#include <sonoloom/audiofile/AtomicFile.h>
#include <sonoloom/audiofile/AudioFileWriter.h>
#include "app/ProgressBar.h"
#include "app/RunVisuals.h"
#include "common/ToolError.h"

#include <sndfile.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace sonoloom::tools::denoise {

using audiofile::AtomicFile;
using audiofile::AudioFileWriter;
using audiofile::ExitCode;

namespace {

// canonical needs the file to exist; on any error the path is returned as given.
std::string absolutePath(const std::string& path) {
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::canonical(path, error);
    return error ? path : resolved.string();
}

}  // namespace

int DemoRun::run(const Options& options, const JobSettings& settings, const Host& host,
                 const std::function<void(const std::string&)>& printError) {
    namespace fs = std::filesystem;
    const fs::path directory =
        options.outputDir.empty() ? fs::path(kDirectory) : fs::path(options.outputDir);
    {
        std::error_code error;
        // create_directories reports no error for a directory that already exists, so reruns reuse
        // it.
        fs::create_directories(directory, error);
        if (error) {
            throw ToolError(
                ExitCode::OutputDirUnusable,
                directory.string() + ": cannot create the example's directory: " + error.message());
        }
    }
    const Paths paths{(directory / "noisy.wav").string(), (directory / "denoised.wav").string()};
    // The directory is checked before the clip is built and espeak-ng is run.
    AtomicFile::checkDirectory(paths.noisy);

    // The output directory also serves as espeak-ng's work directory.
    const DefaultClip::Clip clip = DefaultClip::make(directory.string());
    {
        // The writer is committed and destroyed inside this scope, so noisy.wav is complete before
        // the job reads it.
        AudioFileWriter writer(paths.noisy, DefaultClip::kSampleRate, 1,
                               SF_FORMAT_WAV | SF_FORMAT_PCM_16, AtomicFile::Existing::Replace);
        writer.write(clip.samples.data(), clip.samples.size());
        writer.commit();
    }

    // One input, so its visuals are requested at index 0.
    const RunVisuals visuals(options, {{paths.noisy, "noisy.wav"}});
    // The example replaces its own earlier output.
    JobSettings demoSettings = settings;
    demoSettings.overwrite = true;
    FileJob job(paths.noisy, paths.denoised, {}, demoSettings);
    job.setVisuals(visuals.requestFor(0));
    const JobReport report = job.run();
    // The bar is finished before anything is printed, so its line does not mix with the error or
    // summary.
    if (host.progress != nullptr) {
        host.progress->finish();
    }
    if (report.code != ExitCode::Success) {
        printError(report.error);
        return static_cast<int>(report.code);
    }
    // Reached only on success, so a failed run writes no report.
    visuals.writeReport({report}, {job.getReportAssets()});
    if (!options.quiet) {
        printSummary(clip, report, options, host.latency, host.pluginPath, paths);
    }
    return 0;
}

void DemoRun::printSummary(const DefaultClip::Clip& clip, const JobReport& report,
                           const Options& options, std::size_t latency,
                           const std::string& pluginPath, const Paths& paths) {
    // The length includes the lead and tail noise around the speech.
    const double seconds = static_cast<double>(clip.samples.size()) / DefaultClip::kSampleRate;
    std::printf("%s: no input given, so it denoised its built-in example.\n", kProgramName);
    if (!clip.spokenByEspeak) {
        std::printf(
            "  note: %s, so the speech is a synthetic speech-like signal instead "
            "(scripts/setup installs espeak-ng)\n",
            clip.note.c_str());
    }
    std::printf("  noisy:    %s\n", absolutePath(paths.noisy).c_str());
    std::printf(
        "            %.1f s of %s mixed with seeded fan rumble, mains hum and hiss at "
        "%.0f dB SNR; 48000 Hz mono 16-bit WAV\n",
        seconds, clip.spokenByEspeak ? "espeak-ng speech" : "synthetic speech",
        DefaultClip::kSnrDb);
    std::printf("  denoised: %s\n", absolutePath(paths.denoised).c_str());
    const std::string plugInName = std::filesystem::path(pluginPath).filename().string();
    // The delay in ms is samples × 1000 / 48000; for example, 480 samples print as 10.0 ms.
    if (options.keepLatency) {
        std::printf("            RNNoise via %s; its delay kept (--keep-latency)\n",
                    plugInName.c_str());
    } else {
        std::printf(
            "            RNNoise via %s; its measured delay of %zu samples (%.1f ms) "
            "removed, so both files line up\n",
            plugInName.c_str(), latency, static_cast<double>(latency) * 1000.0 / 48000.0);
    }
    std::printf("  %s\n", report.summaryLine().c_str());
    std::printf("Listen to both, or denoise your own recording: %s INPUT OUTPUT (see --help)\n",
                kProgramName);
}

}  // namespace sonoloom::tools::denoise
