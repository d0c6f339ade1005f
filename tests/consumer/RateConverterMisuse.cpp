// Misuses the installed RateConverter as a caller might, and checks that each misuse is a
// DenoiseError saying what is wrong: built against the installed headers and library only, it
// sees what a user's program sees. Prints one line per case; exits 1 if any case got through.
#include <sonoloom/denoise/DenoiseError.h>
#include <sonoloom/denoise/RateConverter.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

using sonoloom::denoise::DenoiseError;
using sonoloom::denoise::ErrorCode;
using sonoloom::denoise::RateConverter;

namespace {

struct Misuse {
    const char* name;
    ErrorCode code;
    std::function<void()> call;
};

RateConverter::Channels channels(std::size_t count, std::size_t frames) {
    return RateConverter::Channels(count, std::vector<float>(frames, 0.25f));
}

}  // namespace

int main() {
    const std::vector<Misuse> cases = {
        {"no channels", ErrorCode::InvalidChannelCount,
         [] { RateConverter converter(48000, 16000, 0); }},
        {"input with fewer channels", ErrorCode::InvalidChannelCount,
         [] {
             RateConverter converter(48000, 16000, 2);
             RateConverter::Channels output(2);
             converter.process(channels(1, 4800), 0, 4800, output);
         }},
        {"output with fewer channels", ErrorCode::InvalidChannelCount,
         [] {
             RateConverter converter(48000, 16000, 2);
             RateConverter::Channels output(1);
             converter.process(channels(2, 4800), 0, 4800, output);
         }},
        {"offset past the input's end", ErrorCode::InvalidFrameRange,
         [] {
             RateConverter converter(48000, 16000, 1);
             RateConverter::Channels output(1);
             converter.process(channels(1, 4800), 4801, 0, output);
         }},
    };
    int failures = 0;
    for (const Misuse& misuse : cases) {
        try {
            misuse.call();
            std::printf("%s: accepted\n", misuse.name);
            ++failures;
        } catch (const DenoiseError& error) {
            const bool right = error.code() == misuse.code;
            std::printf("%s: %s%s\n", misuse.name, error.what(), right ? "" : " (wrong code)");
            failures += right ? 0 : 1;
        }
    }
    return failures == 0 ? 0 : 1;
}
