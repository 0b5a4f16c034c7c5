// The multilevel k-way driver: coarsen, bisect the coarsest graph, refine back level by level.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "graph.hpp"
#include "level.hpp"

namespace kerfa {

// The driver's fixed tuning: coarsening goes down to max(threshold_floor, 2 * nparts) vertices,
// and every level is refined with up to refinement_passes passes.
inline constexpr vertex_id threshold_floor = 20;
inline constexpr std::uint64_t refinement_passes = 10;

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
};

// `widths` asks for storage at least that wide for the call's own graphs (a test hook: the answer
// is the same with every width that holds the values, and widths_for gives the narrowest).
[[nodiscard]] KwayResult partition_kway(const Graph& graph, std::uint64_t nparts, KwayStats* stats = nullptr,
                                        std::optional<WidthChoice> widths = std::nullopt);

}  // namespace kerfa
