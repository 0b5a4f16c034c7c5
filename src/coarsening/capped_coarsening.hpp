// The balanced pipeline's coarsening: every pair capped, so that the coarse vertices grow evenly.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "coarsening/hierarchy.hpp"
#include "coarsening/step.hpp"
#include "core/graph.hpp"
#include "core/input_rules.hpp"

namespace kerfa {

// The steps of the balanced pipeline's coarsening, for its k-way levels and for each of its
// bisections. Each step caps its pairs at balanced::level_share times the average vertex weight
// of its fine level (`total` over its vertices), never below two of the graph's `heaviest`
// vertices and never above `cap`: heavy-edge matching alone lets a few coarse vertices absorb
// their neighbours, level after level. The loop stops after a step that removes fewer than one
// vertex in slow_step_share: past that point the levels barely differ, and nothing makes them
// cheap.
struct CappedSteps {
    weight total = 0;
    weight heaviest = 0;
    weight cap = 0;
    [[nodiscard]] std::optional<weight> pair_cap(std::uint64_t fine_n) const;
    [[nodiscard]] bool stops_after(std::uint64_t fine_n, std::uint64_t coarse_n, std::uint64_t threshold) const;
};

// The levels of the capped coarsening of `graph` (well formed, no negative vertex weight) down to
// `threshold` vertices, or until a step forms no pair or slows down. The first step places its
// coarse vertices as `first` says; `pins`, when given, fixes vertices to parts (coarsen_levels).
template <class W>
[[nodiscard]] std::vector<Level<W>> coarsen_capped(const Graph& graph, std::uint64_t threshold, const CappedSteps& steps,
                                                   Placement first, StepScratch<W>& scratch,
                                                   std::span<const part_id> pins = {}) {
    std::vector<Level<W>> levels;
    (void)coarsen_levels(InputView<false>{graph}, threshold, first, steps, scratch, levels, pins);
    return levels;
}

}  // namespace kerfa
