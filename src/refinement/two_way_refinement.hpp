// The balanced pipeline's two-way refinement (its bisections, and its levels of a two-part call): passes
// of single-vertex moves that may raise the cut for a while, each going back to the best state it met.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "core/gain_heap.hpp"
#include "core/graph.hpp"

namespace kerfa {

// The state a bisection is judged by: how far its sides are over their bounds together, then its
// cut (the sum of the weights of the entries across, counted from both ends; wrapping).
struct BisectionScore {
    weight over = 0;
    weight cut_sum = 0;
    [[nodiscard]] bool operator<(const BisectionScore& other) const {
        return over < other.over || (over == other.over && cut_sum < other.cut_sum);
    }
};

// Arrays a refinement uses only while it runs; one set serves a whole bisection's levels.
struct TwoWayScratch {
    std::vector<weight> gain;  // per vertex: connection to the other side less that to its own
    std::vector<unsigned char> locked;
    std::vector<unsigned char> listed;  // on the border list
    std::vector<unsigned char> known;   // gain computed (a start from a possible border only)
    std::vector<std::uint64_t> border;
    std::vector<GainEntry> heap[2];  // candidates leaving side 0 and side 1: largest gain, then lowest id
    std::vector<std::uint64_t> log;
};

// How long a refinement keeps at it: up to `passes` passes, each also giving up once the vertices
// it moved since its best state had `entries_a_move` entries a move of its patience (on graphs
// with hubs every move past the best reads a long list).
struct TwoWayLimits {
    std::uint64_t passes = 0;
    std::uint64_t entries_a_move = 0;
};

// Improves `side` in place, up to `limits.passes` passes. A pass moves every vertex at most once:
// the move of largest gain (ties to the lowest id) out of the side further over its target (or
// out of the other where that one has nothing to move). It gives up `patience` moves after the
// best state it has seen (lowest excess over the bounds, then lowest cut, then fewest moves) and
// goes back to it; the passes end at the first that finds nothing better. Returns the final score.
// On return scratch.border lists, and scratch.listed marks, every vertex with a neighbour on the
// other side (and others) when every entry of the graph has its reverse.
//
// `maybe_border`, when given, holds every vertex that may have a neighbour on the other side: the
// start reads only their lists, and a vertex outside it has its gain worked out when a neighbour
// first moves. Where every entry has its reverse of the same weight (so on every level of such an
// input) and `maybe_border` holds all such vertices, the moves are the same as from a start that
// reads every list; elsewhere they are moves under the same bounds. A position whose `fixed` is
// not 0 never moves.
template <class View>
BisectionScore refine_bisection(const View& view, std::span<part_id> side, const std::array<weight, 2>& target,
                                const std::array<weight, 2>& bound, const TwoWayLimits& limits, TwoWayScratch& scratch,
                                const std::vector<std::uint64_t>* maybe_border = nullptr,
                                std::span<const unsigned char> fixed = {});

}  // namespace kerfa
