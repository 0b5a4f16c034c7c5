// Coarsening: heavy-edge matching, contraction into a coarser graph, and the plain level hierarchy.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "balance_policy.hpp"
#include "graph.hpp"
#include "level.hpp"

namespace kerfa {

struct Matching {
    std::vector<vertex_id> fine_to_coarse;  // coarse vertex holding each fine vertex
    vertex_id coarse_n = 0;                 // number of coarse vertices
};

// One level of the hierarchy in id order: the coarse graph (always with explicit adjwgt and vwgt)
// and the map from the vertices of the next finer graph onto it.
struct CoarseLevel {
    Graph coarse_graph;
    std::vector<vertex_id> fine_to_coarse;
    vertex_id coarse_n = 0;
};

// The stages on id-ordered graphs, reading every array through the checked accessors: they fail
// exactly where the plain loops fail.
[[nodiscard]] Matching match_vertices(const Graph& graph);
[[nodiscard]] Graph contract(const Graph& graph, std::span<const vertex_id> fine_to_coarse, vertex_id coarse_n);
[[nodiscard]] CoarseLevel coarsen_level(const Graph& graph);
[[nodiscard]] std::vector<CoarseLevel> coarsen(const Graph& graph, vertex_id threshold);

// One level of a partition call's own hierarchy: the coarse graph by position, and the coarse
// position of every position of the next finer graph.
template <class W>
struct Level {
    LevelGraph<W> coarse;
    std::vector<typename W::id> fine_to_coarse;
};

// Where the coarse vertices of a step go: in the order their first members have along the fine
// positions (a fine graph already in a locality order keeps it), or along a breadth-first order
// of the fine graph (for the input, whose ids may not follow its geometry).
enum class Placement : std::uint8_t { in_place, breadth_first };

// Arrays a coarsening step uses only while it runs; one set serves every step of a call, so that
// later steps reuse pages instead of faulting fresh ones in.
template <class W>
struct StepScratch {
    using id = typename W::id;
    struct Gathered {
        id key;    // the coarse neighbour's id: the order of the coarse list
        id place;  // its position
        weight w;
    };
    std::vector<std::uint64_t> matched;  // one bit per fine vertex
    std::vector<id> group;               // coarse id of every fine position
    std::vector<id> order;               // fine positions by id, or in breadth-first order
    std::vector<id> place_of_group;      // coarse position of every coarse id
    std::vector<id> group_start;
    std::vector<id> members;
    std::vector<id> owner;
    std::vector<id> touched;
    std::vector<weight> neighbour_sum;
    std::vector<Gathered> gathered;
};

template <class W>
[[nodiscard]] std::uint64_t bytes_of(const Level<W>& level) noexcept {
    return bytes_of(level.coarse) + bytes_of(level.fine_to_coarse);
}

template <class W>
[[nodiscard]] std::uint64_t bytes_of(const StepScratch<W>& s) noexcept {
    return bytes_of(s.matched) + bytes_of(s.group) + bytes_of(s.order) + bytes_of(s.place_of_group) +
           bytes_of(s.group_start) + bytes_of(s.members) + bytes_of(s.owner) + bytes_of(s.touched) +
           bytes_of(s.neighbour_sum) + bytes_of(s.gathered);
}

// One coarsening step: heavy-edge matching in ascending id order, then contraction, on a fine graph
// read through `view` (an InputView or a LevelView of the same widths' ids). A policy caps the
// weight of every pair.
template <class W, class View>
[[nodiscard]] Level<W> coarsen_step(const View& fine, StepScratch<W>& scratch, Placement placement,
                                    const BalancePolicy* policy = nullptr);

}  // namespace kerfa
