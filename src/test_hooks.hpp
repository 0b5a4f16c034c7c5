// The library's hooks for the tests and the fuzz targets: the stages on id-ordered graphs and the
// pipelines in a storage of the test's choice. The pipelines never call them; each is built on the
// fast path's own code, so that what the tests compare is what a partition call runs.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "balanced_pipeline.hpp"
#include "core/graph.hpp"
#include "core/widths.hpp"
#include "exact_pipeline.hpp"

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

// The coarsening stages on id-ordered graphs, reading every array through the checked accessors:
// they fail exactly where the plain loops fail. coarsen() is the plain loop itself: every step
// keeps its coarse vertices in place, so each level comes out in id order, and it never moves
// into a tail.
[[nodiscard]] Matching match_vertices(const Graph& graph);
[[nodiscard]] Graph contract(const Graph& graph, std::span<const vertex_id> fine_to_coarse, vertex_id coarse_n);
[[nodiscard]] CoarseLevel coarsen_level(const Graph& graph);
[[nodiscard]] std::vector<CoarseLevel> coarsen(const Graph& graph, vertex_id threshold);

// The pipelines with their levels stored as `storage` asks (its widths widened to what the values
// need): every storage gives the same answer as the one a call chooses (automatic_storage).
[[nodiscard]] KwayResult partition_kway(const Graph& graph, std::uint64_t nparts, KwayStats* stats, Storage storage);
[[nodiscard]] KwayResult partition_balanced(const Graph& graph, const BalancedRequest& request, Storage storage);
[[nodiscard]] KwayResult partition_balanced(const Graph& graph, std::uint64_t nparts, double imbalance,
                                            Storage storage);

}  // namespace kerfa
