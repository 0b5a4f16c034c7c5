// The walk back through the coarsening tail: each level undone, and refined where it can change.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "coarsening/tail/tail.hpp"
#include "refinement/kway_refinement.hpp"

namespace kerfa {

struct TailRefinement {
    std::vector<part_id> part;       // the part of every position of the tail's first level
    weight cut_change = 0;           // as refine_level returns it, over all the tail's levels
    std::uint64_t levels_refined = 0;  // levels refined in full on their explicit graph
};

// Walks the tail back to the level it started from, refining at every level exactly as
// refine_kway(level graph, projected part, nparts, max_passes) would. `coarsest_part` is the
// refined vector of the tail's current level, by the positions of tail_level(); `workspace` is the
// call's, which every level refined in full uses in turn. A non-zero
// `full_every` refines every level whose distance from the coarsest is a multiple of it in full,
// even where the result is known without it: the answer is the same, which the tests check.
template <class W>
[[nodiscard]] TailRefinement refine_through_tail(CoarseningTail<W>& tail, std::span<const part_id> coarsest_part,
                                                 std::uint64_t nparts, std::uint64_t max_passes,
                                                 RefineWorkspace<W>& workspace, std::uint64_t full_every = 0);

}  // namespace kerfa
