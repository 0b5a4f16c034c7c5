// The balanced pipeline's initial partition: recursive bisection, each bisection a multilevel one of its own.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "coarsening/step.hpp"
#include "core/constraints.hpp"
#include "core/graph.hpp"
#include "core/widths.hpp"
#include "initial/gain_growing.hpp"
#include "refinement/two_way_refinement.hpp"

namespace kerfa {

// Arrays the bisections of one call use only while they run: every bisection of a recursive
// bisection reuses the pages of the one before.
struct BisectionScratch {
    StepScratch<Narrow> narrow;
    StepScratch<NarrowIds> narrow_ids;
    StepScratch<Wide> wide;
    GrowthScratch growth;
    TwoWayScratch two_way;
};

// How a call's bisections work: their levels in widths at least `widths` (each widened to what its
// graph asks), how many of their best tries go up their small levels together, and how long their
// two-way passes keep at it.
struct BisectionRules {
    WidthChoice widths = WidthChoice::narrow;
    std::uint64_t carried = 0;
    TwoWayLimits limits;
};

// Side 0 or 1 for every vertex of `graph` (a graph the pipeline built: well formed, no negative
// vertex weight), side 0 aimed at `target` of the total weight, both sides within `bound` where
// the weights allow and as little over it as the moves find where they do not. Coarsening pairs
// vertices by heavy edges under a cap on the pair's weight; the coarsest graph is grown from a
// few seeds and each growth refined; the best few (least excess over the bounds, then the
// smallest cut, then the first) are projected and refined level by level while the levels are
// small, and the best of them from there on. `pins`, when given, pins vertices to a side (0 or
// 1, free_vertex where free): they end on it.
[[nodiscard]] std::vector<part_id> bisect_multilevel(const Graph& graph, weight target,
                                                     const std::array<weight, 2>& bound, const BisectionRules& rules,
                                                     BisectionScratch& scratch, std::span<const part_id> pins = {});

// What the parts of a balanced call are to hold: each part's share of the weight (by part id, not
// normalised; empty: equal shares), and the part each vertex is fixed to (free_vertex where it is
// free; empty: none is fixed).
struct PartGoals {
    std::span<const double> shares;
    std::span<const part_id> fixed;
};

// The depth of a recursive bisection into nparts parts: the halvings down to single parts.
[[nodiscard]] std::uint64_t bisection_depth(std::uint64_t nparts);

// A part id in 0 .. nparts-1 for every vertex of `graph` (as for bisect_multilevel): recursive
// bisection whose every bisection aims side 0 at the share of the weight of the parts it receives
// (one third of it when 3 equal parts are split into 1 and 2), each side within the share of
// `imbalance` (an allowance over the average, 0.03 for 3 %) that leaves the product of all of them
// on the way down to a part within 1 + `imbalance`. A fixed vertex ends in its part.
[[nodiscard]] std::vector<part_id> bisect_recursively_balanced(const Graph& graph, std::uint64_t nparts,
                                                               double imbalance, const BisectionRules& rules,
                                                               const PartGoals& goals = {});

}  // namespace kerfa
