// Every descriptor the tool's file classes open is closed exactly once, also when libsndfile
// refuses the file. A second close of a number is harmless alone, but with -j it closes whatever
// another worker opened under that number in between: its output then fails to write, or its input
// reads as cut off. This executable replaces close() to see the second close directly: it
// fails with EBADF. (Not built in sanitizer trees, whose runtimes provide close() themselves.)
#include <sonoloom/audiofile/AudioFileReader.h>
#include <sonoloom/audiofile/AudioFileWriter.h>
#include "TestAudio.h"
#include "common/ToolError.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <thread>
#include <vector>

namespace {

std::atomic<int> failedCloses{0};

}  // namespace

// Every close() in the process, libsndfile's included, comes here.
extern "C" int close(int descriptor) {
    const long result = ::syscall(SYS_close, descriptor);
    if (result != 0 && errno == EBADF) {
        failedCloses.fetch_add(1);
    }
    return static_cast<int>(result);
}

namespace sonoloom::tools::denoise::test {

using audiofile::AtomicFile;
using audiofile::AudioFileReader;
using audiofile::AudioFileWriter;
namespace {

namespace fs = std::filesystem;

std::size_t openDescriptors() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count;
}

struct OpenCase {
    const char* name;
    bool refused;  // the open is expected to throw ToolError
    std::function<void(const TemporaryDirectory&)> open;
};

void PrintTo(const OpenCase& openCase, std::ostream* stream) {
    *stream << openCase.name;
}

class DescriptorOwnershipTest : public ::testing::TestWithParam<OpenCase> {};

TEST_P(DescriptorOwnershipTest, EachDescriptorIsClosedOnceAndNoneIsLeft) {
    const TemporaryDirectory dir;
    writeBytes(dir / "not-audio.wav", "not audio at all, but long enough to be looked at");
    writeShorts(dir / "tone.wav", 16000, std::vector<std::int16_t>(4800, 8000));
    // First, that the replacement sees closes at all.
    failedCloses = 0;
    ASSERT_NE(close(-1), 0);
    ASSERT_EQ(failedCloses.exchange(0), 1);

    const std::size_t before = openDescriptors();
    bool refused = false;
    try {
        GetParam().open(dir);
    } catch (const ToolError&) {
        refused = true;
    }
    EXPECT_EQ(refused, GetParam().refused);
    EXPECT_EQ(failedCloses.load(), 0) << "a descriptor was closed twice";
    EXPECT_EQ(openDescriptors(), before) << "a descriptor was left open";
}

const OpenCase kOpenCases[] = {
    {"ReaderRefusesNotAudio", true,
     [](const TemporaryDirectory& dir) {
         AudioFileReader reader(dir / "not-audio.wav", std::nullopt);
     }},
    {"ReaderReadsAWholeFile", false,
     [](const TemporaryDirectory& dir) {
         AudioFileReader reader(dir / "tone.wav", std::nullopt);
         std::vector<float> samples(4800);
         while (reader.read(samples.data(), samples.size()) != 0) {
         }
     }},
    // A FIFO carrying a container that cannot be decoded as it arrives is spooled to a temporary
    // file first, which libsndfile then refuses.
    {"ReaderRefusesNotAudioFromAFifo", true,
     [](const TemporaryDirectory& dir) {
         const std::string fifo = dir / "fifo";
         ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
         std::thread writer([&fifo] { writeBytes(fifo, std::string(4096, 'x')); });
         try {
             AudioFileReader reader(fifo, std::nullopt);
         } catch (...) {
             writer.join();
             throw;
         }
         writer.join();
     }},
    {"WriterRefusesAFormatLibsndfileCannotWrite", true,
     [](const TemporaryDirectory& dir) {
         AudioFileWriter writer(dir / "out.wav", 48000, 1, SF_FORMAT_WAV | SF_FORMAT_VORBIS,
                                AtomicFile::Existing::Replace);
     }},
    {"WriterCommitsAFile", false,
     [](const TemporaryDirectory& dir) {
         AudioFileWriter writer(dir / "out.wav", 48000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                                AtomicFile::Existing::Replace);
         const std::vector<float> samples(480, 0.5F);
         writer.write(samples.data(), samples.size());
         writer.commit();
     }},
};

INSTANTIATE_TEST_SUITE_P(Opens, DescriptorOwnershipTest, ::testing::ValuesIn(kOpenCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sonoloom::tools::denoise::test
