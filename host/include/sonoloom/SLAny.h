#pragma once

#include <sonoloom/Export.h>
#include <sonoloom/Result.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace sonoloom {

class SLAny;
class SLAnyMap;
using SLAnyList = std::vector<SLAny>;
using SLAnyGetter = std::function<Result<SLAny>()>;
using SLAnySetter = std::function<Result<void>(const SLAny&)>;

// Thrown by SLAny::convert when the held kind is not the wanted one.
class SONOLOOM_API SLAnyConversionError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// A dynamically typed host value. Conversions are strict: a value converts only to its own kind
// (plus integer to floating point), so the text "false" never turns into a boolean.
class SONOLOOM_API SLAny {
public:
    enum class Kind { Empty, Bool, Integer, Float, String, Map, List, Getter, Setter };

    SLAny();
    SLAny(bool value);
    SLAny(const char* value);
    SLAny(std::string value);
    SLAny(const SLAnyMap& value);
    SLAny(SLAnyList value);
    SLAny(SLAnyGetter getter);
    SLAny(SLAnySetter setter);

    template <typename Int,
              std::enable_if_t<std::is_integral_v<Int> && !std::is_same_v<Int, bool>, int> = 0>
    SLAny(Int value) : value(static_cast<std::int64_t>(value)) {}

    template <typename Real, std::enable_if_t<std::is_floating_point_v<Real>, int> = 0>
    SLAny(Real value) : value(static_cast<double>(value)) {}

    Kind getKind() const;
    static const char* kindName(Kind kind);

    // Converts to bool, std::int64_t, double, std::string, SLAnyMap, SLAnyList, SLAnyGetter or
    // SLAnySetter. Throws SLAnyConversionError naming the wanted and the held kind on mismatch.
    template <typename T>
    static T convert(const SLAny& any);

    // Readable form for logs and tools; maps and lists are written out recursively.
    std::string toString() const;

    // Functions compare equal only to copies of the same wrapped function object.
    bool operator==(const SLAny& other) const;
    bool operator!=(const SLAny& other) const { return !(*this == other); }

private:
    using Storage =
        std::variant<std::monostate, bool, std::int64_t, double, std::string,
                     std::shared_ptr<const SLAnyMap>, std::shared_ptr<const SLAnyList>,
                     std::shared_ptr<const SLAnyGetter>, std::shared_ptr<const SLAnySetter>>;

    [[noreturn]] static void throwMismatch(Kind wanted, Kind held);

    Storage value;
};

template <>
SONOLOOM_API bool SLAny::convert<bool>(const SLAny& any);
template <>
SONOLOOM_API std::int64_t SLAny::convert<std::int64_t>(const SLAny& any);
template <>
SONOLOOM_API double SLAny::convert<double>(const SLAny& any);
template <>
SONOLOOM_API std::string SLAny::convert<std::string>(const SLAny& any);
template <>
SONOLOOM_API SLAnyMap SLAny::convert<SLAnyMap>(const SLAny& any);
template <>
SONOLOOM_API SLAnyList SLAny::convert<SLAnyList>(const SLAny& any);
template <>
SONOLOOM_API SLAnyGetter SLAny::convert<SLAnyGetter>(const SLAny& any);
template <>
SONOLOOM_API SLAnySetter SLAny::convert<SLAnySetter>(const SLAny& any);

// String-keyed map of SLAny values. Keeps insertion order; a repeated key keeps its last value.
class SONOLOOM_API SLAnyMap {
public:
    using Entry = std::pair<std::string, SLAny>;
    using const_iterator = std::vector<Entry>::const_iterator;

    SLAnyMap();
    SLAnyMap(std::initializer_list<Entry> entries);

    bool hasKey(const std::string& key) const;
    // Returns a copy of the value; throws std::out_of_range for a missing key.
    SLAny at(const std::string& key) const;
    void set(const std::string& key, SLAny value);
    bool erase(const std::string& key);

    std::size_t size() const;
    bool empty() const;
    const_iterator begin() const;
    const_iterator end() const;

    bool operator==(const SLAnyMap& other) const;
    bool operator!=(const SLAnyMap& other) const { return !(*this == other); }

private:
    std::vector<Entry> entries;
};

}  // namespace sonoloom
