// The balanced pipeline's growth of a bisection from a seed, one best-connected vertex at a time.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/constraints.hpp"
#include "core/gain_heap.hpp"
#include "core/graph.hpp"

namespace kerfa {

// Arrays a growth uses only while it runs; one set serves every try of a bisection.
struct GrowthScratch {
    std::vector<weight> gain;  // per vertex of side 1: its connection to side 0 less that to side 1
    std::vector<GainEntry> heap;  // largest gain, then lowest id
};

// Side 0 is a region grown from `seed`: it takes, one at a time, the vertex of side 1 it is best
// connected to (connection to side 0 less connection to side 1; ties to the lowest id) among
// those that keep it within `bound`, until it weighs at least `target`. Where the region's
// neighbours run out, it goes on from the next vertex of side 1 after the last start in position
// order. Every other vertex is on side 1. `pins`, when given, holds the side every position is
// pinned to (0 or 1, free_vertex where it is free): the region starts with the vertices pinned
// to side 0, whatever they weigh, and never takes one pinned to side 1.
template <class View>
void grow_region(const View& view, std::uint64_t seed, weight target, weight bound, std::span<part_id> side,
                 GrowthScratch& scratch, std::span<const part_id> pins = {});

}  // namespace kerfa
