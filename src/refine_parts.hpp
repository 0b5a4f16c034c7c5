// The three structures of k-way refinement's incremental step: the candidate index, the tournament
// across parts, and each vertex's connections to other parts (its gains). Each has a small
// interface; the step in refine.cpp drives them, and its opening comment says why together they
// select exactly the move of the plain step.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "checked.hpp"
#include "graph.hpp"

namespace kerfa::refinement {

constexpr std::uint32_t no_node = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t no_part = std::numeric_limits<std::uint64_t>::max();

// One candidate move: the vertex at `place`, whose id is `id`, into the part whose treap holds it.
struct CandidateMove {
    weight gain = 0;
    std::uint64_t id = 0;
    std::uint64_t place = 0;
};

// Candidates of one part are better by larger gain, then lower id.
[[nodiscard]] inline bool better(const CandidateMove& a, const CandidateMove& b) {
    return a.gain > b.gain || (a.gain == b.gain && a.id < b.id);
}

// The candidate index: for each receiving part, its candidate moves in a treap keyed by the
// moving vertex's weight (as a raw 64-bit pattern), each node carrying the best candidate of its
// subtree, so that the best candidate whose weight lies in a range is found in O(depth). One node
// pool serves every part, with parent links, so that a node is reached from its handle and a change
// climbs only as far as it matters. Priorities come from a fixed generator: they shape the trees,
// never a result.
class CandidateIndex {
public:
    void reset(std::uint64_t parts);
    // Adds the candidate to `part`'s treap; returns its handle.
    std::uint32_t insert(std::uint64_t part, std::uint64_t weight_pattern, const CandidateMove& move);
    void erase(std::uint64_t part, std::uint32_t handle);
    void set_gain(std::uint32_t handle, weight gain);
    [[nodiscard]] const CandidateMove& move(std::uint32_t handle) const { return nodes_[handle].move; }
    // The best candidate of `part` whose weight pattern lies in [lo, hi], or no_node.
    [[nodiscard]] std::uint32_t best_in(std::uint64_t part, std::uint64_t lo, std::uint64_t hi) const;
    // The best candidate of `part`, or no_node.
    [[nodiscard]] std::uint32_t best(std::uint64_t part) const;

private:
    struct Node {
        std::uint64_t w = 0;  // key: the weight pattern, then the place
        CandidateMove move;
        std::uint32_t left = no_node;
        std::uint32_t right = no_node;
        std::uint32_t parent = no_node;
        std::uint32_t best = no_node;
        std::uint32_t priority = 0;
    };
    [[nodiscard]] bool better_node(std::uint32_t a, std::uint32_t b) const {
        return better(nodes_[a].move, nodes_[b].move);
    }
    [[nodiscard]] static bool key_less(const Node& a, const Node& b) {
        return a.w < b.w || (a.w == b.w && a.move.place < b.move.place);
    }
    void pull(std::uint32_t t);
    void fix_up(std::uint32_t t, std::uint32_t changed);
    void replace_child(std::uint64_t part, std::uint32_t parent, std::uint32_t old, std::uint32_t child);
    void rotate_up(std::uint64_t part, std::uint32_t x);
    std::uint32_t merge(std::uint32_t a, std::uint32_t b);

    std::vector<Node> nodes_;
    std::vector<std::uint32_t> free_nodes_;
    std::vector<std::uint32_t> root_;  // per part
    std::uint64_t state_ = 0x9e3779b97f4a7c15ULL;
};

// The tournament across parts: each leaf holds its part's best admissible candidate, each inner
// node the better of its children by (gain desc, id asc, part asc). The winner is the step's move.
class PartTournament {
public:
    void reset(std::uint64_t parts);
    // Part `part`'s best admissible candidate from now on (none when `has` is false); `update`
    // re-plays the matches above it, `build` all of them at once.
    void set(std::uint64_t part, bool has, const CandidateMove& move);
    void update(std::uint64_t part);
    void build();
    // The winning part, or no_part.
    [[nodiscard]] std::uint64_t winner() const { return pick(winner_[1], no_part); }
    [[nodiscard]] const CandidateMove& move(std::uint64_t part) const { return entry_[part].move; }

private:
    struct Entry {
        CandidateMove move;
        bool has = false;
    };
    [[nodiscard]] std::uint64_t pick(std::uint64_t a, std::uint64_t b) const;
    std::uint64_t leaves_ = 1;
    std::vector<std::uint64_t> winner_;  // heap order: node i's children are 2i and 2i + 1
    std::vector<Entry> entry_;           // per part
};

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
