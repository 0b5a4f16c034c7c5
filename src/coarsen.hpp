// Coarsening: heavy-edge matching, contraction and the level hierarchy.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "graph.hpp"

namespace kerfa {

struct Matching {
    std::vector<vertex_id> fine_to_coarse;  // coarse vertex holding each fine vertex
    vertex_id coarse_n = 0;                 // number of coarse vertices
};

// One level of the hierarchy: the coarse graph (always with explicit adjwgt and vwgt) and the
// map from the vertices of the next finer graph onto it.
struct CoarseLevel {
    Graph coarse_graph;
    std::vector<vertex_id> fine_to_coarse;
    vertex_id coarse_n = 0;
};

[[nodiscard]] Matching match_vertices(const Graph& graph);
[[nodiscard]] Graph contract(const Graph& graph, std::span<const vertex_id> fine_to_coarse, vertex_id coarse_n);
[[nodiscard]] CoarseLevel coarsen_level(const Graph& graph);
[[nodiscard]] std::vector<CoarseLevel> coarsen(const Graph& graph, vertex_id threshold);

// The levels of coarsen(graph, threshold), but stopping after the first level whose step paired
// fewer than one vertex in `slow_share` of that level's vertices while it is still above the
// threshold (`slowed` is then true); 0 never stops early. One set of scratch arrays serves every
// step.
[[nodiscard]] std::vector<CoarseLevel> coarsen_explicit(const Graph& graph, vertex_id threshold, vertex_id slow_share,
                                                        bool& slowed);

}  // namespace kerfa
