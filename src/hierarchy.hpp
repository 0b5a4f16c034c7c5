// A partition call's coarsening hierarchy: explicit levels while each step still removes a good
// share of the vertices, then the in-place tail for the slow rest.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "coarsen.hpp"
#include "graph.hpp"
#include "level.hpp"
#include "tail.hpp"

namespace kerfa {

// The levels of coarsen(graph, threshold), exactly: only their storage differs. The explicit
// ones are by position; the tail, when there is one, holds every level after the last of them.
template <class W>
struct Hierarchy {
    std::vector<Level<W>> levels;         // finest first
    std::optional<CoarseningTail<W>> tail;
};

// The one rule that moves coarsening into the tail: a step that paired fewer than one vertex in
// 16 of the level it made while that level is still above the threshold. Past that point a whole
// new level costs far more than the few merges that make it.
[[nodiscard]] bool slowed_down(std::uint64_t fine_n, std::uint64_t coarse_n, std::uint64_t threshold);

// Where the first coarsening step places its coarse vertices: in a breadth-first order of a large
// input, where that pays for itself, in place otherwise.
[[nodiscard]] Placement first_placement(const Graph& graph);

// The explicit levels of coarsen(graph, threshold), stopping early where slowed_down says so.
// `graph` must be one that require_well_formed accepted. The first step places its coarse vertices
// as `first` says, and every later step keeps their order. `scratch_bytes`, when given, receives
// the room the step scratch took at its largest.
template <class W>
[[nodiscard]] std::vector<Level<W>> coarsen_explicit(const Graph& graph, std::uint64_t threshold, Placement first,
                                                     std::uint64_t* scratch_bytes = nullptr);

// Whether `levels` stopped where slowed_down says so (the rest of the hierarchy is then a tail).
template <class W>
[[nodiscard]] bool needs_tail(const Graph& graph, const std::vector<Level<W>>& levels, std::uint64_t threshold);

// The tail from the last explicit level down to the threshold, or until a step forms no pair.
template <class W>
[[nodiscard]] CoarseningTail<W> coarsen_in_place(const LevelGraph<W>& level, std::uint64_t threshold);

}  // namespace kerfa
