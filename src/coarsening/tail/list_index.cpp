// The tail's index of one long list: open addressing, or one slot per position for a hub.
#include "coarsening/tail/list_index.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace kerfa {

// The slot count must be a power of two, so that countr_zero gives its logarithm. With 64 slots
// the shift is 58, and the six bits left pick a slot from 0 to 63.
template <class Id>
std::size_t ListIndex<Id>::home(Id key) const {
    // Fibonacci hashing: the top bits of the product spread nearby positions apart.
    const int shift = 64 - std::countr_zero(slots_.size());
    return static_cast<std::size_t>((std::uint64_t{key} * 0x9E3779B97F4A7C15ULL) >> shift);
}

// An empty slot proves the key absent, because erase leaves no gap between an entry and its home.
// The loop ends because the limits in insert and shrink keep at least one slot empty.
template <class Id>
Id ListIndex<Id>::find_hashed(Id key) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = home(key);; i = (i + 1) & mask) {
        if (slots_[i].key == key) {
            return slots_[i].index;
        }
        if (slots_[i].key == none) {
            return none;
        }
    }
}

template <class Id>
void ListIndex<Id>::prefetch_home(Id key) const {
    if (direct_.empty()) {
        prefetch(&slots_[home(key)]);
    } else {
        prefetch(&direct_[key]);
    }
}

// Keys index the array unchecked, so every key, present or later, must be below `positions`. size_
// carries over, and find, insert, set and erase then take their direct_ branch.
template <class Id>
void ListIndex<Id>::make_direct(std::uint64_t positions) {
    direct_ = filled<Id>(positions, none);
    for (const Slot& slot : slots_) {
        if (slot.key != none) {
            direct_[slot.key] = slot.index;
        }
    }
    slots_ = {};
}

template <class Id>
void ListIndex<Id>::shrink() {
    if (!direct_.empty()) {
        return;
    }
    // 84 entries ask for 127 slots and get 128, while 85 ask for 129 and get 256.
    rebuild(3 * (size_ + 1) / 2);
}

template <class Id>
void ListIndex<Id>::grow() {
    // The 33rd entry of a 64-slot table asks for 132 slots and gets 256, so rebuilds stay rare.
    rebuild(4 * (size_ + 1));
}

template <class Id>
void ListIndex<Id>::rebuild(std::uint64_t least) {
    std::size_t capacity = 64;
    while (capacity < least) {
        capacity *= 2;
    }
    std::vector<Slot> old = std::move(slots_);
    slots_ = filled<Slot>(capacity, Slot{none, none});
    for (const Slot& slot : old) {
        if (slot.key != none) {
            std::size_t i = home(slot.key);
            while (slots_[i].key != none) {
                i = (i + 1) & (capacity - 1);
            }
            slots_[i] = slot;
        }
    }
}

// The key must be absent: no search is made for it, and a second copy would survive an erase of
// the first.
template <class Id>
void ListIndex<Id>::insert(Id key, Id index) {
    if (!direct_.empty()) {
        direct_[key] = index;
        ++size_;
        return;
    }
    if (2 * (size_ + 1) > slots_.size()) {
        grow();
    }
    std::size_t i = home(key);
    while (slots_[i].key != none) {
        i = (i + 1) & (slots_.size() - 1);
    }
    slots_[i] = Slot{key, index};
    ++size_;
}

// The key must be present, since this probe does not stop at an empty slot.
template <class Id>
void ListIndex<Id>::set(Id key, Id index) {
    if (!direct_.empty()) {
        direct_[key] = index;
        return;
    }
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = home(key);
    while (slots_[i].key != key) {
        i = (i + 1) & mask;
    }
    slots_[i].index = index;
}

template <class Id>
void ListIndex<Id>::erase(Id key) {
    if (!direct_.empty()) {
        direct_[key] = none;
        --size_;
        return;
    }
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = home(key);
    while (slots_[i].key != key) {
        i = (i + 1) & mask;
    }
    // Backward shift: later slots of the run move up unless their home lies after the hole.
    for (std::size_t next = (i + 1) & mask;; next = (next + 1) & mask) {
        if (slots_[next].key == none) {
            break;
        }
        // With 64 slots, the hole at 63 and next at 0, an entry whose home is 62 lies 2 past its
        // home and 1 past the hole, so it moves. One whose home is 0 stays, since its search never
        // crosses the hole.
        const std::size_t h = home(slots_[next].key);
        // `next` may fill the hole at i when its home is not in the cyclic range (i, next].
        if (((next - h) & mask) >= ((next - i) & mask)) {
            slots_[i] = slots_[next];
            i = next;
        }
    }
    slots_[i] = Slot{none, none};
    --size_;
}

template class ListIndex<std::uint32_t>;
template class ListIndex<std::uint64_t>;

}  // namespace kerfa
