// sonoloom-denoise's input path with arbitrary bytes as the input file: AudioFileReader opens it
// (as a container libsndfile recognises, or as headerless PCM given with --raw) and reads it to
// the end. Bad input may only end in FileError with one of the bad-input statuses; anything else
// escaping, or a crash, is a fault.

#include <sonoloom/audiofile/AudioFileReader.h>
#include <sonoloom/audiofile/FileError.h>

#include "FuzzSupport.h"

#include <sndfile.h>
#include <sys/mman.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

using namespace sonoloom::audiofile;

namespace {

int inputDescriptor = -1;
std::string inputPath;

// Headerless PCM settings as --raw would give them.
RawFormat pickRaw(FuzzedDataProvider& data) {
    static constexpr int kSubtypes[] = {SF_FORMAT_PCM_S8, SF_FORMAT_PCM_U8, SF_FORMAT_PCM_16,
                                        SF_FORMAT_PCM_24, SF_FORMAT_PCM_32, SF_FORMAT_FLOAT,
                                        SF_FORMAT_DOUBLE, SF_FORMAT_ULAW,   SF_FORMAT_ALAW};
    RawFormat raw;
    raw.sampleRate = data.ConsumeIntegralInRange<int>(1, 384000);
    raw.channels = data.ConsumeIntegralInRange<int>(1, 8);
    raw.sampleFormat =
        kSubtypes[data.ConsumeIntegralInRange<std::size_t>(0, std::size(kSubtypes) - 1)];
    return raw;
}

bool isBadInputStatus(ExitCode code) {
    return code == ExitCode::InputUnreadable || code == ExitCode::InputEmpty ||
           code == ExitCode::InputTruncated;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // An in-memory file with a path, so each input costs no disk I/O and leaves nothing behind.
    inputDescriptor = memfd_create("sonoloom-fuzz-input", MFD_CLOEXEC);
    FUZZ_CHECK(inputDescriptor >= 0);
    inputPath = "/proc/self/fd/" + std::to_string(inputDescriptor);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    // The first byte says whether the file is read as headerless PCM and whether a truncated file
    // is refused (--strict) or read up to its end; the rest is the file.
    if (size == 0) return 0;
    const bool asRaw = (bytes[0] & 0x80) != 0;
    const bool strict = (bytes[0] & 0x40) == 0;
    std::optional<RawFormat> raw;
    std::size_t skip = 1;
    if (asRaw) {
        FuzzedDataProvider settings(bytes + 1, std::min<std::size_t>(size - 1, 12));
        raw = pickRaw(settings);
        skip += 12;
    }
    const std::uint8_t* file = bytes + std::min(skip, size);
    const std::size_t fileSize = size - std::min(skip, size);

    FUZZ_CHECK(ftruncate(inputDescriptor, 0) == 0);
    FUZZ_CHECK(pwrite(inputDescriptor, file, fileSize, 0) == static_cast<ssize_t>(fileSize));

    try {
        AudioFileReader reader(inputPath, raw, strict);
        FUZZ_CHECK(reader.getSampleRate() > 0 && reader.getChannels() > 0);
        constexpr std::size_t kChunkFrames = 256;
        std::vector<float> chunk(kChunkFrames * static_cast<std::size_t>(reader.getChannels()));
        const std::optional<std::uint64_t> announced = reader.getAnnouncedFrames();
        std::uint64_t total = 0;
        for (;;) {
            const std::size_t got = reader.read(chunk.data(), kChunkFrames);
            FUZZ_CHECK(got <= kChunkFrames);
            if (got == 0) break;
            total += got;
        }
        // A read that ends without complaint delivered something, and all that was announced
        // unless it warned of a cut; only a lenient reader warns.
        FUZZ_CHECK(total > 0);
        FUZZ_CHECK(!strict || reader.getTruncationWarning().empty());
        if (announced && reader.getTruncationWarning().empty()) FUZZ_CHECK(total >= *announced);
        // Reading past the end stays at the end.
        FUZZ_CHECK(reader.read(chunk.data(), kChunkFrames) == 0);
    } catch (const FileError& error) {
        FUZZ_CHECK(isBadInputStatus(error.getCode()));
    }
    return 0;
}
