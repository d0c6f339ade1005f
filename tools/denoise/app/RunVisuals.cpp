/*
 * Plans each input's spectrogram and report assets, and writes the run's HTML report page. The
 * constructor records the input paths, builds one visuals request per input through plan, and
 * makes sure the report directory exists and is writable. plan uses the same side-file rule as the
 * job planner, so pictures land where OutputGuard checked, and it attaches report fields only to
 * sampled inputs. After the jobs finish, writeReport turns each JobReport into a row whose cells
 * follow the order of columns.
 */
#include "app/RunVisuals.h"

#include "app/SideFileRule.h"
#include "app/SideOutputList.h"
#include "common/ToolError.h"
#include "report/HtmlReport.h"
#include "report/ReportFile.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace sonoloom::tools::denoise {

using audiofile::ExitCode;

namespace {

// -3.14 prints as "-3.1 dB" and 0 as "+0.0 dB". An absent value prints as "n/a".
std::string decibels(const std::optional<double>& value) {
    if (!value) {
        return "n/a";
    }
    if (std::isinf(*value)) {
        return *value < 0 ? "-inf dB" : "+inf dB";
    }
    char text[32];
    std::snprintf(text, sizeof(text), "%+.1f dB", *value);
    return text;
}

}  // namespace

RunVisuals::RunVisuals(const Options& runOptions, const std::vector<CollectedInput>& runInputs)
    : options(runOptions) {
    namespace fs = std::filesystem;
    for (const CollectedInput& input : runInputs) {
        inputs.push_back(input.path);
    }
    std::error_code error;
    requests =
        plan(options, runInputs,
             !options.spectrogramPath.empty() && fs::is_directory(options.spectrogramPath, error));
    if (options.reportDir.empty()) {
        return;
    }
    // create_directory makes only the last level, so a report directory whose parent is missing
    // fails here. The checks after it also catch a path that exists but is not a directory or
    // cannot be written.
    fs::create_directory(options.reportDir, error);
    if (error || !fs::is_directory(options.reportDir) ||
        ::access(options.reportDir.c_str(), W_OK | X_OK) != 0) {
        throw ToolError(ExitCode::OutputDirUnusable,
                        options.reportDir + ": cannot make the report directory or write into it" +
                            (error ? ": " + error.message() : std::string()));
    }
}

std::vector<JobVisuals::Request> RunVisuals::plan(const Options& options,
                                                  const std::vector<CollectedInput>& inputs,
                                                  bool spectrogramPathIsDirectory) {
    // The same rule as the planner's, so that the job draws where the guard checked.
    const SideOutputRow& pictureRow = SideOutputList::find("--spectrogram");
    SideFileRule pictureFiles(pictureRow.kind, pictureRow.pathIn(options),
                              spectrogramPathIsDirectory, inputs.size());
    // One flag per input: only flagged inputs get a report directory and stem. The others still
    // get their spectrogram path when one was asked for.
    const std::vector<bool> sampled = HtmlReport::chooseSample(inputs.size(), options.reportSample);
    std::vector<JobVisuals::Request> requests;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        JobVisuals::Request request;
        request.width = options.spectrogramWidth;
        request.height = options.spectrogramHeight;
        request.rangeStartSeconds = options.spectrogramStart;
        request.rangeEndSeconds = options.spectrogramEnd;
        request.spectrogramPath = pictureFiles.pathFor(inputs[i]);
        if (!options.reportDir.empty() && sampled[i]) {
            request.reportDirectory = options.reportDir;
            // The stem is built from both the path and the input's index.
            request.reportStem = ReportFile::stemFor(inputs[i].path, i);
        }
        requests.push_back(request);
    }
    return requests;
}

std::vector<std::string> RunVisuals::columns() {
    return {"Duration",
            "Rate, channels",
            "Voice activity",
            "Level change",
            "Noise floor before",
            "Noise floor after",
            "Speech level change",
            "Input SNR",
            "Limit",
            "Clipped samples",
            "Speed",
            "Status"};
}

// Cells are pushed in the same order as columns: duration, rate and channels, voice activity, six
// decibel figures, clipped samples, speed and status. For example, 60 s of audio processed in 2 s
// shows as "30.0x".
std::vector<std::string> RunVisuals::cellsFor(const JobReport& report) {
    const bool done = report.code == ExitCode::Success;
    char text[64];
    std::vector<std::string> cells;
    std::snprintf(text, sizeof(text), "%.2f s", report.audioSeconds);
    cells.emplace_back(done ? text : "n/a");
    if (report.sampleRate > 0) {
        std::snprintf(text, sizeof(text), "%d Hz, %u ch", report.sampleRate, report.channels);
        cells.emplace_back(text);
    } else {
        cells.emplace_back("n/a");
    }
    if (report.quality.meanVoiceActivity) {
        std::snprintf(text, sizeof(text), "%.0f%%", *report.quality.meanVoiceActivity * 100.0);
        cells.emplace_back(text);
    } else {
        cells.emplace_back("n/a");
    }
    for (const auto* figure :
         {&report.quality.levelChangeDb, &report.quality.noiseFloorBeforeDb,
          &report.quality.noiseFloorAfterDb, &report.quality.speechLevelChangeDb,
          &report.quality.inputSnrDb, &report.quality.attenuationLimitDb}) {
        cells.push_back(decibels(*figure));
    }
    cells.push_back(done ? std::to_string(report.clippedSamples) : "n/a");
    if (done && report.wallSeconds > 0.0) {
        std::snprintf(text, sizeof(text), "%.1fx", report.audioSeconds / report.wallSeconds);
        cells.emplace_back(text);
    } else {
        cells.emplace_back("n/a");
    }
    if (done) {
        cells.emplace_back("ok");
    } else if (report.error.empty()) {
        cells.emplace_back(report.code == ExitCode::Interrupted ? "interrupted" : "failed");
    } else {
        cells.push_back(report.error);
    }
    return cells;
}

void RunVisuals::writeReport(const std::vector<JobReport>& reports,
                             const std::vector<ReportAssets>& assets) const {
    if (options.reportDir.empty()) {
        return;
    }
    HtmlReport page("sonoloom-denoise report", columns());
    for (std::size_t i = 0; i < reports.size(); ++i) {
        HtmlReport::Row row;
        // A row takes its name from the collected input when there is one at that index, and
        // otherwise from the report's own input.
        row.name = JobReport::displayName(i < inputs.size() ? inputs[i] : reports[i].input, false);
        row.cells = cellsFor(reports[i]);
        row.failed = reports[i].code != ExitCode::Success;
        if (i < assets.size()) {
            row.assets = assets[i];
        }
        page.addRow(row);
    }
    try {
        ReportFile::write((std::filesystem::path(options.reportDir) / kPageName).string(),
                          page.render());
    } catch (const std::runtime_error& error) {
        // A failure to write the page becomes a ToolError with the Failure exit code and the same
        // message.
        throw ToolError(ExitCode::Failure, error.what());
    }
}

}  // namespace sonoloom::tools::denoise
