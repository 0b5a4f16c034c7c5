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

// Asks for transparent huge pages on the whole 2 MiB pages inside [data, data + bytes), for arrays
// of at least a few of them, before they are first touched. Only advice: where it is not honoured
// the memory is the same. Random reads into arrays of tens of megabytes (neighbour ids that do not
// follow the geometry) otherwise miss the TLB on nearly every access.
void advise_huge_pages(const void* data, std::size_t bytes) noexcept;

// Lets a call reuse the pages it releases, for a call whose arrays run to about `bytes` each. The
// allocator maps a block larger than its threshold on its own and unmaps it once released, and
// raises the threshold to the largest such block released (glibc: from 128 KiB up to 32 MiB). A
// process that has released none yet, a fresh one above all, thus gives every array of a call
// fresh pages even where the call has just released as many: on 2 parts of a 2D grid of 10^6
// vertices, 16,500 page faults in such a process against 11,000 in one that has released a block
// of some MiB before, and a tenth more time. Taking and releasing one block of `bytes` (at most
// 16 MiB) first raises the threshold to where the call's own releases of its part vectors take it
// by its end, so the state the call leaves is the same.
void raise_allocator_threshold(std::uint64_t bytes) noexcept;

// The range [first, last) that advise_huge_pages advises for a block at `address` of `bytes`
// bytes: the whole 2 MiB pages inside the 4 KiB pages that hold the block, or an empty range
// (first == last) for a block below the size that is worth it.
struct AddressRange {
    std::uintptr_t first = 0;
    std::uintptr_t last = 0;
};
[[nodiscard]] AddressRange huge_page_range(std::uintptr_t address, std::size_t bytes) noexcept;

// The element count to ask for instead of `count` (elements of `size` bytes) so that a large block
// is a whole number of 2 MiB pages once the allocator has added its header: the system then maps
// it on a 2 MiB boundary, and every page of it can be a huge one. At most 2 MiB more.
[[nodiscard]] std::uint64_t huge_page_capacity(std::uint64_t count, std::size_t size) noexcept;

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

// Room for `count` elements; a byte size that would overflow is an internal error rather than a
// wrapped allocation. Large arrays get huge pages.
template <class T>
void reserve_checked(std::vector<T>& array, std::uint64_t count) {
    if (count > std::numeric_limits<std::size_t>::max() / sizeof(T)) [[unlikely]] {
        fail("array of " + std::to_string(count) + " elements is too large");
    }
    if (count > array.capacity()) {
        array.reserve(static_cast<std::size_t>(huge_page_capacity(count, sizeof(T))));
        advise_huge_pages(array.data(), array.capacity() * sizeof(T));
    }
}


// A hint that `*address` will be read soon. Random reads into large arrays (neighbour ids that do
// not follow the geometry) otherwise wait for memory one after another; issued a few iterations
// ahead, the reads overlap.
template <class T>
inline void prefetch(const T* address) noexcept {
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(address);
#else
    (void)address;
#endif
}

// How far reads run ahead of a loop, in iterations: an index array's entry `far` ahead, the data
// it points to `near` ahead, and what that data names `next` ahead; `entries` is how many entries
// of a list are read ahead.
namespace distance {
constexpr std::uint64_t far = 16;
constexpr std::uint64_t near = 8;
constexpr std::uint64_t next = 4;
constexpr std::uint64_t entries = 16;
}  // namespace distance

// In a loop at index k over [.., end): `read(k + distance)` while that stays inside the loop.
template <class Read>
inline void read_ahead(std::uint64_t k, std::uint64_t distance, std::uint64_t end, Read&& read) {
    if (k < end && distance < end - k) {
        read(k + distance);
    }
}

// `array` = `count` copies of `value`, reusing its storage; sizes are checked as by
// reserve_checked, and large arrays get huge pages.
template <class T>
void refill(std::vector<T>& array, std::uint64_t count, T value) {
    reserve_checked(array, count);
    array.assign(static_cast<std::size_t>(count), value);
}

// A vector of `count` copies of `value`, checked and placed as by refill.
template <class T>
[[nodiscard]] std::vector<T> filled(std::uint64_t count, T value) {
    std::vector<T> array;
    refill(array, count, value);
    return array;
}

// A copy of `source`, placed as by refill.
template <class T>
[[nodiscard]] std::vector<T> copied(std::span<const T> source) {
    std::vector<T> array;
    reserve_checked(array, source.size());
    array.assign(source.begin(), source.end());
    return array;
}

// push_back whose growth goes through reserve_checked, so that a log that grows large gets
// huge pages too.
template <class T>
void append(std::vector<T>& array, const T& value) {
    if (array.size() == array.capacity()) {
        reserve_checked(array, 2 * static_cast<std::uint64_t>(array.capacity()) + 16);
    }
    array.push_back(value);
}

// The bytes an array holds room for.
template <class T>
[[nodiscard]] std::uint64_t bytes_of(const std::vector<T>& array) noexcept {
    return static_cast<std::uint64_t>(array.capacity()) * sizeof(T);
}

// Weight sums wrap in two's complement; doing them on unsigned values keeps that defined.
[[nodiscard]] constexpr std::int64_t wrap_add(std::int64_t a, std::int64_t b) noexcept {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}
[[nodiscard]] constexpr std::int64_t wrap_sub(std::int64_t a, std::int64_t b) noexcept {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}

}  // namespace kerfa
