// The integer widths a partition call stores its own graphs in, and how they are chosen.
//
// Widths. Sums are taken in 64 bits with wrap-around, which defines the results. Stored values are
// narrower where that is provably exact: positions, offsets and ids in 32 bits when the input's
// vertex and entry counts fit; weights in 32 bits when the sum of the absolute values of the
// input's edge weights and that of its vertex weights both fit in int32. Every weight the library
// stores is the sum of a set of input entries' weights (coarse entries, connections, internal
// weights), or of input vertices' weights (coarse vertices, parts), so its absolute value is at
// most that sum: no 64-bit sum wraps, and the narrow value equals it.
#pragma once

#include <cstdint>

#include "core/graph.hpp"

namespace kerfa {

template <class Id, class Wgt>
struct Widths {
    using id = Id;
    using wgt = Wgt;
};
using Narrow = Widths<std::uint32_t, std::int32_t>;
using NarrowIds = Widths<std::uint32_t, std::int64_t>;
using Wide = Widths<std::uint64_t, std::int64_t>;

enum class WidthChoice : std::uint8_t { narrow, narrow_ids, wide };

// The narrowest widths that hold every value of a partition call on `graph` exactly (see above).
[[nodiscard]] WidthChoice widths_for(const Graph& graph);

// Where the coarse vertices of a coarsening step go: in the order their first members have along
// the fine positions (a fine graph already in a locality order keeps it), or along a breadth-first
// order of the fine graph (for the input, whose ids may not follow its geometry).
enum class Placement : std::uint8_t { in_place, breadth_first };

// How a call stores its own graphs: its levels in widths at least `widths` (a call widens them to
// what widths_for asks), and the first coarsening step's placement. Every choice gives the same
// answer; a partition call takes automatic_storage, the tests others.
struct Storage {
    WidthChoice widths = WidthChoice::narrow;
    Placement first = Placement::in_place;
};

// The storage a partition call chooses: the narrowest widths, and a breadth-first placement of
// the first level on an input of more than breadth_first_vertices, where that pays for itself.
[[nodiscard]] Storage automatic_storage(const Graph& graph);

// body.template operator()<W>() for the widths W that `choice` names: every driver's one switch
// from the chosen widths to its templated pipeline.
template <class Body>
decltype(auto) with_widths(WidthChoice choice, Body&& body) {
    switch (choice) {
        case WidthChoice::narrow:
            return body.template operator()<Narrow>();
        case WidthChoice::narrow_ids:
            return body.template operator()<NarrowIds>();
        case WidthChoice::wide:
            break;
    }
    return body.template operator()<Wide>();
}

}  // namespace kerfa
