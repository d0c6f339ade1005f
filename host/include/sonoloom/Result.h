#pragma once

#include <string>
#include <utility>
#include <variant>

namespace sonoloom {

// Outcome of a host operation: a value, or an error with a message. Errors never throw.
template <typename T>
class Result {
public:
    Result(T value)
        : state(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit success

    static Result error(std::string message) { return Result(ErrorTag{}, std::move(message)); }

    bool isSuccess() const { return state.index() == 0; }
    explicit operator bool() const { return isSuccess(); }

    // Precondition: isSuccess(). Throws std::bad_variant_access otherwise.
    const T& getValue() const { return std::get<0>(state); }
    T& getValue() { return std::get<0>(state); }

    // Empty on success.
    std::string getError() const { return isSuccess() ? std::string() : std::get<1>(state); }

private:
    struct ErrorTag {};
    Result(ErrorTag, std::string message) : state(std::in_place_index<1>, std::move(message)) {}

    std::variant<T, std::string> state;
};

template <>
class Result<void> {
public:
    Result() = default;  // success

    static Result error(std::string message) {
        Result result;
        result.failed = true;
        result.message = std::move(message);
        return result;
    }

    bool isSuccess() const { return !failed; }
    explicit operator bool() const { return isSuccess(); }
    std::string getError() const { return message; }

private:
    bool failed = false;
    std::string message;
};

}  // namespace sonoloom
