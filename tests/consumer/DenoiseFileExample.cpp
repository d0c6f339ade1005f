// Denoises an audio file into another, in the format the output's name says, as a user of the
// installed Sonoloom::DenoiseFile writes it: denoise-file INPUT OUTPUT. Prints the manifest
// line's duration and channels; a failure exits with the command line's status for it (3: no such
// input, 10: the output exists), its message on stderr.
#include <sonoloom/denoisefile/FileDenoiser.h>
#include <sonoloom/denoisefile/ManifestRecord.h>

#include <cstdio>

namespace denoisefile = sonoloom::denoisefile;

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: denoise-file INPUT OUTPUT\n");
        return 2;
    }
    denoisefile::FileSettings settings;
    settings.denoise.attenuationLimitDb = 30.0;
    const denoisefile::FileResult result =
        denoisefile::FileDenoiser(argv[1], argv[2], settings).run();
    if (result.code != sonoloom::audiofile::ExitCode::Success) {
        std::fprintf(stderr, "denoise-file: %s\n", result.error.c_str());
        return static_cast<int>(result.code);
    }
    const auto facts = denoisefile::ManifestRecord::factsOf(result.pluginPath);
    for (const denoisefile::RecordField& field : denoisefile::ManifestRecord::fields(
             result, denoisefile::ManifestRecord::Status::Done, argv[1], facts)) {
        if (field.key == "duration") {
            std::printf("duration %.*f\n", field.decimals, field.figure);
        } else if (field.key == "channels") {
            std::printf("channels %lld\n", static_cast<long long>(field.integer));
        }
    }
    return 0;
}
