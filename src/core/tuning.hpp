// The pipeline's fixed tuning, in one place: the benchmark and the tests read it from here.
#pragma once

#include <cstdint>

#include "core/graph.hpp"

namespace kerfa {

// Coarsening goes down to max(threshold_floor, 2 * nparts) vertices (coarsening_threshold),
// every level is refined with up to refinement_passes passes, and refinement keeps every part at
// most ceil(balance_factor x the average part weight) (max_part_weight_for).
inline constexpr vertex_id threshold_floor = 20;
inline constexpr std::uint64_t refinement_passes = 10;
inline constexpr double balance_factor = 1.05;

}  // namespace kerfa
