// What the first pass over a recording heard whole keeps for the second: in memory, then in an
// unnamed temporary file.
#include "pipeline/RecordingSpool.h"

#include <sonoloom/denoise/DenoiseError.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace sonoloom::tools::denoise::test {
namespace {

using sonoloom::denoise::DenoiseError;
using sonoloom::denoise::ErrorCode;
using sonoloom::denoise::RecordingSpool;

// Sets TMPDIR for one test and puts the old value back.
class TemporaryDirectoryVariable {
public:
    // Saves any existing TMPDIR before overwriting it, so the destructor can put it back.
    explicit TemporaryDirectoryVariable(const std::string& value) {
        if (const char* old = std::getenv("TMPDIR")) {
            saved = old;
        }
        ::setenv("TMPDIR", value.c_str(), 1);
    }
    // Puts the old value back, or removes the variable if it was not set before.
    ~TemporaryDirectoryVariable() {
        if (saved) {
            ::setenv("TMPDIR", saved->c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
    }

private:
    // Empty when TMPDIR was not set at construction.
    std::optional<std::string> saved;
};

// Gives the same bytes on every run: each step advances a 32-bit linear congruential state and
// keeps its top eight bits.
std::vector<std::uint8_t> pattern(std::size_t bytes) {
    std::vector<std::uint8_t> data(bytes);
    std::uint32_t state = 12345;
    for (auto& byte : data) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    return data;
}

struct SpoolCase {
    const char* name;
    std::size_t bytes;
    // Sizes that divide nothing evenly, so chunks cross both the in-memory limit and the read
    // sizes at varied points.
    std::size_t writeSize;  // odd sizes, so that writes and reads straddle every boundary
    std::size_t readSize;
};

class RecordingSpoolTest : public ::testing::TestWithParam<SpoolCase> {};

TEST_P(RecordingSpoolTest, GivesBackWhatWasWrittenThenRefusesToReadPastIt) {
    const SpoolCase& param = GetParam();
    const std::vector<std::uint8_t> data = pattern(param.bytes);
    RecordingSpool spool;
    for (std::size_t at = 0; at < data.size(); at += param.writeSize) {
        spool.write(data.data() + at, std::min(param.writeSize, data.size() - at));
    }
    // Reading starts only after every write.
    spool.startReading();
    std::vector<std::uint8_t> back(data.size());
    for (std::size_t at = 0; at < back.size(); at += param.readSize) {
        spool.read(back.data() + at, std::min(param.readSize, back.size() - at));
    }
    EXPECT_TRUE(back == data);
    std::uint8_t extra = 0;
    try {
        // One byte past what was written must raise a TemporaryFile error, not return stale or
        // zero data.
        spool.read(&extra, 1);
        FAIL() << "read past the end";
    } catch (const DenoiseError& error) {
        EXPECT_EQ(error.code(), ErrorCode::TemporaryFile);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, RecordingSpoolTest,
    ::testing::Values(SpoolCase{"InMemory", 100000, 999, 1237},
                      SpoolCase{"ExactlyTheMemory", RecordingSpool::kMemoryBytes, 4096, 65536},
                      SpoolCase{"SpilledToAFile", RecordingSpool::kMemoryBytes * 2 + 12345,
                                3 * 1000 * 1000 + 7, 777777}),
    [](const auto& info) { return info.param.name; });

TEST(RecordingSpoolErrorTest, AFileThatCannotBeMadeIsATemporaryFileErrorNamingTheDirectory) {
    // Points TMPDIR at a directory that does not exist, so the spool file cannot be created there.
    const TemporaryDirectoryVariable missing("/nonexistent/sonoloom-spool-test");
    RecordingSpool spool;
    const std::vector<std::uint8_t> data = pattern(RecordingSpool::kMemoryBytes);
    spool.write(data.data(), data.size());  // memory only: no file yet
    try {
        // The first byte past kMemoryBytes needs the file, and the error must name the directory
        // it tried.
        spool.write(data.data(), 1);
        FAIL() << "wrote past the memory without a file";
    } catch (const DenoiseError& error) {
        EXPECT_EQ(error.code(), ErrorCode::TemporaryFile);
        EXPECT_NE(std::string(error.what()).find("/nonexistent/sonoloom-spool-test"),
                  std::string::npos)
            << error.what();
    }
}

}  // namespace
}  // namespace sonoloom::tools::denoise::test
