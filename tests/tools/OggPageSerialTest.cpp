// OggPageSerial on Ogg files that libsndfile writes: after the rewrite two writes of the same
// audio are the same bytes, and libsndfile still decodes them (libogg drops any page whose
// checksum is wrong, so a bad checksum shows up as missing audio).
#include <gtest/gtest.h>
#include "OggPageSerial.h"
#include "TestAudio.h"

#include <fcntl.h>
#include <unistd.h>

#include <cmath>

namespace sonoloom::tools::denoise::test {

using audiofile::OggPageSerial;
namespace {

struct OggCodec {
    const char* name;
    int format;
};

class OggPageSerialTest : public ::testing::TestWithParam<OggCodec> {
protected:
    TemporaryDirectory dir;

    Audio tone() const {
        Audio audio;
        audio.sampleRate = 48000;
        audio.channels = 1;
        audio.format = GetParam().format;
        for (int i = 0; i < 48000; ++i) {
            audio.samples.push_back(0.3f * std::sin(0.05f * static_cast<float>(i)));
        }
        return audio;
    }
};

TEST_P(OggPageSerialTest, SameAudioGivesSameBytesThatStillDecode) {
    const Audio audio = tone();
    std::string files[2];
    for (int k = 0; k < 2; ++k) {
        const std::string path = dir / ("tone" + std::to_string(k) + ".ogg");
        writeAudio(path, audio);
        const int descriptor = ::open(path.c_str(), O_RDWR);
        ASSERT_GE(descriptor, 0);
        EXPECT_TRUE(OggPageSerial::rewrite(descriptor));
        ::close(descriptor);
        files[k] = readBytes(path);
        // Sleep past libsndfile's clock-based serial, so that the two would differ without us.
        ::usleep(20000);
    }
    EXPECT_EQ(files[0], files[1]);
    ASSERT_GT(files[0].size(), 27u);
    EXPECT_EQ(files[0].substr(14, 4), "onoS");  // little-endian "Sono"

    const Audio decoded = readAudio(dir / "tone0.ogg");
    EXPECT_EQ(decoded.frames(), audio.frames());

    // The in-memory form gives the same bytes as the file form.
    std::string original = readBytes(dir / "tone1.ogg");
    writeAudio(dir / "tone2.ogg", audio);
    std::string fresh = readBytes(dir / "tone2.ogg");
    EXPECT_TRUE(
        OggPageSerial::rewrite(reinterpret_cast<unsigned char*>(fresh.data()), fresh.size()));
    EXPECT_EQ(fresh, original);
}

INSTANTIATE_TEST_SUITE_P(Codecs, OggPageSerialTest,
                         ::testing::Values(OggCodec{"Vorbis", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
                                           OggCodec{"Opus", SF_FORMAT_OGG | SF_FORMAT_OPUS}),
                         [](const ::testing::TestParamInfo<OggCodec>& info) {
                             return info.param.name;
                         });

TEST(OggPageSerialBytesTest, StopsAtWhatIsNotAWholePage) {
    TemporaryDirectory dir;
    Audio audio;
    audio.sampleRate = 48000;
    audio.channels = 1;
    audio.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    audio.samples.assign(4800, 0.1f);
    writeAudio(dir / "a.ogg", audio);
    const std::string bytes = readBytes(dir / "a.ogg");

    std::string cut = bytes.substr(0, bytes.size() - 1);
    EXPECT_FALSE(OggPageSerial::rewrite(reinterpret_cast<unsigned char*>(cut.data()), cut.size()));
    std::string notOgg = "RIFF" + bytes.substr(4);
    EXPECT_FALSE(
        OggPageSerial::rewrite(reinterpret_cast<unsigned char*>(notOgg.data()), notOgg.size()));
    EXPECT_EQ(notOgg.substr(4), bytes.substr(4));  // left as it was
}

}  // namespace
}  // namespace sonoloom::tools::denoise::test
