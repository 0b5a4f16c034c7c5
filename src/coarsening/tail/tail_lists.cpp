// The tail's per-position lists: finding, adding, removing and renaming entries.
#include "coarsening/tail/tail_lists.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace kerfa {

// Keeps one list of entries per position and scans it until it first exceeds 32 entries; from then
// on an index maps each `to` to its place in the list. index_of_ leads from an owner to its slot
// in indices_, so push, remove and rename must change list and index together. A list that shrinks
// again keeps its index until reset, which also has to run before any other call since it sizes
// index_of_.
template <class W>
void TailLists<W>::reset(std::uint64_t owners) {
    lists_.reset(owners);
    refill<id>(index_of_, owners, ListIndex<id>::none);
    indices_.clear();
    direct_indices_ = 0;
}

template <class W>
std::uint64_t TailLists<W>::find(std::uint64_t o, std::uint64_t to) const {
    if (index_of_[o] != ListIndex<id>::none) {
        const id k = indices_[index_of_[o]].find(static_cast<id>(to));
        // The index answers in the width of id, so its none is turned into the 64-bit npos that
        // callers compare with.
        return k == ListIndex<id>::none ? npos : k;
    }
    const Entry* entries = lists_.data(o);
    const std::uint64_t size = lists_.size(o);
    for (std::uint64_t k = 0; k < size; ++k) {
        if (entries[k].to == to) {
            return k;
        }
    }
    return npos;
}

template <class W>
void TailLists<W>::prefetch_find(std::uint64_t o, std::uint64_t to) const {
    if (index_of_[o] != ListIndex<id>::none) {
        indices_[index_of_[o]].prefetch_home(static_cast<id>(to));
    } else {
        lists_.prefetch_entries(o);
    }
}

template <class W>
void TailLists<W>::push(std::uint64_t o, const Entry& entry) {
    lists_.push(o, entry);
    const std::uint64_t size = lists_.size(o);
    if (index_of_[o] != ListIndex<id>::none) {
        ListIndex<id>& index = indices_[index_of_[o]];
        index.insert(entry.to, static_cast<id>(size - 1));
        // A list naming an eighth of all positions gets the array; at most eight lists do, so
        // the arrays take at most as much room as one list per position.
        const std::uint64_t positions = index_of_.size();
        // With 8000 positions the second bound decides: 8000 / 8 is 1000, but 32 * 32 is 1024, so
        // the switch comes at 1025 entries.
        if (!index.direct() && size > positions / 8 && size > indexed_size * 32 && direct_indices_ < 8) {
            index.make_direct(positions);
            ++direct_indices_;
        }
    } else if (size > indexed_size) {
        index_of_[o] = static_cast<id>(indices_.size());
        ListIndex<id>& index = indices_.emplace_back();
        // The new entry is already in the list, so this loop indexes it too.
        for (std::uint64_t k = 0; k < size; ++k) {
            index.insert(lists_.at(o, k).to, static_cast<id>(k));
        }
    }
}

template <class W>
void TailLists<W>::remove(std::uint64_t o, std::uint64_t k) {
    // Read first, because the removal puts another entry at k.
    const id key = lists_.at(o, k).to;
    const std::uint64_t moved = lists_.swap_remove(o, k);
    if (index_of_[o] != ListIndex<id>::none) {
        ListIndex<id>& index = indices_[index_of_[o]];
        index.erase(key);
        // The entry now at k came from `moved`, so its indexed place is corrected; positions found
        // before a removal may be stale.
        if (moved != k) {
            index.set(lists_.at(o, k).to, static_cast<id>(k));
        }
    }
}

template <class W>
void TailLists<W>::rename(std::uint64_t o, std::uint64_t k, std::uint64_t to) {
    Entry& entry = lists_.at(o, k);
    if (index_of_[o] != ListIndex<id>::none) {
        ListIndex<id>& index = indices_[index_of_[o]];
        // The old name is the key to erase, so entry.to is overwritten last.
        index.erase(entry.to);
        index.insert(static_cast<id>(to), static_cast<id>(k));
    }
    entry.to = static_cast<id>(to);
}

template <class W>
void TailLists<W>::shrink() {
    lists_.shrink();
    for (ListIndex<id>& index : indices_) {
        index.shrink();
    }
}

template <class W>
std::uint64_t TailLists<W>::bytes() const {
    std::uint64_t total = lists_.bytes() + bytes_of(index_of_);
    for (const ListIndex<id>& index : indices_) {
        total += index.bytes();
    }
    return total;
}

// The member templates are defined here, so another W needs its own line.
template class TailLists<Narrow>;
template class TailLists<NarrowIds>;
template class TailLists<Wide>;

}  // namespace kerfa
