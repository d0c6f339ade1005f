/*
 * SLAnyMap is an association list of string keys to SLAny values kept in a vector, so iteration
 * follows insertion order and every lookup is a linear scan. set replaces a value in place without
 * moving its key, so a key stays where it was first added.
 */
#include <sonoloom/SLAny.h>

#include <algorithm>

namespace sonoloom {

SLAnyMap::SLAnyMap() = default;

// Going through set means a repeated key keeps its first position and takes the last value:
// {{"a",1},{"a",2}} holds one entry, a with 2.
SLAnyMap::SLAnyMap(std::initializer_list<Entry> initialEntries) {
    entries.reserve(initialEntries.size());
    for (const Entry& entry : initialEntries) set(entry.first, entry.second);
}

bool SLAnyMap::hasKey(const std::string& key) const {
    return std::any_of(entries.begin(), entries.end(),
                       [&](const Entry& entry) { return entry.first == key; });
}

SLAny SLAnyMap::at(const std::string& key) const {
    for (const Entry& entry : entries) {
        if (entry.first == key) return entry.second;
    }
    // Unlike hasKey, a missing key throws std::out_of_range here instead of yielding a value.
    throw std::out_of_range("SLAnyMap: no key '" + key + "'");
}

void SLAnyMap::set(const std::string& key, SLAny value) {
    for (Entry& entry : entries) {
        if (entry.first == key) {
            entry.second = std::move(value);
            return;
        }
    }
    entries.emplace_back(key, std::move(value));
}

bool SLAnyMap::erase(const std::string& key) {
    auto found = std::find_if(entries.begin(), entries.end(),
                              [&](const Entry& entry) { return entry.first == key; });
    if (found == entries.end()) return false;
    entries.erase(found);
    return true;
}

std::size_t SLAnyMap::size() const {
    return entries.size();
}
bool SLAnyMap::empty() const {
    return entries.empty();
}
SLAnyMap::const_iterator SLAnyMap::begin() const {
    return entries.begin();
}
SLAnyMap::const_iterator SLAnyMap::end() const {
    return entries.end();
}

bool SLAnyMap::operator==(const SLAnyMap& other) const {
    // Equal maps hold the same keys with equal values, whatever the insertion order.
    if (entries.size() != other.entries.size()) return false;
    // Equal sizes plus every key found in other with an equal value is enough, because set keeps
    // each key unique.
    for (const Entry& entry : entries) {
        auto found =
            std::find_if(other.entries.begin(), other.entries.end(),
                         [&](const Entry& candidate) { return candidate.first == entry.first; });
        if (found == other.entries.end() || found->second != entry.second) return false;
    }
    return true;
}

}  // namespace sonoloom
