/*
 * Reads and writes audio files for Python. read decodes a file into a float32 (frames, channels)
 * array with the GIL released, polling SignalCheck between chunks. write checks the array and the
 * rate, and chooses container and format while the GIL is held, so those errors raise at once. It
 * refuses an existing file unless overwrite is set, then releases the GIL to convert, resample if
 * needed, write in chunks and commit. A FileError caught while the GIL is released is kept and
 * raised only after the GIL is back, and after any signal.
 */
#include "AudioFileAccess.h"

#include "AudioArray.h"
#include "ErrorTranslation.h"
#include "FileArguments.h"
#include "SignalCheck.h"

#include <sonoloom/audiofile/AtomicFile.h>
#include <sonoloom/audiofile/AudioFileReader.h>
#include <sonoloom/audiofile/AudioFileWriter.h>
#include <sonoloom/audiofile/FileError.h>
#include <sonoloom/audiofile/LargeOutputRule.h>
#include <sonoloom/audiofile/OutputFormatChooser.h>
#include <sonoloom/denoise/RateConverter.h>

#include <sndfile.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace py = pybind11;

namespace sonoloom::python {

using audiofile::AudioFileReader;
using audiofile::AudioFileWriter;
using audiofile::ExitCode;
using audiofile::FileError;
using audiofile::OutputFormat;
using audiofile::OutputFormatChooser;

namespace {

// The frames read or written at once, between two looks at the signals.
constexpr std::size_t kChunkFrames = 65536;

// The audio at another rate, for a container that cannot hold the array's.
std::vector<float> convertRate(const float* interleaved, std::size_t frames, unsigned channels,
                               int from, int to) {
    // The flush after the main pass emits the samples the converter still holds, so the output's
    // tail is not lost.
    denoise::RateConverter converter(from, to, channels);
    std::vector<float> out;
    converter.processInterleaved(interleaved, frames, out);
    converter.flushInterleaved(out);
    return out;
}

}  // namespace

py::tuple AudioFileAccess::read(const std::string& path, bool strict) {
    // Created before the GIL is released, so signals arriving during the file work are noticed.
    SignalCheck signals;
    std::vector<float> samples;
    int rate = 0;
    std::size_t channels = 1;
    std::optional<FileError> failure;
    {
        // Nothing between here and the end of the block touches a Python object.
        const py::gil_scoped_release released;
        try {
            AudioFileReader reader(path, std::nullopt, strict);
            rate = reader.getSampleRate();
            channels = static_cast<std::size_t>(reader.getChannels());
            // The announced length only reserves memory; the loop still grows the buffer chunk by
            // chunk.
            if (const std::optional<std::uint64_t> announced = reader.getAnnouncedFrames()) {
                samples.reserve(static_cast<std::size_t>(*announced) * channels);
            }
            std::size_t frames = 0;
            for (;;) {
                // After two full stereo reads of 65536 frames, the buffer grows to 3 × 65536 × 2
                // floats, and the next read starts at float 262144.
                samples.resize((frames + kChunkFrames) * channels);
                const std::size_t got =
                    reader.read(samples.data() + frames * channels, kChunkFrames);
                frames += got;
                // Zero frames means the end of the file. A signal stops reading after the current
                // chunk.
                if (got == 0 || signals.check()) {
                    break;
                }
            }
            // Trims the unread part of the last chunk.
            samples.resize(frames * channels);
        } catch (const FileError& error) {
            failure = error;
        }
    }
    // An interruption is raised in preference to a file error.
    signals.raiseIfSignalled();
    if (failure) {
        raiseFileError(failure->getCode(), failure->what());
    }
    const auto frames = static_cast<py::ssize_t>(samples.size() / channels);
    // A new C-order array of shape (frames, channels), filled by copying.
    py::array_t<float> array({frames, static_cast<py::ssize_t>(channels)});
    std::copy(samples.begin(), samples.end(), array.mutable_data());
    return py::make_tuple(std::move(array), rate);
}

py::list AudioFileAccess::write(const std::string& path, const py::array& audio, int sampleRate,
                                bool overwrite, const std::string& container) {
    // Without channelsFirst, write takes 1-D audio or (frames, channels).
    const AudioArray input(audio, false);
    if (input.frames() == 0) {
        raiseFileError(ExitCode::Usage, path + ": no frames to write");
    }
    if (sampleRate < 1 || sampleRate > 768000) {
        raiseFileError(ExitCode::Usage, "sample_rate " + std::to_string(sampleRate) +
                                            ": must be from 1 to 768000 Hz");
    }
    // When no container is named, it is taken from the path's name inside the try, so that failure
    // also raises with the path.
    std::optional<int> chosenContainer = FileArguments::containerNamed(container);
    const auto channels = static_cast<unsigned>(input.channels());
    // The array's own sample format stands where a file's would: int16 stays 16-bit, float stays
    // float where the container holds it.
    const int arrayFormat =
        SF_FORMAT_WAV |
        (input.sampleType() == SampleType::Int16 ? SF_FORMAT_PCM_16 : SF_FORMAT_FLOAT);
    OutputFormat chosen;
    try {
        if (!chosenContainer) {
            chosenContainer = OutputFormatChooser::containerForName(path);
        }
        chosen = OutputFormatChooser::choose(arrayFormat, sampleRate, static_cast<int>(channels),
                                             chosenContainer, std::nullopt);
        // An estimate in 64 bits with one frame of margin: 48000 frames at 48000 Hz written at
        // 44100 Hz give 44101. LargeOutputRule may change the format from it and add notes.
        const std::uint64_t outputFrames = static_cast<std::uint64_t>(input.frames()) *
                                               static_cast<std::uint64_t>(chosen.sampleRate) /
                                               static_cast<std::uint64_t>(sampleRate) +
                                           1;
        chosen.format = audiofile::LargeOutputRule::apply(chosen.format, static_cast<int>(channels),
                                                          outputFrames, chosen.notes);
    } catch (const FileError& error) {
        raiseFileError(error.getCode(), path + ": " + error.what());
    }
    // Runs with the GIL held, before any audio is converted.
    FileArguments::refuseExisting(path, overwrite);
    SignalCheck signals;
    std::vector<float> scratch;
    std::optional<FileError> failure;
    {
        const py::gil_scoped_release released;
        try {
            // This may point into the array's own memory, which input keeps alive while the GIL is
            // released.
            const float* samples = input.interleaved(scratch);
            std::size_t frames = input.frames();
            std::vector<float> converted;
            // Resampled only when the chosen container cannot hold the array's rate. The frame
            // count then follows the converted length.
            if (chosen.sampleRate != sampleRate) {
                converted = convertRate(samples, frames, channels, sampleRate, chosen.sampleRate);
                samples = converted.data();
                frames = converted.size() / channels;
            }
            AudioFileWriter writer(path, chosen.sampleRate, static_cast<int>(channels),
                                   chosen.format,
                                   overwrite ? audiofile::AtomicFile::Existing::Replace
                                             : audiofile::AtomicFile::Existing::Keep,
                                   AudioFileWriter::Length::Known, std::nullopt);
            // Signals are checked before each chunk, so an interruption stops writing within one
            // chunk.
            for (std::size_t done = 0; done < frames && !signals.check();) {
                const std::size_t count = std::min(kChunkFrames, frames - done);
                writer.write(samples + done * channels, count);
                done += count;
            }
            // The file is committed only when no signal came.
            if (!signals.check()) {
                writer.commit();
            }
        } catch (const FileError& error) {
            failure = error;
        }
    }
    signals.raiseIfSignalled();
    if (failure) {
        raiseFileError(failure->getCode(), failure->what());
    }
    // The chooser's notes are returned as a Python list of strings.
    py::list notes;
    for (const std::string& note : chosen.notes) {
        notes.append(note);
    }
    return notes;
}

}  // namespace sonoloom::python
