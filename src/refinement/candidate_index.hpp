// The candidate index of k-way refinement: each receiving part's candidate moves, best first,
// searchable by the moving vertex's weight. The step in kway_refinement.cpp drives it; its opening
// comment says why the step selects exactly the move of the plain step.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "core/graph.hpp"

namespace kerfa::refinement {

constexpr std::uint32_t no_node = std::numeric_limits<std::uint32_t>::max();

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

}  // namespace kerfa::refinement
