// The balanced pipeline's bisection: a multilevel bisection of its own, with a bound on each side.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "coarsening/step.hpp"
#include "core/graph.hpp"
#include "core/widths.hpp"
#include "initial/gain_growing.hpp"
#include "refinement/fm_bisection.hpp"

namespace kerfa {

// Arrays the bisections of one call use only while they run: every bisection of a recursive
// bisection reuses the pages of the one before.
struct BisectionWork {
    // The narrowest widths the levels are stored in: wider than widths_for asks only in the
    // tests, which check that every width gives the same bisections.
    WidthChoice least = WidthChoice::narrow;
    // How hard each bisection works: how many of its best tries go up its small levels together,
    // and how long its two-way passes keep at it.
    std::size_t carried = 4;
    TwoWayLimits limits;
    StepScratch<Narrow> narrow;
    StepScratch<NarrowIds> narrow_ids;
    StepScratch<Wide> wide;
    GrowthScratch growth;
    BisectionScratch refinement;
};

// `value` as a weight, the largest one where it does not fit.
[[nodiscard]] weight saturated(double value);

// The balanced pipeline's coarsening, for its k-way levels and for each of its bisections: steps
// down to `threshold` vertices, stopping early once a step removes fewer than one vertex in 16
// (past that point the levels barely differ, and nothing makes them cheap) or forms no pair. Each
// step caps its pairs at 6 times the average vertex weight of its fine level (`total` over its
// vertices), never below two of the graph's `heaviest` vertices and never above `cap`, so that
// the coarse vertices grow evenly: heavy-edge matching alone lets a few of them absorb their
// neighbours, level after level. The first step places its coarse vertices as `first` says.
template <class W>
[[nodiscard]] std::vector<Level<W>> coarsen_evenly(const Graph& graph, std::uint64_t threshold, weight total,
                                                   weight heaviest, weight cap, Placement first,
                                                   StepScratch<W>& scratch);

// Side 0 or 1 for every vertex of `graph` (a graph the pipeline built: well formed, no negative
// vertex weight), side 0 aimed at `target` of the total weight, both sides within `bound` where
// the weights allow and as little over it as the moves find where they do not. Coarsening pairs
// vertices by heavy edges under a cap on the pair's weight; the coarsest graph is grown from a
// few seeds and each growth refined; the best few (least excess over the bounds, then the
// smallest cut, then the first) are projected and refined level by level while the levels are
// small, and the best of them from there on.
[[nodiscard]] std::vector<part_id> bisect_multilevel(const Graph& graph, weight target,
                                                     const std::array<weight, 2>& bound, BisectionWork& work);

}  // namespace kerfa
