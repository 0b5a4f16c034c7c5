// The multilevel k-way driver: coarsen, bisect recursively, refine level by level.
#pragma once

#include <cstdint>
#include <vector>

#include "graph.hpp"

namespace kerfa {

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
};

[[nodiscard]] KwayResult partition_kway(const Graph& graph, std::uint64_t nparts, KwayStats* stats = nullptr);

}  // namespace kerfa
