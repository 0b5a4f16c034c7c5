// The slow tail of coarsening: one graph changed in place merge by merge, instead of a graph per
// level, and undone level by level on the way back.
//
// Why a tail. On graphs whose ids do not follow their geometry, heavy-edge matching soon lets one
// coarse vertex absorb most of the weight, and from then on each level differs from the last in a
// handful of vertices (on a shuffled grid of 10^7 vertices: one vertex absorbing one neighbour a
// level, 3 x 10^5 levels). Storing every such level whole costs memory that grows with the square
// of the graph. Here the levels after an explicit one are that level, edited in place.
//
// Positions and labels. The tail keeps the positions of the explicit level it starts from (a
// locality order: the vertices a merge touches lie near each other) and calls that level's ids
// labels. A group keeps the label of its smallest member: matching pairs a vertex only with a
// higher id and the kept vertex is the lower one, so a level's own vertex ids are the ranks of its
// live labels (contraction numbers groups by their smallest member), and every tie that the
// stages break by lowest id is broken identically by lowest label.
//
// Matching visits only the dirty labels, in ascending label order. A label that is not dirty kept
// its list since the last step, when it formed no pair: each of its neighbours above it with an
// entry of weight >= 0 was then taken by a smaller label, and so absorbed, which would have
// changed the list. So such a label has no entry of weight >= 0 to a label above it and can never
// choose a partner; only labels whose lists changed (the kept vertex of a merge and every vertex
// that named the absorbed one) are dirty. All labels are dirty at the first step. Among equal
// weights the plain scan keeps the first entry of a list sorted by neighbour id, that is the
// smallest label: the tie rule used here. Pairs of one step are disjoint, and contraction sums
// every entry between two groups, so merging them one after another gives the same graph as
// contracting them all at once.
//
// Symmetric lists. When every entry x -> y of the starting level is matched by an entry y -> x of
// the same weight (always so for an undirected input), contraction keeps it so, and each out-list
// is also its owner's in-list: the tail then keeps no in-lists, and a merge renames y's entry to v
// into an entry to u where y had none.
//
// Undo without a log. An absorbed vertex's own lists are never changed again: nothing names it any
// more. So the merge records what undoing needs in those lists themselves: in each out-entry of the
// absorbed vertex v (to y, weight w), whether the kept vertex u's entry to y was made by the merge
// (undo removes it) or existed (undo subtracts w); in each in-entry of v (from y), the weight of
// y's entry to v, which the merge folded into y's entry to u, and whether that entry was made by
// the merge. Wrapping subtraction undoes wrapping addition exactly, and undoing the merges of a
// step in reverse order restores every list's contents (the order of entries inside a list
// carries no meaning: every reader takes sums, or maxima with ties broken by label).
//
// With symmetric lists an out-entry's flag says both at once: u's entry to y and y's entry to u are
// made, or were there, together.
//
// State and who writes it:
// - `out`, `in`, `vwgt`, `alive`, `alive_count`, `pairs`, `step_end`: written only by tail_step
//   (through the merge) and undo_step. Invariants: y is in out[x] exactly when x is in in[y]; no
//   list names its own position or a position twice; at a live position, `out` holds the summed
//   weight to every live group its members' entries reach, and `vwgt` the group's weight; the
//   lists of absorbed positions are as their merge left them.
// - `dirty`, `all_dirty`, `taken`, `stamp`, `heap_of`, `heaps`: matching's own, written by
//   tail_step; end_matching drops them, and undo_step drops the heaps and marks every position
//   dirty, so that matching may resume after an undo (the tests interleave the two).
// - `label`, `by_label`, `symmetric`: fixed at the start.
#pragma once

#include <cstdint>
#include <limits>
#include <span>
#include <utility>
#include <vector>

#include "coarsening/tail/partner_queue.hpp"
#include "coarsening/tail/tail_lists.hpp"
#include "core/level.hpp"

namespace kerfa {

template <class Id>
struct Merge {
    Id kept;      // the smaller label; the group keeps it
    Id absorbed;  // the partner, gone from the coarser level
};

template <class W>
struct CoarseningTail {
    using id = typename W::id;
    using wgt = typename W::wgt;
    std::vector<id> label;     // per position
    std::vector<id> by_label;  // positions in ascending label order
    std::vector<wgt> vwgt;     // per live position: the group's weight
    std::vector<std::uint8_t> alive;
    std::uint64_t alive_count = 0;
    TailLists<W> out;  // per position: (neighbour position, summed weight)
    TailLists<W> in;   // per position: the positions whose out-lists name it (none when symmetric)
    bool symmetric = false;
    std::vector<Merge<id>> pairs;          // every step's pairs in turn, each step's by kept label
    std::vector<std::uint64_t> step_end;   // where each step's pairs end in `pairs`

    std::vector<id> dirty;  // the only positions that can pair at the next step
    std::vector<id> next_dirty;
    std::vector<std::pair<id, id>> dirty_by_label;  // (label, position), while dirty is sorted
    std::vector<std::pair<id, id>> sort_buffer;
    bool all_dirty = false;  // set by undo: every live position may pair at the next step
    std::vector<id> taken;  // stamp of the last step that matched the position
    std::uint64_t stamp = 0;
    std::vector<id> heap_of;  // per position: its queue in `heaps`, or none
    std::vector<PartnerQueue<id>> heaps;
};

template <class W>
[[nodiscard]] std::uint64_t bytes_of(const CoarseningTail<W>& tail) {
    std::uint64_t total = bytes_of(tail.label) + bytes_of(tail.by_label) + bytes_of(tail.vwgt) + bytes_of(tail.alive) +
                          tail.out.bytes() + tail.in.bytes() + bytes_of(tail.pairs) + bytes_of(tail.step_end) +
                          bytes_of(tail.dirty) + bytes_of(tail.next_dirty) + bytes_of(tail.taken) + bytes_of(tail.heap_of);
    return total;
}

// A tail starting at `level` (lists without self-loops or repeated neighbours, as contraction
// makes them; an InternalError otherwise).
template <class W>
[[nodiscard]] CoarseningTail<W> start_tail(const LevelGraph<W>& level);

// One coarsening step in place (heavy-edge matching, then contraction). Returns the number of
// pairs formed; a step that forms none changes nothing and records nothing.
template <class W>
std::uint64_t tail_step(CoarseningTail<W>& tail);

// Frees what only matching reads.
template <class W>
void end_matching(CoarseningTail<W>& tail);

[[nodiscard]] inline std::uint64_t steps(const auto& tail) { return tail.step_end.size(); }

// The current level: live positions in position order, renumbered densely, with their level ids.
template <class W>
[[nodiscard]] LevelGraph<W> tail_level(const CoarseningTail<W>& tail);

// The fine_to_coarse map of the last step, in the ids of the two levels it joins.
template <class W>
[[nodiscard]] std::vector<vertex_id> last_step_map(const CoarseningTail<W>& tail);

}  // namespace kerfa
