// Refinement back through the coarsening tail, level by level.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "tail.hpp"

namespace kerfa {

// Walks the tail back to the level it started from, refining at every level exactly as
// refine_kway(level graph, projected part, nparts, max_passes) would, and returns the part vector
// of that first level by position. `coarsest_part` is the refined vector of the tail's current
// level, by the positions of tail_level(). A non-zero `full_every` refines every level whose
// distance from the coarsest is a multiple of it in full, even where the result is known without
// it: the answer is the same, which the tests check. `levels_refined`, when given, receives the
// number of levels refined in full.
template <class W>
[[nodiscard]] std::vector<part_id> refine_through_tail(CoarseningTail<W>& tail, std::span<const part_id> coarsest_part,
                                                       std::uint64_t nparts, std::uint64_t max_passes,
                                                       std::uint64_t full_every = 0,
                                                       std::uint64_t* levels_refined = nullptr);

}  // namespace kerfa
