// Failure reporting for the checked-access helpers.
#include "checked.hpp"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace kerfa {

void fail(const std::string& message) { throw InternalError(message); }

void fail_index(const char* array, std::uint64_t index, std::uint64_t length) {
    throw InternalError(std::string("index ") + std::to_string(index) + " out of range for " + array +
                        " of length " + std::to_string(length));
}

// Advises only the whole 2 MiB pages inside the range, so memory beside the array is left alone.
// The result of madvise is dropped: a refusal costs speed, never correctness.
void advise_huge_pages([[maybe_unused]] const void* data, [[maybe_unused]] std::size_t bytes) noexcept {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t huge_page = std::uintptr_t{2} << 20;
    // Below 8 MiB no system call is made.
    if (bytes < 4 * huge_page) {
        return;
    }
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    // The start rounds up and the end down: 3 MiB to 13 MiB becomes 4 MiB to 12 MiB.
    const std::uintptr_t first = (start + huge_page - 1) & ~(huge_page - 1);
    const std::uintptr_t last = (start + bytes) & ~(huge_page - 1);
    if (last > first) {
        (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    }
#endif
}

}  // namespace kerfa
