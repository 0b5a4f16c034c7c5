// Many short lists in one array: each owner's entries lie together in one shared pool.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "core/checked.hpp"

namespace kerfa {

// The entries of owner o lie together, with room for `capacity`: in the shared pool while the list
// is short, in an array of its own once it has grown long (the hub of a star), so that growing it
// never moves the pool. A short list that outgrows its room moves to the end of the pool with twice
// the room, leaving a hole; `compact_if_sparse` packs the pool in owner order again once the holes
// outweigh the room in use. Lists laid out in owner order stay near each other until they grow, so
// owners that are near each other in a locality order read nearby memory. Entry order inside a
// list is not kept by removals.
template <class Entry, class Id>
class FlatLists {
public:
    // `owners` empty lists.
    void reset(std::uint64_t owners) {
        refill(heads_, owners, Head{});
        pool_.clear();
        long_.clear();
        room_ = 0;
    }
    // Gives owner o (still empty, and the last to get room so far) room for `count` entries at the
    // end of the pool: called in owner order, it lays the lists out in that order.
    void reserve_at_end(std::uint64_t o, std::uint64_t count) {
        Head& head = heads_[o];
        head.begin = pool_.size();
        head.capacity = static_cast<Id>(count);
        room_ += count;
        grow_pool(pool_.size() + count);
    }

    [[nodiscard]] std::uint64_t size(std::uint64_t o) const { return heads_[o].size; }
    [[nodiscard]] std::span<Entry> list(std::uint64_t o) { return {base(o), heads_[o].size}; }
    [[nodiscard]] std::span<const Entry> list(std::uint64_t o) const { return {base(o), heads_[o].size}; }
    [[nodiscard]] Entry& at(std::uint64_t o, std::uint64_t k) { return base(o)[k]; }
    [[nodiscard]] const Entry& at(std::uint64_t o, std::uint64_t k) const { return base(o)[k]; }
    [[nodiscard]] const Entry* data(std::uint64_t o) const { return base(o); }

    void push(std::uint64_t o, const Entry& entry) {
        Head& head = heads_[o];
        if (head.size == head.capacity) {
            grow_list(o);
        }
        base(o)[head.size] = entry;
        ++head.size;
    }
    // Removes entry k: the last entry takes its place (returns that entry's old index, which is
    // k itself when k was the last).
    std::uint64_t swap_remove(std::uint64_t o, std::uint64_t k) {
        Head& head = heads_[o];
        const std::uint64_t last = head.size - 1;
        Entry* entries = base(o);
        entries[k] = entries[last];
        head.size = static_cast<Id>(last);
        return last;
    }
    void clear(std::uint64_t o) { heads_[o].size = 0; }
    // Packs the pool's lists in owner order, each with its room, when the holes take more of the
    // pool than the lists do. Invalidates every span and reference into the pool.
    void compact_if_sparse() {
        if (pool_.size() <= 2 * room_ + 4096) {
            return;
        }
        std::vector<Entry> packed;
        reserve_checked(packed, room_);
        for (Head& head : heads_) {
            if (head.long_list == no_long_list) {
                const std::uint64_t begin = packed.size();
                packed.insert(packed.end(), pool_.begin() + static_cast<std::ptrdiff_t>(head.begin),
                              pool_.begin() + static_cast<std::ptrdiff_t>(head.begin + head.capacity));
                head.begin = begin;
            }
        }
        pool_ = std::move(packed);
    }
    // Packs every list into the pool in owner order with no room to spare, long ones included:
    // for lists that will mostly be read from now on.
    void shrink() {
        std::uint64_t total = 0;
        for (const Head& head : heads_) {
            total += head.size;
        }
        std::vector<Entry> packed;
        reserve_checked(packed, total);
        for (std::uint64_t o = 0; o < heads_.size(); ++o) {
            Head& head = heads_[o];
            const Entry* entries = base(o);
            const std::uint64_t begin = packed.size();
            packed.insert(packed.end(), entries, entries + head.size);
            head.begin = begin;
            head.capacity = head.size;
            head.long_list = no_long_list;
        }
        pool_ = std::move(packed);
        long_ = {};
        room_ = total;
    }
    void prefetch_head(std::uint64_t o) const { prefetch(&heads_[o]); }
    void prefetch_entries(std::uint64_t o) const { prefetch(base(o)); }
    [[nodiscard]] std::uint64_t bytes() const {
        std::uint64_t total = heads_.capacity() * sizeof(Head) + pool_.capacity() * sizeof(Entry);
        for (const std::vector<Entry>& entries : long_) {
            total += entries.capacity() * sizeof(Entry);
        }
        return total;
    }

private:
    // A list with more room than this lives in an array of its own.
    static constexpr std::uint64_t long_room = 4096;
    static constexpr Id no_long_list = std::numeric_limits<Id>::max();

    struct Head {
        std::uint64_t begin = 0;  // in the pool, which may hold more entries than any Id counts
        Id size = 0;
        Id capacity = 0;
        Id long_list = no_long_list;  // its array in long_, for a long list
    };
    [[nodiscard]] Entry* base(std::uint64_t o) {
        const Head& head = heads_[o];
        return head.long_list == no_long_list ? pool_.data() + head.begin : long_[head.long_list].data();
    }
    [[nodiscard]] const Entry* base(std::uint64_t o) const {
        const Head& head = heads_[o];
        return head.long_list == no_long_list ? pool_.data() + head.begin : long_[head.long_list].data();
    }
    // Twice the room for o's list: at the end of the pool, or in its own array once it is long.
    void grow_list(std::uint64_t o) {
        Head& head = heads_[o];
        const std::uint64_t room = 2 * std::uint64_t{head.capacity} + 2;
        if (head.long_list != no_long_list) {
            std::vector<Entry>& entries = long_[head.long_list];
            reserve_checked(entries, room);
            entries.resize(room);
        } else if (room > long_room) {
            std::vector<Entry> entries;
            reserve_checked(entries, room);
            entries.assign(pool_.begin() + static_cast<std::ptrdiff_t>(head.begin),
                           pool_.begin() + static_cast<std::ptrdiff_t>(head.begin + head.size));
            entries.resize(room);
            room_ -= head.capacity;
            head.long_list = static_cast<Id>(long_.size());
            long_.push_back(std::move(entries));
        } else {
            const std::uint64_t moved = pool_.size();
            grow_pool(moved + room);
            std::copy(pool_.begin() + static_cast<std::ptrdiff_t>(head.begin),
                      pool_.begin() + static_cast<std::ptrdiff_t>(head.begin + head.size),
                      pool_.begin() + static_cast<std::ptrdiff_t>(moved));
            room_ += room - head.capacity;
            head.begin = moved;
        }
        head.capacity = static_cast<Id>(room);
    }
    void grow_pool(std::uint64_t size) {
        if (size > pool_.capacity()) {
            reserve_checked(pool_, 2 * static_cast<std::uint64_t>(pool_.capacity()) + size);
        }
        pool_.resize(size);
    }

    std::vector<Head> heads_;
    std::vector<Entry> pool_;
    std::vector<std::vector<Entry>> long_;
    std::uint64_t room_ = 0;  // the capacities of the lists in the pool, together
};

}  // namespace kerfa
