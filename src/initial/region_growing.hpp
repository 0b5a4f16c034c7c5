// The exact pipeline's bisection by region growing: side 0 is the region grown from the best seed.
#pragma once

#include <vector>

#include "core/graph.hpp"

namespace kerfa {

// Side 0 (the region grown from the best seed) or 1 for every vertex.
[[nodiscard]] std::vector<part_id> grow_bisection(const Graph& graph);

}  // namespace kerfa
