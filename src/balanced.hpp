// The balanced partition: the multilevel pipeline with a bound on every part's weight.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/graph.hpp"
#include "core/widths.hpp"
#include "multilevel.hpp"

namespace kerfa {

// Why a call is refused, or an empty string: imbalance below 0, not finite, or 1 or more (it is an
// allowance over the average, 0.03 for 3 %; 1.03 there is a ratio given in its place), nparts
// below 1, a negative vertex weight, or vertex weights whose sum does not fit in 64 bits.
[[nodiscard]] std::string balanced_refusal(const Graph& graph, std::uint64_t nparts, double imbalance);

// The bound every part keeps when it can: ceil((1 + imbalance) * total / nparts), in double
// precision in that order, saturated to int64 (with unit weights, total is n).
[[nodiscard]] weight balanced_bound(weight total, std::uint64_t nparts, double imbalance);

// The bound every part keeps whatever the weights: floor((1 + imbalance) * total / nparts) plus
// the heaviest vertex's weight, saturated (an exact bound would be a bin-packing problem).
[[nodiscard]] weight balanced_fallback_bound(weight total, std::uint64_t nparts, double imbalance, weight heaviest);

// A part id in 0 .. nparts-1 for every vertex and the edge cut. Coarsening caps the weight of every
// pair; the coarsest graph (the input itself when it is small) is split by recursive bisection,
// each bisection a multilevel one of its own aimed at its side's share of the weight; every level
// first moves weight out of the parts over balanced_bound (and, where the weights do not allow
// that, over balanced_fallback_bound), then refines with moves that keep every part within it and
// may raise the cut for a while on the way to a lower one.
// With unit vertex weights every part holds at most balanced_bound vertices, with weights at most
// balanced_fallback_bound. Throws InternalError where balanced_refusal gives a reason or the graph
// is not well formed. Equal inputs give equal results. Its own graphs are stored in the widths
// widths_for asks, or wider where `least` asks (the tests', to check that every width gives the
// same answer).
[[nodiscard]] KwayResult partition_balanced(const Graph& graph, std::uint64_t nparts, double imbalance,
                                            WidthChoice least = WidthChoice::narrow);

}  // namespace kerfa
