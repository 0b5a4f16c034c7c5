// K-way refinement by greedy single-vertex moves of positive gain under a balance bound.
#pragma once

#include <cstdint>
#include <span>

#include "graph.hpp"
#include "level.hpp"

namespace kerfa {

// The balance bound ceil(total * 1.05 / nparts) in double precision, saturated to int64.
[[nodiscard]] weight max_part_weight_for(weight total, std::uint64_t nparts);

// Rewrites `part` (at least graph.n entries, each below nparts) in place.
void refine_kway(const Graph& graph, std::span<part_id> part, std::uint64_t nparts, std::uint64_t max_passes);

// refine_kway on a level by position: `part` holds the part of every position (ties still go to the
// lowest id).
template <class W>
void refine_level_graph(const LevelGraph<W>& level, std::span<part_id> part, std::uint64_t nparts,
                        std::uint64_t max_passes);

}  // namespace kerfa
