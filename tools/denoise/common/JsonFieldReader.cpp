#include "common/JsonFieldReader.h"

#include <stdexcept>

namespace sonoloom::tools::denoise {

namespace {

// Nesting deeper than this is refused rather than risking the stack on a hostile line.
constexpr int kMaxDepth = 64;

// Holds only a view of the line, so the text must outlive the parser; stringField keeps both
// within one expression.
class Parser {
public:
    explicit Parser(std::string_view text) : text(text) {}

    // Requires the whole text to be exactly one object: leading and trailing whitespace is
    // allowed, anything else after the closing brace throws.
    std::optional<std::string> findInObject(std::string_view key) {
        skipSpace();
        expect('{', "a JSON object");
        std::optional<std::string> found;
        skipSpace();
        if (peek() == '}') {
            ++position;
        } else {
            for (;;) {
                skipSpace();
                const std::string name = parseString();
                skipSpace();
                expect(':', "':'");
                skipSpace();
                // When the key appears more than once, each occurrence is decoded and the last one
                // wins.
                if (name == key) {
                    // A matching key whose value is a number, object, null or anything other than
                    // a string throws rather than being skipped.
                    if (peek() != '"') {
                        fail("\"" + std::string(key) + "\" is not a string");
                    }
                    found = parseString();
                } else {
                    skipValue(1);
                }
                skipSpace();
                if (peek() == ',') {
                    ++position;
                    continue;
                }
                expect('}', "',' or '}'");
                break;
            }
        }
        skipSpace();
        // This check turns a valid object followed by more text, such as two objects on one line,
        // into an error.
        if (position != text.size()) {
            fail("text after the object");
        }
        return found;
    }

private:
    // position is 0-based, so the column reported is position + 1; for a missing '{' at the start
    // that is column 1.
    [[noreturn]] void fail(const std::string& why) const {
        throw std::invalid_argument(why + " at column " + std::to_string(position + 1));
    }

    // Returns '\0' past the end, so callers can compare without a bounds check and fall through to
    // an "expected" error.
    char peek() const { return position < text.size() ? text[position] : '\0'; }

    // Consumes the character only on a match; otherwise it throws with `what` naming what was
    // wanted.
    void expect(char c, const char* what) {
        if (position >= text.size() || text[position] != c) {
            fail(std::string("expected ") + what);
        }
        ++position;
    }

    void skipSpace() {
        while (position < text.size() && (text[position] == ' ' || text[position] == '\t' ||
                                          text[position] == '\r' || text[position] == '\n')) {
            ++position;
        }
    }

    // Reads exactly four hex digits in either case. Example: "00e9" gives 0xe9, and "12g4" throws
    // at the 'g'.
    unsigned hex4() {
        if (position + 4 > text.size()) {
            fail("short \\u escape");
        }
        unsigned value = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = text[position++];
            value <<= 4;
            if (c >= '0' && c <= '9') {
                value |= static_cast<unsigned>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                value |= static_cast<unsigned>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                value |= static_cast<unsigned>(c - 'A' + 10);
            } else {
                fail("bad \\u escape");
            }
        }
        return value;
    }

