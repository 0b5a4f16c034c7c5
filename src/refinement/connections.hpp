// Each vertex's connections to the parts of k-way refinement (its gains): its internal weight and a
// summed weight per other part its entries reach.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "core/checked.hpp"
#include "core/graph.hpp"
#include "refinement/candidate_index.hpp"

namespace kerfa::refinement {

// Each vertex's connections: its internal weight (entries into its own part) and one slot per
// other part its entries reach with a non-zero sum, all vertices' slots in one pool (vertex v's
// are pool[begin .. begin + size)). A sum that returns to 0 leaves the list, as the plain array
// treats it. `positive` counts the sums > 0. Each slot holds the handle of its candidate in the
// index, or no_node.
template <class Id, class Wgt>
class Connections {
public:
    struct Slot {
        Id part;
        Wgt sum;
        std::uint32_t node;
    };

    // n vertices, all waiting.
    void reset(std::uint64_t n, std::uint64_t parts);
    void reserve(std::uint64_t n) { reserve_checked(state_of_, n); }
    [[nodiscard]] std::uint64_t bytes() const {
        return bytes_of(state_of_) + bytes_of(vertex_) + bytes_of(pool_) + bytes_of(list_of_part_) + bytes_of(slot_of_part_);
    }
    // Starts v's list afresh at the end of the pool: `add` each of its `entries` entries, then
    // `close`.
    void open(std::uint64_t v, std::uint64_t entries);
    void add(std::uint64_t v, std::uint64_t own_part, std::uint64_t part, weight w);
    void close(std::uint64_t v);
    // Adds `w` to v's connection to `part` (a different part than v's own), or subtracts it.
    // Returns the handle of a candidate whose slot left the list (its sum became 0), or no_node.
    std::uint32_t shift(std::uint64_t v, std::uint64_t part, weight w, bool subtract);
    void add_internal(std::uint64_t v, weight w) { state(v).internal = static_cast<Wgt>(wrap_add(state(v).internal, w)); }
    void subtract_internal(std::uint64_t v, weight w) {
        state(v).internal = static_cast<Wgt>(wrap_sub(state(v).internal, w));
    }
    // Empties v's list (it has just moved; its candidates are gone).
    void clear(std::uint64_t v) { state(v).size = 0; }
    void set_locked(std::uint64_t v, bool locked) { state(v).locked = locked ? 1 : 0; }

    // A vertex that is not gathered yet has no entry into another part: it has no state at all
    // until its neighbour moves (or a pass gathers it).
    [[nodiscard]] bool waiting(std::uint64_t v) const { return state_of_[v] == no_state; }
    [[nodiscard]] bool locked(std::uint64_t v) const { return !waiting(v) && state(v).locked != 0; }
    [[nodiscard]] weight internal(std::uint64_t v) const { return state(v).internal; }
    [[nodiscard]] bool eligible(std::uint64_t v) const { return state(v).positive > 0; }
    [[nodiscard]] std::uint64_t size(std::uint64_t v) const { return state(v).size; }
    [[nodiscard]] Slot& slot(std::uint64_t v, std::uint64_t k) { return pool_[state(v).begin + k]; }
    // Packs every list to the front of the pool again, when holes (lists that moved as they grew,
    // lists gathered afresh) have come to outweigh the live slots.
    void compact_if_sparse();

private:
    struct Vertex {
        Wgt internal = 0;
        Id begin = 0;
        Id size = 0;
        Id capacity = 0;
        Id positive = 0;  // number of sums > 0
        std::uint8_t locked = 0;
    };
    static constexpr Id no_state = std::numeric_limits<Id>::max();
    [[nodiscard]] Vertex& state(std::uint64_t v) { return vertex_[state_of_[v]]; }
    [[nodiscard]] const Vertex& state(std::uint64_t v) const { return vertex_[state_of_[v]]; }
    void compact();
    // Room for `extra` more slots at the end of the pool, packing it first when its positions
    // would leave the range of Id.
    void make_room(std::uint64_t extra);

    std::vector<Id> state_of_;     // per vertex: its state in vertex_, or no_state
    std::vector<Vertex> vertex_;  // the states of the vertices gathered so far
    std::vector<Slot> pool_;
    // While a list is gathered: for each part, the number of the list that last gave it a slot
    // (lists are numbered as they are opened), and that slot's position.
    std::vector<std::uint64_t> list_of_part_;
    std::vector<Id> slot_of_part_;
    std::uint64_t lists_opened_ = 0;
};

}  // namespace kerfa::refinement
