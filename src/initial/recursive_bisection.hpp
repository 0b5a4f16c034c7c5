// Recursive bisection: the initial partition of the coarsest graph, and subgraph extraction.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "core/graph.hpp"

namespace kerfa {

// The subgraph induced by `vertices` (distinct ids); vertex i of the result is vertices[i].
[[nodiscard]] Graph extract_subgraph(const Graph& graph, std::span<const vertex_id> vertices);

// One bisection (sides 0 and 1) of `graph` on the way to `nparts` parts, side 0 to hold the first
// nparts / 2 of them.
using Bisect = std::function<std::vector<part_id>(const Graph& graph, std::uint64_t nparts)>;

// A part id in 0 .. nparts-1 for every vertex (all 0 when nparts < 2): the graph split in two, the
// first nparts / 2 parts made of side 0's subgraph and the rest of side 1's, recursively. The exact
// pipeline's bisections are grow_bisection's; `bisect`, when given, makes every bisection instead.
[[nodiscard]] std::vector<part_id> recursive_bisection(const Graph& graph, std::uint64_t nparts,
                                                       const Bisect& bisect = {});

}  // namespace kerfa
