// Recursive bisection: the initial partition of the coarsest graph, and subgraph extraction.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/graph.hpp"

namespace kerfa {

// The subgraph induced by `vertices` (distinct ids); vertex i of the result is vertices[i].
[[nodiscard]] Graph extract_subgraph(const Graph& graph, std::span<const vertex_id> vertices);

// A part id in 0 .. nparts-1 for every vertex (all 0 when nparts < 2).
[[nodiscard]] std::vector<part_id> recursive_bisection(const Graph& graph, std::uint64_t nparts);

}  // namespace kerfa
