// The node's property path with arbitrary host values: "enabled" takes booleans only, anything
// else is refused (SLAnyConversionError) without changing the node; other names are unknown; the
// type description answers only for "enabled". Whatever was written last decides whether the
// next block is denoised or copied.

#include "FuzzSupport.h"
#include "NoiseFilterNode.h"
#include "support/BlockSignal.h"

#include <sonoloom/Logger.h>

#include <cstring>
#include <stdexcept>
#include <string>

using namespace sonoloom;
using sonoloom::extensions::rnnoise::NoiseFilterNode;

namespace {

std::string pickName(FuzzedDataProvider& data) {
    return data.ConsumeIntegralInRange<int>(0, 3) == 0 ? data.ConsumeRandomLengthString(24)
                                                       : std::string("enabled");
}

void checkEnabled(NoiseFilterNode& node, bool expected) {
    FUZZ_CHECK(node.getIsEnabled() == expected);
    const Result<SLAny> read = node.getValue("enabled");
    FUZZ_CHECK(read.isSuccess() && read.getValue() == SLAny(expected));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Logger::setSink([](Logger::Level, const std::string&) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    FuzzedDataProvider data(bytes, size);
    NoiseFilterNode node;
    bool enabled = true;

    for (int op = 0; op < 16 && data.remaining_bytes() > 0; ++op) {
        switch (data.ConsumeIntegralInRange<int>(0, 3)) {
            case 0: {
                const std::string name = pickName(data);
                const SLAny value = fuzz::makeAny(data);
                const bool isBool = value.getKind() == SLAny::Kind::Bool;
                bool threw = false;
                try {
                    const Result<void> written = node.setValue(name, value);
                    // Unknown names are an error result, never an exception.
                    FUZZ_CHECK(written.isSuccess() == (name == "enabled"));
                } catch (const SLAnyConversionError&) {
                    threw = true;
                }
                FUZZ_CHECK(threw == (name == "enabled" && !isBool));
                if (name == "enabled" && isBool) enabled = SLAny::convert<bool>(value);
                break;
            }
            case 1: {
                const std::string name = pickName(data);
                FUZZ_CHECK(node.getValue(name).isSuccess() == (name == "enabled"));
                break;
            }
            case 2: {
                const std::string key = data.ConsumeRandomLengthString(24);
                try {
                    const SLAnyMap descriptor = NoiseFilterNode::getNodeTypeInfo().getProperty(key);
                    FUZZ_CHECK(key == "enabled" && descriptor.at("type") == SLAny("boolean"));
                } catch (const std::runtime_error& error) {
                    // what() is a C string: a key with a NUL byte shows up to that byte only.
                    const std::string shown = key.substr(0, key.find('\0'));
                    const std::string expected = "[NodeTypeInfo] Property key '" + shown;
                    FUZZ_CHECK(key != "enabled");
                    FUZZ_CHECK(std::string(error.what()).rfind(expected, 0) == 0);
                }
                break;
            }
            default:
                enabled = data.ConsumeBool();
                node.setIsEnabled(enabled);
                break;
        }
        checkEnabled(node, enabled);
    }

    // The last write decides: a disabled node copies exactly, an enabled one changes the signal.
    hardening::HostBlock io;
    hardening::fillVoiceLikeBlock(io.in.samples.data(), 0);
    FUZZ_CHECK(hardening::acceptMonoBlockFormat(node));
    FUZZ_CHECK(node.process(io.inputs, io.outputs));
    const bool copied = std::memcmp(io.in.samples.data(), io.out.samples.data(),
                                    hardening::kFrames * sizeof(float)) == 0;
    FUZZ_CHECK(copied == !enabled);
    return 0;
}
