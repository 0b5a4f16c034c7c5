// Recursive bisection: the initial partition of the coarsest graph, and subgraph extraction.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/balance_policy.hpp"
#include "core/graph.hpp"

namespace kerfa {

// The subgraph induced by `vertices` (distinct ids); vertex i of the result is vertices[i].
[[nodiscard]] Graph extract_subgraph(const Graph& graph, std::span<const vertex_id> vertices);

// Improves one bisection (sides 0 and 1) of a balanced call in place; `larger_share` is the
// weight the larger side is meant to hold. The driver that owns the policy supplies it, so this
// stage needs nothing of the later ones.
using BisectionRefiner = void (*)(const Graph& graph, std::span<part_id> bisection, weight larger_share,
                                  const BalancePolicy& policy);

// A part id in 0 .. nparts-1 for every vertex (all 0 when nparts < 2). A policy with proportional
// targets grows each side to the share of the parts it receives; `refine`, when given with a
// policy, then improves every bisection before it is split further.
[[nodiscard]] std::vector<part_id> recursive_bisection(const Graph& graph, std::uint64_t nparts,
                                                       const BalancePolicy* policy = nullptr,
                                                       BisectionRefiner refine = nullptr);

}  // namespace kerfa
