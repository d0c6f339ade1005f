// ShardSelector: the hash against published FNV-1a 64 values, the K/N syntax, and that the shards
// of a list partition it whatever order the list comes in.
#include "app/ShardSelector.h"
#include "common/ToolError.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

namespace sonoloom::tools::denoise::test {

using audiofile::ExitCode;
namespace {

// One table row: the input text and the exact 64-bit hash expected for it.
struct HashCase {
    const char* text;
    std::uint64_t hash;
};

class ShardHashTest : public ::testing::TestWithParam<HashCase> {};

// Runs once per row of the Table instantiation below; the comparison is exact.
TEST_P(ShardHashTest, IsFnv1a64) {
    EXPECT_EQ(ShardSelector::hash(GetParam().text), GetParam().hash);
}

// From the reference test vectors of the FNV authors.
INSTANTIATE_TEST_SUITE_P(Table, ShardHashTest,
                         ::testing::Values(HashCase{"", 0xcbf29ce484222325ull},
                                           HashCase{"a", 0xaf63dc4c8601ec8cull},
                                           HashCase{"foobar", 0x85944171f73967e8ull}));

TEST(ShardSelectorTest, HashesTheBytesAsTheyAre) {
    // No case folding, no Unicode normalisation: "é" precomposed and decomposed differ.
    EXPECT_NE(ShardSelector::hash("A.wav"), ShardSelector::hash("a.wav"));
    EXPECT_NE(ShardSelector::hash("\xc3\xa9.wav"), ShardSelector::hash("e\xcc\x81.wav"));
}

// The expected K and N read from the "K/N" text.
struct ShardText {
    const char* text;
    std::uint64_t index;
    std::uint64_t count;
};

class ShardParseTest : public ::testing::TestWithParam<ShardText> {};

TEST_P(ShardParseTest, ReadsKAndN) {
    const ShardSelector shard = ShardSelector::parse(GetParam().text);
    EXPECT_EQ(shard.getIndex(), GetParam().index);
    EXPECT_EQ(shard.getCount(), GetParam().count);
}

// The last row is the largest accepted count; the CountTooLarge row below shows that 1000001 is
// refused.
INSTANTIATE_TEST_SUITE_P(Table, ShardParseTest,
                         ::testing::Values(ShardText{"0/1", 0, 1}, ShardText{"0/4", 0, 4},
                                           ShardText{"3/4", 3, 4},
                                           ShardText{"999999/1000000", 999999, 1000000}));

struct BadShard {
    const char* name;
    const char* text;
    const char* message;
};

class ShardMistakeTest : public ::testing::TestWithParam<BadShard> {};

// Any ToolError must carry the Usage code and contain the row's fragment. An exception of another
// type is not caught here and fails the test as thrown.
TEST_P(ShardMistakeTest, IsAUsageError) {
    try {
        ShardSelector::parse(GetParam().text);
        // FAIL() returns from the test body, so this line is reached only if parse accepted the
        // text.
        FAIL() << "accepted";
    } catch (const ToolError& error) {
        EXPECT_EQ(error.getCode(), ExitCode::Usage);
        EXPECT_NE(std::string(error.what()).find(GetParam().message), std::string::npos)
            << error.what();
    }
}

// The rows keep K within [0, N) and N within 1 to 1000000. "1/2/4" fails on N, which shows
// everything after the first slash is read as N.
INSTANTIATE_TEST_SUITE_P(Table, ShardMistakeTest,
                         ::testing::Values(BadShard{"NoSlash", "3", "no '/'"},
                                           BadShard{"IndexIsCount", "4/4", "K counts from 0"},
                                           BadShard{"ZeroCount", "0/0", "N must be"},
                                           BadShard{"CountTooLarge", "0/1000001", "N must be"},
                                           BadShard{"NegativeIndex", "-1/4", "K must be"},
                                           BadShard{"EmptyIndex", "/4", "K must be"},
                                           BadShard{"Spaces", "1 /4", "K must be"},
                                           BadShard{"TwoSlashes", "1/2/4", "N must be"},
                                           BadShard{"Sign", "+1/4", "K must be"}),
                         [](const ::testing::TestParamInfo<BadShard>& info) {
                             // The row's name becomes the test name suffix, so it must stay a
                             // valid identifier and unique within the table.
                             return info.param.name;
                         });

TEST(ShardSelectorTest, ShardsPartitionAnyOrderOfTheSameList) {
    // 40 speakers × 25 takes give 1000 inputs. Each relative path is distinct, such as
    // "spk3/take12.wav", with the full path under "corpus/".
    std::vector<CollectedInput> inputs;
    for (int speaker = 0; speaker < 40; ++speaker) {
        for (int take = 0; take < 25; ++take) {
            const std::string name =
                "spk" + std::to_string(speaker) + "/take" + std::to_string(take) + ".wav";
            inputs.push_back({"corpus/" + name, name});
        }
    }
    std::vector<CollectedInput> shuffled = inputs;
    // The fixed seed makes the shuffled order the same on every run.
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(5));

    constexpr std::uint64_t kShards = 7;
    std::multiset<std::string> seen;
    for (std::uint64_t k = 0; k < kShards; ++k) {
        const ShardSelector shard(k, kShards);
        const std::vector<CollectedInput> a = shard.select(inputs);
        const std::vector<CollectedInput> b = shard.select(shuffled);
        std::set<std::string> fromA;
        std::set<std::string> fromB;
        for (const CollectedInput& input : a) {
            fromA.insert(input.relativePath);
            seen.insert(input.relativePath);
        }
        for (const CollectedInput& input : b) {
            fromB.insert(input.relativePath);
        }
        // Equal sets from both orders show a shard depends on each path, not on where it stands in
        // the list.
        EXPECT_EQ(fromA, fromB) << "shard " << k;
        // 1000 inputs over 7 shards: a fair hash gives each about 143.
        EXPECT_GT(a.size(), 100u) << "shard " << k;
        EXPECT_LT(a.size(), 190u) << "shard " << k;
    }
    // The multiset records every path drawn from all 7 shards. Holding 1000 entries with each path
    // counted once proves the shards are disjoint and together cover the list.
    EXPECT_EQ(seen.size(), inputs.size());
    for (const CollectedInput& input : inputs) {
        EXPECT_EQ(seen.count(input.relativePath), 1u) << input.relativePath;
    }
}

TEST(ShardSelectorTest, TheWholeListIsOneShardByDefault) {
    const std::vector<CollectedInput> inputs{{"a", "a"}, {"b", "b"}};
    // A default-constructed selector keeps every input.
    EXPECT_EQ(ShardSelector().select(inputs).size(), 2u);
}

}  // namespace
}  // namespace sonoloom::tools::denoise::test
