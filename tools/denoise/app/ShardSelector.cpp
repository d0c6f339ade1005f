/*
 * Parses --shard K/N into a ShardSelector and filters the collected inputs down to one shard.
 * parse checks N before K, so the message about K can rely on a valid N. takes hashes an input's
 * relative path with 64-bit FNV-1a and keeps the input when the hash modulo count equals index.
 * select applies takes in list order and copies the kept inputs into a new vector.
 */
#include "app/ShardSelector.h"

#include "common/ToolError.h"

namespace sonoloom::tools::denoise {

using audiofile::ExitCode;

namespace {

// Accepts only 1 to 7 ASCII digits, so the value is at most 9999999 and cannot overflow. A sign, a
// space or empty text is refused, and leading zeros are allowed: "007" gives 7.
bool parseNumber(const std::string& text, std::uint64_t& value) {
    if (text.empty() || text.size() > 7) {
        return false;
    }
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return true;
}

}  // namespace

ShardSelector::ShardSelector(std::uint64_t shardIndex, std::uint64_t shardCount)
    : index(shardIndex), count(shardCount) {}

ShardSelector ShardSelector::parse(const std::string& text) {
    const auto malformed = [&](const std::string& why) {
        return ToolError(ExitCode::Usage, "malformed value for --shard: '" + text + "' (" + why +
                                              "; expected K/N with K from 0 to N-1, e.g. 0/4) "
                                              "(see --help)");
    };
    const std::size_t slash = text.find('/');
    if (slash == std::string::npos) {
        throw malformed("no '/'");
    }
    std::uint64_t shardIndex = 0;
    std::uint64_t shardCount = 0;
    // N is checked first because zero would make the modulo in takes divide by zero, and the K
    // range check below needs a valid N. For example, "3/2" passes both number checks and then
    // fails K < N.
    if (!parseNumber(text.substr(slash + 1), shardCount) || shardCount == 0 ||
        shardCount > kMaxCount) {
        throw malformed("N must be a whole number from 1 to " + std::to_string(kMaxCount));
    }
    if (!parseNumber(text.substr(0, slash), shardIndex)) {
        throw malformed("K must be a whole number");
    }
    if (shardIndex >= shardCount) {
        throw malformed("K counts from 0, so it must be below N");
    }
    return ShardSelector(shardIndex, shardCount);
}

std::uint64_t ShardSelector::hash(std::string_view bytes) {
    // These are the 64-bit FNV offset basis and prime. Each byte is XORed in before the multiply,
    // as FNV-1a requires, and the cast to unsigned char keeps bytes above 127 from being
    // sign-extended.
    std::uint64_t value = 0xcbf29ce484222325ull;
    for (char c : bytes) {
        value ^= static_cast<unsigned char>(c);
        value *= 0x100000001b3ull;
    }
    return value;
}

bool ShardSelector::takes(const std::string& relativePath) const {
    // With the default count of 1 every hash modulo 1 is 0, so the default selector takes every
    // input.
    return hash(relativePath) % count == index;
}

std::vector<CollectedInput> ShardSelector::select(const std::vector<CollectedInput>& inputs) const {
    std::vector<CollectedInput> selected;
    for (const CollectedInput& input : inputs) {
        if (takes(input.relativePath)) {
            selected.push_back(input);
        }
    }
    return selected;
}

}  // namespace sonoloom::tools::denoise
