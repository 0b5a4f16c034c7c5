// The checked-access helpers: sizes checked, large blocks in whole huge pages and advised whole,
// failures that name the array, the index and the length.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "core/checked.hpp"

namespace {

using kerfa::huge_page_capacity;

constexpr std::uint64_t huge_page = std::uint64_t{2} << 20;
constexpr std::uint64_t small_page = 4096;

// Whether a block of `count` elements of `size` bytes, plus the allocator's 32-byte header, is a
// whole number of huge pages to within one element.
bool whole_huge_pages(std::uint64_t count, std::size_t size) {
    const std::uint64_t used = count * size + 32;
    const std::uint64_t mapped = (used + huge_page - 1) / huge_page * huge_page;
    return mapped - used < size;
}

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
        EXPECT_TRUE(whole_huge_pages(capacity, c.size)) << c.count;  // not one more element would fit
        EXPECT_LE(capacity * c.size, c.count * c.size + huge_page) << c.count;
    }
    // Counts whose byte size overflows are left alone, for the size check to refuse.
    EXPECT_EQ(huge_page_capacity(std::numeric_limits<std::uint64_t>::max(), 8), std::numeric_limits<std::uint64_t>::max());
}

// The advised range against the plain answer: every whole huge page inside the 4 KiB pages that
// hold the block, found by walking the huge pages one by one.
TEST(Checked, HugePageRange) {
    const auto plain = [](std::uintptr_t address, std::size_t bytes) {
        kerfa::AddressRange range;
        if (bytes < 2 * huge_page) {
            return range;
        }
        const std::uintptr_t start = address / small_page * small_page;
        const std::uintptr_t end = (address + bytes + small_page - 1) / small_page * small_page;
        for (std::uintptr_t page = start / huge_page * huge_page; page < end; page += huge_page) {
            if (page >= start && page + huge_page <= end) {
                range.first = range.first == range.last ? page : range.first;
                range.last = page + huge_page;
            }
        }
        return range;
    };
    std::mt19937_64 rng(7);
    for (int i = 0; i < 2000; ++i) {
        const std::uintptr_t address = (std::uintptr_t{1} << 40) + rng() % (64 * huge_page);
        const std::size_t bytes = i % 4 == 0 ? 2 * huge_page - 1 + rng() % 3 : rng() % (12 * huge_page);
        const kerfa::AddressRange got = kerfa::huge_page_range(address, bytes);
        const kerfa::AddressRange expected = plain(address, bytes);
        ASSERT_TRUE(got.first == expected.first && got.last == expected.last)
            << "address " << address << ", " << bytes << " bytes: got [" << got.first << ", " << got.last
            << "), expected [" << expected.first << ", " << expected.last << ")";
    }
    // A block sized by huge_page_capacity behind the allocator's header at a huge-page boundary is
    // advised whole.
    const std::uintptr_t mapping = std::uintptr_t{1} << 40;
    const std::uint64_t count = huge_page_capacity(3'000'001, 8);
    const kerfa::AddressRange whole = kerfa::huge_page_range(mapping + 32, count * 8);
    const std::uint64_t mapped = (count * 8 + 32 + huge_page - 1) / huge_page * huge_page;
    EXPECT_EQ(whole.first, mapping);
    EXPECT_EQ(whole.last, mapping + mapped);
}

// Every way the library makes a large array places it as huge_page_capacity asks; below 4 MiB the
// allocator's own growth stays.
TEST(Checked, LargeArraysFillWholeHugePages) {
    const std::uint64_t count = 3 * huge_page / 8 + 5;
    const std::vector<std::uint64_t> large = kerfa::filled<std::uint64_t>(count, 7);
    ASSERT_EQ(large.size(), count);
    EXPECT_EQ(large.back(), 7U);
    EXPECT_EQ(large.capacity(), huge_page_capacity(count, 8));

    std::vector<std::int64_t> array = {1, 2, 3};
    kerfa::refill<std::int64_t>(array, count, -1);
    EXPECT_EQ(array.capacity(), huge_page_capacity(count, 8));

    const std::vector<std::uint64_t> copy = kerfa::copied(std::span<const std::uint64_t>(large));
    EXPECT_EQ(copy, large);
    EXPECT_EQ(copy.capacity(), huge_page_capacity(count, 8));

    // A log that grows by append: each time it grows past 4 MiB, into whole huge pages.
    std::vector<std::uint64_t> log;
    std::uint64_t grown_large = 0;
    for (std::uint64_t i = 0; i < 3 * huge_page / 8; ++i) {
        const std::size_t before = log.capacity();
        kerfa::append(log, i);
        if (log.capacity() != before && log.capacity() * 8 >= 2 * huge_page) {
            EXPECT_TRUE(whole_huge_pages(log.capacity(), 8)) << "capacity " << log.capacity();
            ++grown_large;
        }
    }
    EXPECT_GT(grown_large, 0U);
    EXPECT_EQ(log[12345], 12345U);
}

TEST(Checked, Failures) {
    const auto failure = [](auto&& call) -> std::string {
        try {
            call();
        } catch (const kerfa::InternalError& error) {
            return error.what();
        }
        return "(no internal error)";
    };
    std::vector<std::uint64_t> xadj = {0, 2, 4};
    EXPECT_EQ(failure([&] { (void)kerfa::at(xadj, 3, "xadj"); }), "index 3 out of range for xadj of length 3");
    EXPECT_EQ(failure([&] { (void)kerfa::at(xadj, std::numeric_limits<std::uint64_t>::max(), "xadj"); }),
              "index 18446744073709551615 out of range for xadj of length 3");
    kerfa::at(xadj, 2, "xadj") = 5;  // the last index is inside, and the access writes through
    EXPECT_EQ(xadj[2], 5U);
    EXPECT_EQ(failure([] { kerfa::require(false, "a precondition"); }), "a precondition");
    EXPECT_EQ(failure([] { kerfa::require(true, "a precondition"); }), "(no internal error)");
    // A byte size that would overflow is an internal error, not a wrapped allocation.
    EXPECT_EQ(failure([] { (void)kerfa::filled<std::uint64_t>(std::numeric_limits<std::uint64_t>::max() / 4, 0); }),
              "array of 4611686018427387903 elements is too large");
    std::vector<std::uint64_t> empty;
    EXPECT_THROW(kerfa::reserve_checked(empty, std::numeric_limits<std::uint64_t>::max()), kerfa::InternalError);
}

TEST(Checked, WeightSumsWrap) {
    constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
    static_assert(kerfa::wrap_add(max, 1) == min && kerfa::wrap_add(min, -1) == max && kerfa::wrap_add(max, max) == -2);
    static_assert(kerfa::wrap_sub(min, 1) == max && kerfa::wrap_sub(0, min) == min && kerfa::wrap_sub(-1, max) == min);
}

}  // namespace
