// The balanced pipeline's rebalancing: weight moved out of the parts over a bound, one vertex at a time.
#pragma once

#include <cstdint>
#include <span>

#include "core/constraints.hpp"
#include "core/graph.hpp"

namespace kerfa {

// Where a vertex of an overweight part may go.
enum class Reach : std::uint8_t {
    neighbours,  // only to a part one of its neighbours is in
    anywhere,    // or, where none of those has room, to the lightest part
};

// Moves weight out of every part heavier than its bound (constraints.part_bound, by part id), one
// vertex at a time: the vertex of an overweight part whose move costs the least cut (largest gain:
// its connection to the receiving part less its connection to its own; ties to the lowest id),
// into the part it is best connected to among those with room for it (ties to the lowest part id;
// with Reach::anywhere, the part with the most room, the lowest on a tie, where none of those has
// room). A receiving part never goes over its bound and the sending one loses weight, so it ends,
// and a part within its bound stays so. A fixed vertex never moves. A vertex is weighed again when
// a neighbour moves, but one with a list of more than balanced::long_list entries (a hub) keeps its
// first weighing. `part` holds a part below nparts for every vertex of `view` (a level, or the
// input once require_well_formed has accepted it; no negative vertex weight). Returns whether every
// part is within its bound at the end.
template <class View>
bool rebalance_to(const View& view, std::span<part_id> part, std::uint64_t nparts, const MoveConstraints& constraints,
                  Reach reach);

// Brings every part within its bound (constraints.part_bound) where the moves find room, and within
// `fallback` (by part id: bounds that allow for the input's heaviest free vertex, `input_heaviest`)
// always: moves to neighbouring parts, then to the part with the most room, then to that part under
// the fallback. On a coarse level, whose free vertices are heavier than the input's, the fallback
// allows for its heaviest free vertex instead, and the finer levels take the rest of the way.
// Returns whether every part is within its bound.
template <class View>
bool rebalance(const View& view, std::span<part_id> part, std::uint64_t nparts, const MoveConstraints& constraints,
               std::span<const weight> fallback, weight input_heaviest);

// Gives every part with a goal above 0 that holds no vertex of positive weight one such vertex,
// where the free vertices allow it: parts in ascending order, each taking the free vertex of
// positive weight that costs the least cut to move to an empty part (the largest gain: 0 less its
// connection to its own part; ties to the lowest id) among those whose part keeps another vertex of
// positive weight, one within the receiving part's bound where there is such a vertex. Every part
// keeps its bound where its vertex fits it.
template <class View>
void fill_empty_parts(const View& view, std::span<part_id> part, std::uint64_t nparts,
                      const MoveConstraints& constraints, std::span<const double> goal);

}  // namespace kerfa
