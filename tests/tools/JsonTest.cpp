// JsonWriter's escaping and JsonFieldReader's parsing, each against a table, and the two together:
// whatever bytes a path holds, writing it and reading it back gives the same bytes.
#include "common/JsonFieldReader.h"
#include "common/JsonWriter.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace sonoloom::tools::denoise::test {
namespace {

// bytes is a std::string so that rows can hold NULs, built with an explicit length.
struct EscapeCase {
    const char* name;
    std::string bytes;
    std::string json;
};

class JsonEscapeTest : public ::testing::TestWithParam<EscapeCase> {};

// out starts empty, so after the call it holds exactly the quoted string.
TEST_P(JsonEscapeTest, WritesTheSafeForm) {
    std::string out;
    JsonWriter::appendString(out, GetParam().bytes);
    EXPECT_EQ(out, GetParam().json);
}

INSTANTIATE_TEST_SUITE_P(
    Table, JsonEscapeTest,
    ::testing::Values(EscapeCase{"Plain", "a/b c.wav", "\"a/b c.wav\""},
                      EscapeCase{"QuoteAndBackslash", "say \"hi\"\\x", "\"say \\\"hi\\\"\\\\x\""},
                      EscapeCase{"NamedControls", "\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
                      EscapeCase{"OtherControlsAndDelete", std::string("\x01\x1f\x7f", 3),
                                 "\"\\u0001\\u001f\\u007f\""},
                      EscapeCase{"NulInside", std::string("a\0b", 3), "\"a\\u0000b\""},
                      EscapeCase{"ValidUtf8Copied", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xa4",
                                 "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xa4\""},
                      EscapeCase{"Latin1Byte", "caf\xe9.wav", "\"caf\\udce9.wav\""},
                      EscapeCase{"StrayContinuation", "\x80", "\"\\udc80\""},
                      EscapeCase{"OverlongSlash", "\xc0\xaf", "\"\\udcc0\\udcaf\""},
                      EscapeCase{"EncodedSurrogate", "\xed\xa0\x80", "\"\\udced\\udca0\\udc80\""},
                      EscapeCase{"BeyondUnicode", "\xf4\x90\x80\x80",
                                 "\"\\udcf4\\udc90\\udc80\\udc80\""},
                      EscapeCase{"CutShortAtEnd", "ab\xe2\x82", "\"ab\\udce2\\udc82\""},
                      EscapeCase{"LeadThenAscii", "\xc3(", "\"\\udcc3(\""}),
    [](const ::testing::TestParamInfo<EscapeCase>& info) { return info.param.name; });

// Fields come out in call order with no spaces and a newline. The third argument is a fixed number
// of decimals, so 2/3 at 3 gives "0.667", and -0.0001 at 2 gives "0.00" with no minus. Infinities,
// NaN, an empty optional and addNull all write null, and the largest uint64 is printed in full.
TEST(JsonWriterTest, FieldsInOrderNumbersFixedAndNonFiniteAsNull) {
    JsonWriter json;
    json.add("s", "x")
        .add("i", -3)
        .add("u", std::uint64_t{18446744073709551615ull})
        .add("d", 2.0 / 3.0, 3)
        .add("neg_zero", -0.0001, 2)
        .add("inf", -std::numeric_limits<double>::infinity(), 2)
        .add("nan", std::nan(""), 2)
        .add("none", std::optional<double>(), 2)
        .add("some", std::optional<double>(1.5), 1)
        .addNull("n");
    EXPECT_EQ(json.line(),
              "{\"s\":\"x\",\"i\":-3,\"u\":18446744073709551615,\"d\":0.667,\"neg_zero\":0.00,"
              "\"inf\":null,\"nan\":null,\"none\":null,\"some\":1.5,\"n\":null}\n");
    EXPECT_EQ(JsonWriter().line(), "{}\n");
}

// std::nullopt when the line has no top-level "audio_filepath" at all.
struct FieldCase {
    const char* name;
    std::string line;
    std::optional<std::string> value;  // of "audio_filepath"
};

class JsonFieldTest : public ::testing::TestWithParam<FieldCase> {};

// stringField returns the decoded value of the named field, found only at the object's top level.
TEST_P(JsonFieldTest, FindsTheTopLevelField) {
    EXPECT_EQ(JsonFieldReader::stringField(GetParam().line, "audio_filepath"), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(
    Table, JsonFieldTest,
    ::testing::Values(
        FieldCase{"NeMoLine", R"({"audio_filepath": "a/b.wav", "duration": 3.25, "text": "hello"})",
                  "a/b.wav"},
        FieldCase{"FieldLast", R"({"text":"x, \"y\"","audio_filepath":"z.flac"})", "z.flac"},
        FieldCase{"Absent", R"({"path":"z.flac"})", std::nullopt},
        FieldCase{"Empty object", "{}", std::nullopt},
        FieldCase{"NestedNamesAreNotTopLevel",
                  R"({"meta":{"audio_filepath":"inner.wav"},"x":[1,{"audio_filepath":"y"}]})",
                  std::nullopt},
        FieldCase{"NestedThenTopLevel",
                  R"({"meta":{"audio_filepath":"inner.wav"},"audio_filepath":"outer.wav"})",
                  "outer.wav"},
        FieldCase{"AllValueKinds",
                  R"({"a":true,"b":false,"c":null,"d":-1.5e-3,"e":[],"f":{},"audio_filepath":"q"})",
                  "q"},
        FieldCase{"Escapes", R"({"audio_filepath":"a\\b\/c\"d\te\u00e9\ud83c\udfa4"})",
                  "a\\b/c\"d\te\xc3\xa9\xf0\x9f\x8e\xa4"},
        FieldCase{"SurrogateEscapedByte", R"({"audio_filepath":"caf\udce9.wav"})", "caf\xe9.wav"},
        FieldCase{"SpacesAndCarriageReturn", " { \"audio_filepath\" : \"s.wav\" } \r", "s.wav"}),
    [](const ::testing::TestParamInfo<FieldCase>& info) {
        // Test names must be letters, digits or underscores, so "Empty object" becomes
        // "Empty_object".
        std::string name = info.param.name;
        for (char& c : name) {
            // Passing a char through unsigned char first keeps bytes above 0x7F valid for isalnum.
            c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        }
        return name;
    });

struct BadLine {
    const char* name;
    std::string line;
    const char* reason;
};

class JsonBadLineTest : public ::testing::TestWithParam<BadLine> {};

// Refusals are std::invalid_argument, and the reason text must appear in the message.
TEST_P(JsonBadLineTest, IsRefusedWithTheReason) {
    try {
        JsonFieldReader::stringField(GetParam().line, "audio_filepath");
        FAIL() << "accepted";
    } catch (const std::invalid_argument& error) {
        EXPECT_NE(std::string(error.what()).find(GetParam().reason), std::string::npos)
            << error.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, JsonBadLineTest,
    ::testing::Values(
        BadLine{"NotAnObject", R"(["a.wav"])", "expected a JSON object"},
        BadLine{"Unterminated", R"({"audio_filepath":"a.wav)", "unterminated string"},
        BadLine{"MissingBrace", R"({"audio_filepath":"a.wav")", "expected ',' or '}'"},
        BadLine{"TrailingText", R"({"audio_filepath":"a.wav"} x)", "text after the object"},
        BadLine{"TwoObjects", R"({"a":1}{"b":2})", "text after the object"},
        BadLine{"NumberPath", R"({"audio_filepath":12})", "is not a string"},
        BadLine{"RawControl", "{\"audio_filepath\":\"a\tb\"}", "control character"},
        BadLine{"BadEscape", R"({"audio_filepath":"a\qb"})", "bad escape"},
        BadLine{"LoneHighSurrogate", R"({"audio_filepath":"\ud83c.wav"})", "unpaired surrogate"},
        BadLine{"LoneLowSurrogateOutsideBytes", R"({"audio_filepath":"\udfa4"})",
                "unpaired surrogate"},
        BadLine{"BareWord", R"({"a":yes,"audio_filepath":"x"})", "expected a value"},
        BadLine{"BrokenNumber", R"({"a":-,"audio_filepath":"x"})", "malformed number"},
        BadLine{"DeepNesting", "{\"a\":" + std::string(200, '[') + std::string(200, ']') + "}",
                "nested too deeply"}),
    [](const ::testing::TestParamInfo<BadLine>& info) { return info.param.name; });

// All 256 byte values go in, NUL and controls included. Since the value after each byte of 0xC0 or
// more is itself 0xC1 or more, and never a continuation byte, no run from 0x80 up to 0xFF forms
// valid UTF-8. Each of those bytes is therefore escaped one at a time, while the appended valid
// two- and three-byte characters are copied.
TEST(JsonRoundTripTest, EveryByteValueSurvivesWritingAndReading) {
    std::string bytes;
    for (int value = 0; value < 256; ++value) {
        bytes += static_cast<char>(value);
    }
    bytes += "\xc3\xa9\xe2\x82\xac";
    const std::string line = JsonWriter().add("audio_filepath", bytes).line();
    EXPECT_EQ(JsonFieldReader::stringField(line, "audio_filepath"), bytes);
}

}  // namespace
}  // namespace sonoloom::tools::denoise::test
