// A partition call's coarsening hierarchy: explicit levels while each step still removes a good
// share of the vertices, then the in-place tail for the slow rest.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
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

// The one rule that moves the exact pipeline's coarsening into the tail: a step that paired fewer
// than one vertex in slow_step_share of the level it made while that level is still above the
// threshold. Past that point a whole new level costs far more than the few merges that make it.
[[nodiscard]] bool slowed_down(std::uint64_t fine_n, std::uint64_t coarse_n, std::uint64_t threshold);

// Why a coarsening loop stopped: its graph reached the threshold, a step formed no pair (that
// step's level is not kept), or its rules stopped it after a step that slowed down (that level
// is kept).
enum class CoarseningStop : std::uint8_t { threshold, no_pair, slowed_down };

// The exact pipeline's steps: pairs of any weight; with `stop_when_slowed`, the loop stops after a
// level that slowed_down says so of (the rest of the hierarchy is then a tail).
struct ExactSteps {
    bool stop_when_slowed = false;
    [[nodiscard]] std::optional<weight> pair_cap(std::uint64_t /*fine_n*/) const { return std::nullopt; }
    [[nodiscard]] bool stops_after(std::uint64_t fine_n, std::uint64_t coarse_n, std::uint64_t threshold) const {
        return stop_when_slowed && slowed_down(fine_n, coarse_n, threshold);
    }
};

// The coarsening loop of both pipelines: steps from `input` (a view of the caller's graph) while
// the graph is above `threshold`, appending each level that shrank to `levels`. The first step
// places its coarse vertices as `first` says, every later step keeps their order. `steps` (such
// as ExactSteps) gives each step's pair cap from the vertex count of its fine level, and says
// after which step the loop stops early. `pins`, when given, fixes input vertices to parts (the
// balanced pipeline's): every level then carries its own (Level::pins).
template <class W, class View, class Steps>
CoarseningStop coarsen_levels(const View& input, std::uint64_t threshold, Placement first, const Steps& steps,
                              StepScratch<W>& scratch, std::vector<Level<W>>& levels,
                              std::span<const part_id> pins = {}) {
    std::uint64_t current_n = input.n();
    while (current_n > threshold) {
        const std::optional<weight> pair_cap = steps.pair_cap(current_n);
        Level<W> level = levels.empty() ? coarsen_step(input, scratch, first, pair_cap, pins)
                                        : coarsen_step(LevelView<W>{levels.back().coarse}, scratch,
                                                       Placement::in_place, pair_cap,
                                                       std::span<const part_id>(levels.back().pins));
        const std::uint64_t coarse_n = level.coarse.n;
        if (coarse_n >= current_n) {
            return CoarseningStop::no_pair;  // the graph no longer shrinks
        }
        levels.push_back(std::move(level));
        if (steps.stops_after(current_n, coarse_n, threshold)) {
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
