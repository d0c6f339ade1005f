#include "app/ManifestWriter.h"

#include "app/JsonWriter.h"
#include "app/WholeLineAppender.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace sonoloom::tools::denoise {

ManifestWriter::ManifestWriter(const std::string& manifestPath, RunFacts runFacts)
    : path(manifestPath), facts(std::move(runFacts)) {
    // Readable too, so that a last line cut by an earlier run can be seen (WholeLineAppender).
    descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (descriptor < 0 && errno == EACCES) {
        descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    }
    if (descriptor < 0) {
        throw ToolError(ExitCode::OutputDirUnusable,
                        path + ": cannot open the manifest: " + std::strerror(errno));
    }
    // Checked once, before any worker appends: a line being written is no cut line.
    startOnNewLine = !WholeLineAppender::endsInNewline(descriptor);
}

ManifestWriter::~ManifestWriter() {
    ::close(descriptor);
}

const char* ManifestWriter::statusName(Status status) {
    switch (status) {
        case Status::Done:
            return "done";
        case Status::Skipped:
            return "skipped";
        case Status::Failed:
            return "failed";
    }
    return "failed";
}

std::string ManifestWriter::line(const JobReport& report, Status status,
                                 const std::string& relativePath) const {
    const auto textOrNull = [](JsonWriter& json, const char* key, const std::string& text) {
        if (text.empty()) {
            json.addNull(key);
        } else {
            json.add(key, text);
        }
    };
    const bool measured = status == Status::Done;
    const auto figure = [&](const std::optional<double>& value) {
        return measured ? value : std::nullopt;
    };
    JsonWriter json;
    json.add("input", report.input)
        .add("output", report.output)
        .add("relative_path", relativePath)
        .add("status", statusName(status))
        .add("exit_status", static_cast<int>(report.code));
    textOrNull(json, "error", report.error);
    json.add("duration", figure(report.audioSeconds), 3);
    if (measured) {
        json.add("sample_rate", report.sampleRate).add("channels", report.channels);
    } else {
        json.addNull("sample_rate").addNull("channels");
    }
    json.add("mean_voice_activity", figure(report.meanVoiceActivity), 4)
        .add("noise_floor_before_db", figure(report.noiseFloorBeforeDb), 2)
        .add("noise_floor_after_db", figure(report.noiseFloorAfterDb), 2)
        .add("level_change_db", figure(report.levelChangeDb), 2)
        .add("speech_level_change_db", figure(report.speechLevelChangeDb), 2)
        .add("input_snr_db", figure(report.inputSnrDb), 2)
        .add("attenuation_limit_db", figure(report.attenuationLimitDb), 2);
    if (measured) {
        json.add("clipped_samples", report.clippedSamples);
    } else {
        json.addNull("clipped_samples");
    }
    json.add("wall_seconds", report.wallSeconds, 3)
        .add("tool_version", facts.toolVersion)
        .add("plugin", facts.pluginPath);
    textOrNull(json, "plugin_version", facts.pluginVersion);
    textOrNull(json, "rnnoise_version", facts.rnnoiseVersion);
    return json.line();
}

void ManifestWriter::append(const JobReport& report, Status status,
                            const std::string& relativePath) {
    const bool newLine = startOnNewLine.exchange(false);
    const std::string text = line(report, status, relativePath);
    if (const int error = WholeLineAppender::append(descriptor, newLine ? "\n" + text : text);
        error != 0) {
        startOnNewLine = newLine;
        throw ToolError(ExitCode::Failure,
                        path + ": cannot write the manifest: " + std::strerror(error));
    }
}

}  // namespace sonoloom::tools::denoise
