// Recursive bisection: the initial partition of the coarsest graph, and subgraph extraction.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "core/balance_policy.hpp"
#include "core/graph.hpp"

namespace kerfa {

// The subgraph induced by `vertices` (distinct ids); vertex i of the result is vertices[i].
[[nodiscard]] Graph extract_subgraph(const Graph& graph, std::span<const vertex_id> vertices);

// Makes one bisection (sides 0 and 1) of a balanced call: side 0 aimed at `target` of the
// graph's `total` weight. The driver that owns the policy supplies it, so this stage needs
// nothing of the later ones.
using BisectionMaker =
    std::function<std::vector<part_id>(const Graph& graph, weight target, weight total, const BalancePolicy& policy)>;

// A part id in 0 .. nparts-1 for every vertex (all 0 when nparts < 2). A policy with proportional
// targets grows each side to the share of the parts it receives; `make`, when given with a
// policy, makes every bisection instead of region growing.
[[nodiscard]] std::vector<part_id> recursive_bisection(const Graph& graph, std::uint64_t nparts,
                                                       const BalancePolicy* policy = nullptr,
                                                       const BisectionMaker& make = {});

}  // namespace kerfa
