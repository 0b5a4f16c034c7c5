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
    double initial_seconds = 0;  // recursive bisection of the coarsest graph
    double refine_seconds = 0;   // refinement and projection, all levels
    std::uint64_t explicit_levels = 0;
    std::uint64_t tail_levels = 0;
};

[[nodiscard]] KwayResult partition_kway(const Graph& graph, std::uint64_t nparts, KwayStats* stats = nullptr);

}  // namespace kerfa
