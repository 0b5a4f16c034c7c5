// Failure reporting for the checked-access helpers.
#include "core/checked.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace kerfa {

void fail(const std::string& message) { throw InternalError(message); }

void fail_index(const char* array, std::uint64_t index, std::uint64_t length) {
    throw InternalError(std::string("index ") + std::to_string(index) + " out of range for " + array +
                        " of length " + std::to_string(length));
}

namespace {

constexpr std::uint64_t huge_page = std::uint64_t{2} << 20;
constexpr std::uint64_t small_page = 4096;
// Arrays below this size are left to the allocator as they come.
constexpr std::uint64_t large_array = 2 * huge_page;
// What the allocator puts before a large block, rounded up: a request this much short of a whole
// number of huge pages becomes a mapping of exactly that many.
constexpr std::uint64_t allocator_header = 32;

}  // namespace

std::uint64_t huge_page_capacity(std::uint64_t count, std::size_t size) noexcept {
    if (size == 0 || count > (std::uint64_t{1} << 56) / size) {
        return count;  // absurd sizes fail in the allocator as they would anyway
    }
    const std::uint64_t bytes = count * size;
    if (bytes < large_array) {
        return count;
    }
    const std::uint64_t mapped = (bytes + allocator_header + huge_page - 1) / huge_page * huge_page;
    return std::max(count, (mapped - allocator_header) / size);
}

AddressRange huge_page_range(std::uintptr_t address, std::size_t bytes) noexcept {
    if (bytes < large_array) {
        return {};
    }
    // The pages that hold the first and the last byte are ours, so the range may grow out to them:
    // a block mapped as whole huge pages (huge_page_capacity) is then advised whole.
    const std::uintptr_t start = address & ~(small_page - 1);
    const std::uintptr_t end = (address + bytes + small_page - 1) & ~(small_page - 1);
    const std::uintptr_t first = (start + huge_page - 1) & ~(huge_page - 1);
    const std::uintptr_t last = end & ~(huge_page - 1);
    return last > first ? AddressRange{first, last} : AddressRange{};
}

void advise_huge_pages([[maybe_unused]] const void* data, [[maybe_unused]] std::size_t bytes) noexcept {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    const AddressRange range = huge_page_range(reinterpret_cast<std::uintptr_t>(data), bytes);
    if (range.last > range.first) {
        (void)madvise(reinterpret_cast<void*>(range.first), range.last - range.first, MADV_HUGEPAGE);
    }
#endif
}

void raise_allocator_threshold(std::uint64_t bytes) noexcept {
    constexpr std::uint64_t least = std::uint64_t{1} << 18;  // twice the threshold's starting value
    constexpr std::uint64_t most = std::uint64_t{16} << 20;
    if (bytes < least) {
        return;
    }
    void* block = std::malloc(static_cast<std::size_t>(std::min(bytes, most)));
    if (block != nullptr) {
        static_cast<volatile char*>(block)[0] = 0;  // else the compiler may drop the unused pair
    }
    std::free(block);
}

}  // namespace kerfa
