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

[[nodiscard]] KwayResult partition_kway(const Graph& graph, std::uint64_t nparts);

}  // namespace kerfa
