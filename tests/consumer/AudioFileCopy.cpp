// Copies an audio file into another format, chosen from the output's name, as a user of the
// installed Sonoloom::AudioFile writes it: audiofile-copy INPUT OUTPUT. A failure exits with the
// library's status for it (3: no such input, 10: the output exists), its message on stderr.
#include <sonoloom/audiofile/AtomicFile.h>
#include <sonoloom/audiofile/AudioFileReader.h>
#include <sonoloom/audiofile/AudioFileWriter.h>
#include <sonoloom/audiofile/FileError.h>
#include <sonoloom/audiofile/OutputFormatChooser.h>

#include <cstdio>
#include <optional>
#include <vector>

namespace audiofile = sonoloom::audiofile;

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: audiofile-copy INPUT OUTPUT\n");
        return 2;
    }
    try {
        audiofile::AudioFileReader reader(argv[1], std::nullopt);
        const audiofile::OutputFormat chosen = audiofile::OutputFormatChooser::choose(
            reader.getFormat(), reader.getSampleRate(), reader.getChannels(),
            audiofile::OutputFormatChooser::containerForName(argv[2]), std::nullopt);
        audiofile::AudioFileWriter writer(argv[2], reader.getSampleRate(), reader.getChannels(),
                                          chosen.format, audiofile::AtomicFile::Existing::Keep);
        std::vector<float> block(4096 * static_cast<std::size_t>(reader.getChannels()));
        std::size_t frames = 0;
        while (const std::size_t got = reader.read(block.data(), 4096)) {
            writer.write(block.data(), got);
            frames += got;
        }
        writer.commit();
        std::printf("%zu frames\n", frames);
        return 0;
    } catch (const audiofile::FileError& error) {
        std::fprintf(stderr, "audiofile-copy: %s\n", error.what());
        return static_cast<int>(error.getCode());
    }
}
