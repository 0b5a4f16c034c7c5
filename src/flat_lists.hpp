// Many short lists in one array: each owner's entries lie together in one shared pool.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "checked.hpp"

namespace kerfa {

// The entries of owner o are pool[begin .. begin + size), with room for `capacity`. A list that
// outgrows its room moves to the end of the pool with twice the room; the hole it leaves is never
// reused, which costs at most the room of the lists' largest sizes once more. Lists laid out in
// owner order at the start stay near each other until they grow, so owners that are near each
// other in a locality order read nearby memory. Entry order inside a list is not kept by removals.
template <class Entry, class Id>
class FlatLists {
public:
    // `owners` empty lists.
    void reset(std::uint64_t owners) {
        refill(heads_, owners, Head{});
        pool_.clear();
    }
    // Gives owner o (still empty, and the last to get room so far) room for `count` entries at the
    // end of the pool: called in owner order, it lays the lists out in that order.
    void reserve_at_end(std::uint64_t o, std::uint64_t count) {
        Head& head = heads_[o];
        head.begin = pool_.size();
        head.capacity = static_cast<Id>(count);
        grow_pool(pool_.size() + count);
    }

    [[nodiscard]] std::uint64_t size(std::uint64_t o) const { return heads_[o].size; }
    [[nodiscard]] std::span<Entry> list(std::uint64_t o) { return {pool_.data() + heads_[o].begin, heads_[o].size}; }
    [[nodiscard]] std::span<const Entry> list(std::uint64_t o) const {
        return {pool_.data() + heads_[o].begin, heads_[o].size};
    }
    [[nodiscard]] Entry& at(std::uint64_t o, std::uint64_t k) { return pool_[heads_[o].begin + k]; }
    [[nodiscard]] const Entry& at(std::uint64_t o, std::uint64_t k) const { return pool_[heads_[o].begin + k]; }
    [[nodiscard]] const Entry* data(std::uint64_t o) const { return pool_.data() + heads_[o].begin; }

    void push(std::uint64_t o, const Entry& entry) {
        Head& head = heads_[o];
        if (head.size == head.capacity) {
            const std::uint64_t room = 2 * std::uint64_t{head.capacity} + 2;
            const std::uint64_t moved = pool_.size();
            grow_pool(moved + room);
            std::copy(pool_.begin() + head.begin, pool_.begin() + head.begin + head.size, pool_.begin() + moved);
            head.begin = moved;
            head.capacity = static_cast<Id>(room);
        }
        pool_[head.begin + head.size] = entry;
        ++head.size;
    }
    // Removes entry k: the last entry takes its place (returns that entry's old index, which is
    // k itself when k was the last).
    std::uint64_t swap_remove(std::uint64_t o, std::uint64_t k) {
        Head& head = heads_[o];
        const std::uint64_t last = head.size - 1;
        pool_[head.begin + k] = pool_[head.begin + last];
        head.size = static_cast<Id>(last);
        return last;
    }
    void clear(std::uint64_t o) { heads_[o].size = 0; }
    void prefetch_head(std::uint64_t o) const { prefetch(&heads_[o]); }
    void prefetch_entries(std::uint64_t o) const { prefetch(pool_.data() + heads_[o].begin); }
    [[nodiscard]] std::uint64_t pool_size() const { return pool_.size(); }
    [[nodiscard]] std::uint64_t bytes() const {
        return heads_.capacity() * sizeof(Head) + pool_.capacity() * sizeof(Entry);
    }

private:
    struct Head {
        std::uint64_t begin = 0;  // the pool holds up to about three times the entries, beyond any Id
        Id size = 0;
        Id capacity = 0;
    };
    void grow_pool(std::uint64_t size) {
        if (size > pool_.capacity()) {
            reserve_checked(pool_, 2 * static_cast<std::uint64_t>(pool_.capacity()) + size);
        }
        pool_.resize(size);
    }
    std::vector<Head> heads_;
    std::vector<Entry> pool_;
};

}  // namespace kerfa
