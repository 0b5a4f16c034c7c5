// The allocation helpers: sizes checked, contents as asked, large blocks in whole huge pages.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "checked.hpp"

namespace {

using kerfa::huge_page_capacity;

constexpr std::uint64_t huge_page = std::uint64_t{2} << 20;

TEST(Checked, HugePageCapacity) {
    struct Case {
        std::uint64_t count;
        std::size_t size;
    };
    // Below 4 MiB nothing changes; from there on the block plus the allocator's 32-byte header
    // fills a whole number of huge pages (to within one element), never smaller than asked and at
    // most one huge page larger.
    const Case cases[] = {{0, 8}, {1, 8}, {(2 * huge_page) / 8 - 1, 8}, {(2 * huge_page) / 8, 8},
                          {(2 * huge_page) / 8 + 1, 8}, {3'000'001, 8}, {1'000'003, 24}, {123'456'789, 1},
                          {(6 * huge_page - 32) / 16, 16}};
    for (const Case& c : cases) {
        const std::uint64_t capacity = huge_page_capacity(c.count, c.size);
        EXPECT_GE(capacity, c.count) << c.count;
        if (c.count * c.size < 2 * huge_page) {
            EXPECT_EQ(capacity, c.count) << c.count;
            continue;
        }
        const std::uint64_t used = capacity * c.size + 32;
        const std::uint64_t mapped = (used + huge_page - 1) / huge_page * huge_page;
        EXPECT_LT(mapped - used, c.size) << c.count;  // not one more element would fit
        EXPECT_LE(capacity * c.size, c.count * c.size + huge_page) << c.count;
    }
    // Counts whose byte size overflows are left alone, for the size check to refuse.
    EXPECT_EQ(huge_page_capacity(std::numeric_limits<std::uint64_t>::max(), 8), std::numeric_limits<std::uint64_t>::max());
}

TEST(Checked, FilledRefillAppend) {
    const std::vector<std::uint64_t> large = kerfa::filled<std::uint64_t>(3 * huge_page / 8 + 5, 7);
    EXPECT_EQ(large.size(), 3 * huge_page / 8 + 5);
    EXPECT_EQ(large.front(), 7U);
    EXPECT_EQ(large.back(), 7U);

    std::vector<std::int64_t> array = {1, 2, 3};
    kerfa::refill<std::int64_t>(array, 5, -1);
    EXPECT_EQ(array, (std::vector<std::int64_t>{-1, -1, -1, -1, -1}));

    std::vector<std::uint64_t> log;
    for (std::uint64_t i = 0; i < 1000; ++i) {
        kerfa::append(log, i);
    }
    ASSERT_EQ(log.size(), 1000U);
    for (std::uint64_t i = 0; i < 1000; ++i) {
        EXPECT_EQ(log[i], i);
    }

    // A byte size that would overflow is an internal error, not a wrapped allocation.
    EXPECT_THROW((void)kerfa::filled<std::uint64_t>(std::numeric_limits<std::uint64_t>::max() / 4, 0),
                 kerfa::InternalError);
    std::vector<std::uint64_t> empty;
    EXPECT_THROW(kerfa::reserve_checked(empty, std::numeric_limits<std::uint64_t>::max()), kerfa::InternalError);
}

}  // namespace
