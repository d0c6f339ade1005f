#pragma once

#include "app/InputCollector.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sonoloom::tools::denoise {

// --shard K/N: the share of the inputs that worker K of N takes. K counts from 0 (0 to N-1), as
// Kubernetes' JOB_COMPLETION_INDEX does and as a Slurm array declared --array=0-(N-1) numbers its
// tasks. An input belongs to shard FNV-1a-64(relative path) mod N: its own bytes decide, never
// its place in the list, so every worker that reads the same inputs (in any order, with
// others added or removed) gives each the same shard, and the N shards cover every input exactly
// once.
class ShardSelector {
public:
    static constexpr std::uint64_t kMaxCount = 1000000;

    // Every input: shard 0 of 1.
    ShardSelector() = default;
    ShardSelector(std::uint64_t index, std::uint64_t count);

    // "K/N". Throws ToolError (Usage) naming what is wrong.
    static ShardSelector parse(const std::string& text);

    // 64-bit FNV-1a of the bytes.
    static std::uint64_t hash(std::string_view bytes);

    bool takes(const std::string& relativePath) const;
    // The inputs of this shard, in their order.
    std::vector<CollectedInput> select(const std::vector<CollectedInput>& inputs) const;

    std::uint64_t getIndex() const { return index; }
    std::uint64_t getCount() const { return count; }

private:
    std::uint64_t index = 0;
    std::uint64_t count = 1;
};

}  // namespace sonoloom::tools::denoise
