// The multilevel k-way driver: coarsen, partition the coarsest graph, refine back level by level.
#pragma once

#include <cstdint>
#include <vector>

#include "coarsening/step.hpp"
#include "core/graph.hpp"
#include "core/tuning.hpp"
#include "core/widths.hpp"

namespace kerfa {

// max(threshold_floor, 2 * nparts), saturated where the doubling would wrap.
[[nodiscard]] vertex_id coarsening_threshold(std::uint64_t nparts);

struct KwayResult {
    weight edge_cut = 0;
    std::vector<part_id> part;
};

// Where one call spent its time, for the benchmarks.
struct KwayStats {
    double coarsen_seconds = 0;
    double tail_coarsen_seconds = 0;  // the part of coarsen_seconds spent in the in-place tail
    double initial_seconds = 0;       // recursive bisection of the coarsest graph
    double refine_seconds = 0;        // refinement and projection, all levels
    double tail_refine_seconds = 0;   // the part of refine_seconds spent walking back the tail
    std::uint64_t explicit_levels = 0;
    std::uint64_t tail_levels = 0;
    std::uint64_t tail_levels_refined = 0;  // tail levels refined in full on their explicit graph
    // The room the call's main structures took, in bytes, each at its largest. The levels and the
    // tail are alive together at the end of coarsening, which is when the call's memory peaks; the
    // step scratch only until the last explicit level is made, refinement's state after.
    std::uint64_t level_bytes = 0;        // the explicit levels: graphs, ids and fine_to_coarse maps
    std::uint64_t step_scratch_bytes = 0;  // what a coarsening step uses while it runs
    std::uint64_t tail_bytes = 0;         // the tail's lists, indices and steps, after coarsening
    std::uint64_t refine_bytes = 0;       // refinement's state and the part vectors, on the input
};

// How a call stores its own graphs: the widths of its levels and where the first coarsening step
// places its coarse vertices. Every choice gives the same answer; partition_kway takes the
// narrowest widths that hold the values (widths_for) and first_placement.
struct Storage {
    WidthChoice widths = WidthChoice::narrow;
    Placement first = Placement::in_place;
};

// The answer when there are at least as many parts as vertices: each vertex alone in its own
// part, so only the ids 0 .. n-1 occur however large nparts is.
[[nodiscard]] KwayResult each_vertex_alone(const Graph& graph);

[[nodiscard]] KwayResult partition_kway(const Graph& graph, std::uint64_t nparts, KwayStats* stats = nullptr);

// partition_kway with the storage given: widths at least as wide as widths_for(graph) asks (a
// narrower request is widened), and either placement.
[[nodiscard]] KwayResult partition_kway_stored(const Graph& graph, std::uint64_t nparts, Storage storage,
                                               KwayStats* stats = nullptr);

}  // namespace kerfa
