// Checked array access, wrapping arithmetic and the library's one internal-error exception.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace kerfa {

// Thrown when an internal precondition fails: an index outside its array, a failed assertion,
// an array whose byte size would overflow. The bindings turn it into the Python internal error.
class InternalError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

[[noreturn]] void fail(const std::string& message);
[[noreturn]] void fail_index(const char* array, std::uint64_t index, std::uint64_t length);

inline void require(bool condition, const char* message) {
    if (!condition) [[unlikely]] {
        fail(message);
    }
}

// The one bounds-checked accessor: every read or write of a library array whose index is not
// already known to be in range goes through here.
template <class Container>
[[nodiscard]] inline decltype(auto) at(Container& array, std::uint64_t index, const char* name) {
    const auto length = static_cast<std::uint64_t>(std::size(array));
    if (index >= length) [[unlikely]] {
        fail_index(name, index, length);
    }
    return array[static_cast<std::size_t>(index)];
}

// A vector of `count` copies of `value`; a byte size that would overflow is an internal error
// rather than a wrapped allocation.
template <class T>
[[nodiscard]] std::vector<T> filled(std::uint64_t count, T value) {
    if (count > std::numeric_limits<std::size_t>::max() / sizeof(T)) [[unlikely]] {
        fail("array of " + std::to_string(count) + " elements is too large");
    }
    return std::vector<T>(static_cast<std::size_t>(count), value);
}

// Weight sums wrap in two's complement; doing them on unsigned values keeps that defined.
[[nodiscard]] constexpr std::int64_t wrap_add(std::int64_t a, std::int64_t b) noexcept {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}
[[nodiscard]] constexpr std::int64_t wrap_sub(std::int64_t a, std::int64_t b) noexcept {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}

}  // namespace kerfa
