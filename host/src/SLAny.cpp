/*
 * SLAny is a tagged value over a std::variant that holds one of the following: nothing, a bool, a
 * 64-bit integer, a double, a string, or a shared const pointer to a map, a list, a getter or a
 * setter. Its constructors wrap compound values in shared_ptr<const>, so copies of an SLAny share
 * one immutable map, list or callable. convert<T> reads a value back out and throws
 * SLAnyConversionError on a kind mismatch. toString renders JSON-like text, and operator==
 * compares by kind and content.
 */
#include <sonoloom/SLAny.h>

#include <cmath>
#include <sstream>

namespace sonoloom {

SLAny::SLAny() = default;
SLAny::SLAny(bool value) : value(value) {}
// A null char pointer becomes an empty string and is never dereferenced.
SLAny::SLAny(const char* value) : value(std::string(value ? value : "")) {}
SLAny::SLAny(std::string value) : value(std::move(value)) {}
SLAny::SLAny(const SLAnyMap& value) : value(std::make_shared<const SLAnyMap>(value)) {}
SLAny::SLAny(SLAnyList value) : value(std::make_shared<const SLAnyList>(std::move(value))) {}
SLAny::SLAny(SLAnyGetter getter) : value(std::make_shared<const SLAnyGetter>(std::move(getter))) {}
SLAny::SLAny(SLAnySetter setter) : value(std::make_shared<const SLAnySetter>(std::move(setter))) {}

// The cast holds only while Kind's enumerators and the variant's alternatives match one for one.
// Reordering either breaks getKind, kindName and every switch below.
SLAny::Kind SLAny::getKind() const {
    // The variant's alternatives are declared in the order of Kind.
    return static_cast<Kind>(value.index());
}

const char* SLAny::kindName(Kind kind) {
    switch (kind) {
        case Kind::Empty:
            return "empty";
        case Kind::Bool:
            return "bool";
        case Kind::Integer:
            return "integer";
        case Kind::Float:
            return "float";
        case Kind::String:
            return "string";
        case Kind::Map:
            return "map";
        case Kind::List:
            return "list";
        case Kind::Getter:
            return "getter";
        case Kind::Setter:
            return "setter";
    }
    // Reached only for a value outside the listed enumerators.
    return "unknown";
}

void SLAny::throwMismatch(Kind wanted, Kind held) {
    throw SLAnyConversionError(std::string("SLAny: cannot convert ") + kindName(held) + " to " +
                               kindName(wanted));
}

template <>
bool SLAny::convert<bool>(const SLAny& any) {
    if (const bool* held = std::get_if<bool>(&any.value)) return *held;
    throwMismatch(Kind::Bool, any.getKind());
}

template <>
std::int64_t SLAny::convert<std::int64_t>(const SLAny& any) {
    if (const std::int64_t* held = std::get_if<std::int64_t>(&any.value)) return *held;
    throwMismatch(Kind::Integer, any.getKind());
}

// Widening goes one way only. A held integer converts to double (5 gives 5.0), but a held double
// asked for as int64_t throws.
template <>
double SLAny::convert<double>(const SLAny& any) {
    if (const double* held = std::get_if<double>(&any.value)) return *held;
    if (const std::int64_t* held = std::get_if<std::int64_t>(&any.value)) {
        return static_cast<double>(*held);
    }
    throwMismatch(Kind::Float, any.getKind());
}

template <>
std::string SLAny::convert<std::string>(const SLAny& any) {
    if (const std::string* held = std::get_if<std::string>(&any.value)) return *held;
    throwMismatch(Kind::String, any.getKind());
}

// Returns a copy of the shared map, so the caller may change it without affecting any SLAny that
// holds it.
template <>
SLAnyMap SLAny::convert<SLAnyMap>(const SLAny& any) {
    if (const auto* held = std::get_if<std::shared_ptr<const SLAnyMap>>(&any.value)) return **held;
    throwMismatch(Kind::Map, any.getKind());
}

template <>
SLAnyList SLAny::convert<SLAnyList>(const SLAny& any) {
    if (const auto* held = std::get_if<std::shared_ptr<const SLAnyList>>(&any.value)) return **held;
    throwMismatch(Kind::List, any.getKind());
}

// Copies the callable out of its shared holder.
template <>
SLAnyGetter SLAny::convert<SLAnyGetter>(const SLAny& any) {
    if (const auto* held = std::get_if<std::shared_ptr<const SLAnyGetter>>(&any.value)) {
        return **held;
    }
    throwMismatch(Kind::Getter, any.getKind());
}

template <>
SLAnySetter SLAny::convert<SLAnySetter>(const SLAny& any) {
    if (const auto* held = std::get_if<std::shared_ptr<const SLAnySetter>>(&any.value)) {
        return **held;
    }
    throwMismatch(Kind::Setter, any.getKind());
}

namespace {

// Escapes only double quotes and backslashes by prefixing a backslash, so a"b becomes "a\"b".
// Other characters, control characters included, pass through as they are.
void quote(std::ostringstream& out, const std::string& text) {
    out << '"';
    for (char c : text) {
        if (c == '"' || c == '\\') out << '\\';
        out << c;
    }
    out << '"';
}

}  // namespace

// Recurses into maps and lists, so nested values print inline. For example, a map with key "x" set
// to the list [1, true] gives {"x": [1, true]}. Map entries print in the map's insertion order.
std::string SLAny::toString() const {
    std::ostringstream out;
    switch (getKind()) {
        case Kind::Empty:
            out << "null";
            break;
        case Kind::Bool:
            out << (std::get<bool>(value) ? "true" : "false");
            break;
        case Kind::Integer:
            out << std::get<std::int64_t>(value);
            break;
        case Kind::Float:
            // Doubles use the stream's default formatting of six significant digits, so 0.1234567
            // prints as 0.123457.
            out << std::get<double>(value);
            break;
        case Kind::String:
            quote(out, std::get<std::string>(value));
            break;
        case Kind::Map: {
            out << '{';
            bool first = true;
            for (const auto& [key, item] : *std::get<std::shared_ptr<const SLAnyMap>>(value)) {
                if (!first) out << ", ";
                first = false;
                quote(out, key);
                out << ": " << item.toString();
            }
            out << '}';
            break;
        }
        case Kind::List: {
            out << '[';
            bool first = true;
            for (const SLAny& item : *std::get<std::shared_ptr<const SLAnyList>>(value)) {
                if (!first) out << ", ";
                first = false;
                out << item.toString();
            }
            out << ']';
            break;
        }
        case Kind::Getter:
            out << "<getter>";
            break;
        case Kind::Setter:
            out << "<setter>";
            break;
    }
    return out.str();
}

// Kinds must match exactly, so integer 1 and float 1.0 are unequal even though convert<double>
// accepts the integer. Maps and lists compare by content. Getters and setters compare by pointer,
// so two copies of one SLAny getter are equal, but two separately wrapped functions are not.
bool SLAny::operator==(const SLAny& other) const {
    if (value.index() != other.value.index()) return false;
    switch (getKind()) {
        case Kind::Empty:
            return true;
        case Kind::Bool:
            return std::get<bool>(value) == std::get<bool>(other.value);
        case Kind::Integer:
            return std::get<std::int64_t>(value) == std::get<std::int64_t>(other.value);
        case Kind::Float:
            return std::get<double>(value) == std::get<double>(other.value);
        case Kind::String:
            return std::get<std::string>(value) == std::get<std::string>(other.value);
        case Kind::Map:
            return *std::get<std::shared_ptr<const SLAnyMap>>(value) ==
                   *std::get<std::shared_ptr<const SLAnyMap>>(other.value);
        case Kind::List:
            return *std::get<std::shared_ptr<const SLAnyList>>(value) ==
                   *std::get<std::shared_ptr<const SLAnyList>>(other.value);
        case Kind::Getter:
            return std::get<std::shared_ptr<const SLAnyGetter>>(value) ==
                   std::get<std::shared_ptr<const SLAnyGetter>>(other.value);
        case Kind::Setter:
            return std::get<std::shared_ptr<const SLAnySetter>>(value) ==
                   std::get<std::shared_ptr<const SLAnySetter>>(other.value);
    }
    return false;
}

}  // namespace sonoloom
