// Each vertex's connections to the parts of k-way refinement, all lists in one pool.
#include "refinement/connections.hpp"

#include <algorithm>

namespace kerfa::refinement {

// Numbering of lists restarts at 0 and `open` raises it before any `add`, so the first list is
// number 1 and a 0 in `list_of_part_` matches no list.
template <class Id, class Wgt>
void Connections<Id, Wgt>::reset(std::uint64_t n, std::uint64_t parts) {
    refill<Id>(state_of_, n, no_state);
    vertex_.clear();
    pool_.clear();
    refill<std::uint64_t>(list_of_part_, parts, 0);
    refill<Id>(slot_of_part_, parts, 0);
    lists_opened_ = 0;
}

// Compaction can change every `begin`, so positions into the pool taken before this call are stale
// after it. Reserving at least double the old capacity keeps repeated growth cheap.
template <class Id, class Wgt>
void Connections<Id, Wgt>::make_room(std::uint64_t extra) {
    constexpr std::uint64_t limit = std::numeric_limits<Id>::max();
    if (pool_.size() + extra > limit) {
        compact();
        require(pool_.size() + extra <= limit, "too many connections");
    }
    if (pool_.size() + extra > pool_.capacity()) {
        reserve_checked(pool_, 2 * static_cast<std::uint64_t>(pool_.capacity()) + extra);
    }
}

template <class Id, class Wgt>
void Connections<Id, Wgt>::open(std::uint64_t v, std::uint64_t entries) {
    // An open list still has size 0 until `close`, so packing would drop its slots.
    make_room(entries);  // before the list starts: packing the pool never moves an open list
    ++lists_opened_;
    if (state_of_[v] == no_state) {
        state_of_[v] = static_cast<Id>(vertex_.size());
        append(vertex_, Vertex{});
    }
    Vertex& state = vertex_[state_of_[v]];
    state.locked = 0;
    state.internal = 0;
    state.begin = static_cast<Id>(pool_.size());
    state.size = 0;
}

// Part numbers compared with the current list number make old marks expire without clearing the
// arrays. The recorded position is relative to `begin`.
template <class Id, class Wgt>
void Connections<Id, Wgt>::add(std::uint64_t v, std::uint64_t own_part, std::uint64_t part, weight w) {
    if (part == own_part) {
        add_internal(v, w);
    } else if (list_of_part_[part] != lists_opened_) {
        list_of_part_[part] = lists_opened_;
        slot_of_part_[part] = static_cast<Id>(pool_.size() - vertex_[state_of_[v]].begin);
        pool_.push_back(Slot{static_cast<Id>(part), static_cast<Wgt>(w), no_node});
    } else {
        Slot& slot = pool_[vertex_[state_of_[v]].begin + slot_of_part_[part]];
        slot.sum = static_cast<Wgt>(wrap_add(slot.sum, w));
    }
}

// Takes everything from `begin` to the end of the pool as v's list, so no other list may be opened
// or grown since `open`. Sums 2, 4 and -2 for parts 3, 5 and 3 give slots 0 and 4; only part 5
// stays, with size and `positive` both 1.
template <class Id, class Wgt>
void Connections<Id, Wgt>::close(std::uint64_t v) {
    // Parts whose entries cancel to 0 are no connection at all.
    Vertex& state = vertex_[state_of_[v]];
    std::uint64_t kept = state.begin;
    state.positive = 0;
    for (std::uint64_t i = state.begin; i < pool_.size(); ++i) {
        if (pool_[i].sum != 0) {
            state.positive += pool_[i].sum > 0 ? 1 : 0;
            pool_[kept++] = pool_[i];
        }
    }
    pool_.resize(kept);
    state.size = static_cast<Id>(kept - state.begin);
    state.capacity = state.size;
}

template <class Id, class Wgt>
std::uint32_t Connections<Id, Wgt>::shift(std::uint64_t v, std::uint64_t part, weight w, bool subtract) {
    // A zero weight for an unlisted part would otherwise append a slot whose sum is 0.
    if (w == 0) {
        return no_node;
    }
    Vertex& state = vertex_[state_of_[v]];
    const std::uint64_t first = state.begin;
    for (std::uint64_t i = first; i < first + state.size; ++i) {
        if (pool_[i].part != part) {
            continue;
        }
        const weight before = pool_[i].sum;
        const weight after = subtract ? wrap_sub(before, w) : wrap_add(before, w);
        // Taking out the old sign and adding the new one covers every crossing: 3 minus 5 gives
        // -2, so the count drops by one.
        state.positive -= before > 0 ? 1 : 0;
        state.positive += after > 0 ? 1 : 0;
        if (after != 0) {
            pool_[i].sum = static_cast<Wgt>(after);
            return no_node;
        }
        const std::uint32_t gone = pool_[i].node;
        // The last slot fills the hole, so slot order is not stable across calls. The freed place
        // stays within the list's capacity for a later part.
        pool_[i] = pool_[first + state.size - 1];
        --state.size;
        return gone;
    }
    const weight sum = subtract ? wrap_sub(0, w) : w;
    // A freshly closed or packed list has no spare room, so its first new part leads here.
    // Capacity 4 becomes 10, and the + 2 lets an empty list grow.
    if (state.size == state.capacity) {
        // Out of room: move the list to the end of the pool with double the room.
        const std::uint64_t room = 2 * std::uint64_t{state.capacity} + 2;
        make_room(room);
        const std::uint64_t moved = pool_.size();
        pool_.resize(moved + room);
        // `make_room` may have packed the pool, which leaves `first` outdated, so `begin` is read
        // again.
        Vertex& moving = vertex_[state_of_[v]];
        std::copy(pool_.begin() + static_cast<std::ptrdiff_t>(moving.begin),
                  pool_.begin() + static_cast<std::ptrdiff_t>(moving.begin) + static_cast<std::ptrdiff_t>(moving.size),
                  pool_.begin() + static_cast<std::ptrdiff_t>(moved));
        moving.begin = static_cast<Id>(moved);
        moving.capacity = static_cast<Id>(room);
    }
    Vertex& grown = vertex_[state_of_[v]];
    pool_[grown.begin + grown.size] = Slot{static_cast<Id>(part), static_cast<Wgt>(sum), no_node};
    ++grown.size;
    grown.positive += sum > 0 ? 1 : 0;
    return no_node;
}

// Copies only the live slots, handles included, in the order of `vertex_`; spare capacity is given
// up along with the holes.
template <class Id, class Wgt>
void Connections<Id, Wgt>::compact() {
    std::uint64_t live = 0;
    for (const Vertex& state : vertex_) {
        live += state.size;
    }
    std::vector<Slot> packed;
    reserve_checked(packed, live);
    for (Vertex& state : vertex_) {
        const std::uint64_t first = packed.size();
        packed.insert(packed.end(), pool_.begin() + static_cast<std::ptrdiff_t>(state.begin),
                      pool_.begin() + static_cast<std::ptrdiff_t>(state.begin) + static_cast<std::ptrdiff_t>(state.size));
        state.begin = static_cast<Id>(first);
        state.capacity = state.size;
    }
    pool_ = std::move(packed);
}

template <class Id, class Wgt>
void Connections<Id, Wgt>::compact_if_sparse() {
    std::uint64_t live = 0;
    for (const Vertex& state : vertex_) {
        live += state.size;
    }
    // With 1000 live slots, a pool of 3024 stays and one of 3025 is packed. The constant spares
    // small pools.
    if (pool_.size() > 2 * live + 1024) {
        compact();
    }
}

// The member definitions live in this source file, so another pair of types needs its own line
// here to link. `Wgt` must be signed, since sums can fall below 0.
template class Connections<std::uint32_t, std::int32_t>;
template class Connections<std::uint32_t, std::int64_t>;
template class Connections<std::uint64_t, std::int64_t>;

}  // namespace kerfa::refinement
