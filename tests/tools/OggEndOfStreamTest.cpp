// OggEndOfStream on an Ogg Vorbis file that libsndfile writes, whole and cut in the ways a copy
// can be cut: mid-page, or at a page boundary before the last page.
#include <gtest/gtest.h>
#include "OggEndOfStream.h"
#include "TestAudio.h"

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <functional>
#include <string>

namespace sonoloom::tools::denoise::test {

using audiofile::OggEndOfStream;
namespace {

struct OggCut {
    const char* name;
    std::function<std::string(const std::string&)> cut;  // whole file in, bytes to test out
    bool complete;
};

class OggEndOfStreamTest : public ::testing::TestWithParam<OggCut> {};

TEST_P(OggEndOfStreamTest, TellsAWholeStreamFromACutOne) {
    const TemporaryDirectory dir;
    Audio audio;
    audio.sampleRate = 48000;
    audio.channels = 1;
    audio.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    for (int i = 0; i < 2 * 48000; ++i) {
        audio.samples.push_back(0.3f * std::sin(0.05f * static_cast<float>(i)));
    }
    writeAudio(dir / "whole.ogg", audio);
    writeBytes(dir / "test.ogg", GetParam().cut(readBytes(dir / "whole.ogg")));

    const int descriptor = ::open((dir / "test.ogg").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(descriptor, 0);
    ASSERT_EQ(::lseek(descriptor, 100, SEEK_SET), 100);
    EXPECT_EQ(OggEndOfStream::isComplete(descriptor), GetParam().complete);
    // The reader's position is the decoder's: it must not move.
    EXPECT_EQ(::lseek(descriptor, 0, SEEK_CUR), 100);
    ::close(descriptor);
}

// Everything before the last page.
std::string withoutLastPage(const std::string& bytes) {
    return bytes.substr(0, bytes.rfind("OggS"));
}

INSTANTIATE_TEST_SUITE_P(
    Cuts, OggEndOfStreamTest,
    ::testing::Values(
        OggCut{"Whole", [](const std::string& bytes) { return bytes; }, true},
        OggCut{"CutMidPage",
               [](const std::string& bytes) { return bytes.substr(0, bytes.size() - 10); }, false},
        OggCut{"CutAtAPageBoundary", withoutLastPage, false},
        OggCut{"TrailingBytes", [](const std::string& bytes) { return bytes + "junk"; }, false},
        OggCut{"NotOgg", [](const std::string&) { return std::string(200, 'x'); }, false},
        OggCut{"Empty", [](const std::string&) { return std::string(); }, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sonoloom::tools::denoise::test
