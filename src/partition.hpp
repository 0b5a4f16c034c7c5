// Initial partitioning: bisection by region growing, subgraph extraction, recursive bisection.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "balance_policy.hpp"
#include "graph.hpp"

namespace kerfa {

// Side 0 (the region grown from the best seed) or 1 for every vertex.
[[nodiscard]] std::vector<part_id> grow_bisection(const Graph& graph);

// The subgraph induced by `vertices` (distinct ids); vertex i of the result is vertices[i].
[[nodiscard]] Graph extract_subgraph(const Graph& graph, std::span<const vertex_id> vertices);

// A part id in 0 .. nparts-1 for every vertex (all 0 when nparts < 2). A policy with proportional
// targets grows each side to the share of the parts it receives.
[[nodiscard]] std::vector<part_id> recursive_bisection(const Graph& graph, std::uint64_t nparts,
                                                       const BalancePolicy* policy = nullptr);

}  // namespace kerfa
