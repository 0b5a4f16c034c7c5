// The balanced pipeline's hill climbing: passes of single-vertex moves that may raise the cut for a while.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/constraints.hpp"
#include "core/graph.hpp"

namespace kerfa {

// How long a climb keeps at it: up to `passes` passes, each giving up `patience` moves after the
// best cut it has seen, or once it has read `work` times the graph's vertices and entries.
struct ClimbLimits {
    std::uint64_t passes = 0;
    std::uint64_t patience = 0;
    std::uint64_t work = 0;
};

// Passes of moves between neighbouring parts that keep every receiving part within its bound
// (constraints.part_bound, by part id), each taking the best move at hand even when it raises the
// cut (largest gain, then lowest id; the receiving part as rebalancing picks it; every vertex moves
// once a pass, a fixed one never), and going back to the best cut it has seen when it ends. Greedy
// refinement stops at the first cut that no single move lowers; a few moves through a worse cut
// often reach a better one. The passes end after `limits.passes` or at the first that does not
// lower the cut. The first pass weighs the positions of `border` (in ascending order: every
// position that may have a neighbour in another part); a later one those the pass before weighed.
// A vertex is weighed again when a neighbour moves, except a hub (a list of more than
// balanced::long_list entries), which is weighed once a pass. `part` holds a part below nparts for
// every vertex of `view` (a level, or the input once require_well_formed has accepted it; no
// negative vertex weight).
template <class View>
void climb(const View& view, std::span<part_id> part, std::uint64_t nparts, const MoveConstraints& constraints,
           const ClimbLimits& limits, std::vector<std::uint64_t> border);

}  // namespace kerfa