    // Encodes one code point as 1 to 4 UTF-8 bytes. Example: 0xe9 gives 0xc3 0xa9, since 0xe9 >> 6
    // is 3 and 0xe9 & 0x3f is 0x29.
    static void appendUtf8(std::string& out, unsigned code) {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xc0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3f));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xe0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (code & 0x3f));
        } else {
            out += static_cast<char>(0xf0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3f));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (code & 0x3f));
        }
    }

    // Expects position to be on the opening quote and leaves it just past the closing one.
    std::string parseString() {
        expect('"', "a string");
        std::string out;
        for (;;) {
            if (position >= text.size()) {
                fail("unterminated string");
            }
            const char c = text[position++];
            if (c == '"') {
                return out;
            }
            // JSON forbids raw bytes below 0x20 inside strings; bytes 0x80 and above pass through
            // untouched, so the output need not be UTF-8.
            if (static_cast<unsigned char>(c) < 0x20) {
                fail("control character in a string");
            }
            if (c != '\\') {
                out += c;
                continue;
            }
            if (position >= text.size()) {
                fail("unterminated string");
            }
            const char escaped = text[position++];
            // from and to are parallel: the index of the escape letter in from picks its
            // replacement in to, for example 'n' at index 5 gives '\n'.
            static const std::string_view from = "\"\\/bfnrt";
            static const std::string_view to = "\"\\/\b\f\n\r\t";
            const std::size_t which = from.find(escaped);
            if (which != std::string_view::npos) {
                out += to[which];
            } else if (escaped == 'u') {
                appendEscapedCode(out);
            } else {
                fail(std::string("bad escape \\") + escaped);
            }
        }
    }

    void appendEscapedCode(std::string& out) {
        const unsigned code = hex4();
        if (code >= 0xd800 && code <= 0xdbff) {
            const bool pairFollows =
                position + 1 < text.size() && text[position] == '\\' && text[position + 1] == 'u';
            if (pairFollows) {
                position += 2;
                const unsigned low = hex4();
                if (low >= 0xdc00 && low <= 0xdfff) {
                    appendUtf8(out, 0x10000 + ((code - 0xd800) << 10) + (low - 0xdc00));
                    return;
                }
            }
            fail("unpaired surrogate");
        }
        if (code >= 0xdc80 && code <= 0xdcff) {
            out += static_cast<char>(code - 0xdc00);  // a byte that was not UTF-8
            return;
        }
        // Low surrogates from 0xdc00 to 0xdc7f cannot stand for a byte, because bytes below 0x80
        // are always valid UTF-8, so they throw.
        if (code >= 0xdc00 && code <= 0xdfff) {
            fail("unpaired surrogate");
        }
        appendUtf8(out, code);
    }

    // depth counts the containers enclosing the value: top-level members start at 1, and each
    // array or object adds one, up to kMaxDepth.
    void skipValue(int depth) {
        if (depth > kMaxDepth) {
            fail("nested too deeply");
        }
        const char c = peek();
        if (c == '"') {
            parseString();
        } else if (c == '{' || c == '[') {
            const char close = c == '{' ? '}' : ']';
            ++position;
            skipSpace();
            if (peek() == close) {
                ++position;
                return;
            }
            for (;;) {
                skipSpace();
                if (c == '{') {
                    parseString();
                    skipSpace();
                    expect(':', "':'");
                    skipSpace();
                }
                skipValue(depth + 1);
                skipSpace();
                if (peek() == ',') {
                    ++position;
                    continue;
                }
                expect(close, c == '{' ? "',' or '}'" : "',' or ']'");
                return;
            }
        } else if (text.substr(position, 4) == "true" || text.substr(position, 4) == "null") {
            position += 4;
        } else if (text.substr(position, 5) == "false") {
            position += 5;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            skipNumber();
        } else {
            fail("expected a value");
        }
    }

    // Checks the number's shape: an optional '-', digits, an optional fraction, and an optional
    // exponent with a sign. Each digit run must be non-empty, so "1." and "1e" throw.
    void skipNumber() {
        const auto digits = [&]() {
            const std::size_t start = position;
            while (position < text.size() && text[position] >= '0' && text[position] <= '9') {
                ++position;
            }
            if (position == start) {
                fail("malformed number");
            }
        };
        if (peek() == '-') {
            ++position;
        }
        digits();
        if (peek() == '.') {
            ++position;
            digits();
        }
        if (peek() == 'e' || peek() == 'E') {
            ++position;
            if (peek() == '+' || peek() == '-') {
                ++position;
            }
            digits();
        }
    }

    std::string_view text;
    std::size_t position = 0;
};

}  // namespace

std::optional<std::string> JsonFieldReader::stringField(std::string_view line,
                                                        std::string_view key) {
    return Parser(line).findInObject(key);
}

}  // namespace sonoloom::tools::denoise
