// The --files-from reader with arbitrary bytes as the list: plain paths or NeMo-style JSONL. A
// malformed list may only end in ToolError (InputUnreadable); every entry it gives back has a
// path, and a relative path under -o DIR that can never leave it.

#include "FuzzSupport.h"
#include "app/InputCollector.h"
#include "common/ToolError.h"

#include <sstream>
#include <string>

using namespace sonoloom::tools::denoise;
using sonoloom::audiofile::ExitCode;

namespace {

bool staysBelow(const std::string& relative) {
    if (relative.empty() || relative.front() == '/') {
        return false;
    }
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = relative.find('/', start);
        const std::string part = relative.substr(start, slash - start);
        if (part == "..") {
            return false;
        }
        if (slash == std::string::npos) {
            return true;
        }
        start = slash + 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    FuzzedDataProvider data(bytes, size);
    // The list's folder, as --files-from gives it: none (standard input), relative or absolute.
    static const char* const kBases[] = {"", "lists", "/data/corpus", "a/../b"};
    const std::string base = kBases[data.ConsumeIntegralInRange<std::size_t>(0, 3)];
    std::istringstream list(data.ConsumeRemainingBytesAsString());
    try {
        for (const CollectedInput& input : InputCollector::readList(list, base, "list.jsonl")) {
            FUZZ_CHECK(!input.path.empty());
            FUZZ_CHECK(staysBelow(input.relativePath));
        }
    } catch (const ToolError& error) {
        FUZZ_CHECK(error.getCode() == ExitCode::InputUnreadable);
    }
    return 0;
}
