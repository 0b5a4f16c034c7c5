// A partition call's coarsening hierarchy: explicit levels while each step still removes a good
// share of the vertices, then the in-place tail for the slow rest.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "coarsening/step.hpp"
#include "coarsening/tail/tail.hpp"
#include "core/graph.hpp"
#include "core/level.hpp"

namespace kerfa {

// The levels of the plain coarsening loop, exactly: only their storage differs. The explicit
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

// Why a coarsening loop stopped: its graph reached the threshold, a step formed no pair (that
// step's level is not kept), or, where asked, a step slowed down (its level is kept, and the
// rest of the hierarchy is a tail).
enum class CoarseningStop : std::uint8_t { threshold, no_pair, slowed_down };

// The coarsening loop: steps from `input` (a view of the caller's graph) while the graph is above
// `threshold`, appending each level that shrank to `levels`. The first step places its coarse
// vertices as `first` says, every later step keeps their order; with `stop_when_slowed` the loop
// also stops after a level that slowed_down says so of.
template <class W, class View>
CoarseningStop coarsen_levels(const View& input, std::uint64_t threshold, Placement first, bool stop_when_slowed,
                              StepScratch<W>& scratch, std::vector<Level<W>>& levels) {
    std::uint64_t current_n = input.n();
    while (current_n > threshold) {
        Level<W> level = levels.empty() ? coarsen_step(input, scratch, first)
                                        : coarsen_step(LevelView<W>{levels.back().coarse}, scratch, Placement::in_place);
        const std::uint64_t coarse_n = level.coarse.n;
        if (coarse_n >= current_n) {
            return CoarseningStop::no_pair;  // the graph no longer shrinks
        }
        levels.push_back(std::move(level));
        if (stop_when_slowed && slowed_down(current_n, coarse_n, threshold)) {
            return CoarseningStop::slowed_down;
        }
        current_n = coarse_n;
    }
    return CoarseningStop::threshold;
}

// The explicit levels of a partition call, why their loop stopped, and the room the step scratch
// took at its largest.
template <class W>
struct ExplicitLevels {
    std::vector<Level<W>> levels;
    CoarseningStop stop = CoarseningStop::threshold;
    std::uint64_t scratch_bytes = 0;
};

// The explicit levels of the plain coarsening loop on `graph` (one that require_well_formed
// accepted), stopping early where slowed_down says so.
template <class W>
[[nodiscard]] ExplicitLevels<W> coarsen_explicit(const Graph& graph, std::uint64_t threshold, Placement first);

// The tail from the last explicit level down to the threshold, or until a step forms no pair.
template <class W>
[[nodiscard]] CoarseningTail<W> coarsen_in_place(const LevelGraph<W>& level, std::uint64_t threshold);

}  // namespace kerfa
