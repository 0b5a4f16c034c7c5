// The coarsening hierarchy of a partition call: the explicit levels and the move to the tail.
#include "coarsening/hierarchy.hpp"

#include "core/input_rules.hpp"
#include "core/tuning.hpp"

namespace kerfa {

bool slowed_down(std::uint64_t fine_n, std::uint64_t coarse_n, std::uint64_t threshold) {
    return fine_n - coarse_n < coarse_n / slow_step_share && coarse_n > threshold;
}

template <class W>
ExplicitLevels<W> coarsen_explicit(const Graph& graph, std::uint64_t threshold, Placement first) {
    ExplicitLevels<W> result;
    StepScratch<W> scratch;
    result.stop = coarsen_levels(InputView<false>{graph}, threshold, first, ExactSteps{.stop_when_slowed = true}, scratch,
                                 result.levels);
    result.scratch_bytes = bytes_of(scratch);
    return result;
}

template <class W>
CoarseningTail<W> coarsen_in_place(const LevelGraph<W>& level, std::uint64_t threshold) {
    CoarseningTail<W> tail = start_tail(level);
    while (tail.alive_count > threshold && tail_step(tail) > 0) {
    }
    end_matching(tail);
    return tail;
}

// NOLINTBEGIN(bugprone-macro-parentheses): W names a type, which no parentheses may enclose
#define KERFA_HIERARCHY(W)                                                                 \
    template ExplicitLevels<W> coarsen_explicit(const Graph&, std::uint64_t, Placement); \
    template CoarseningTail<W> coarsen_in_place(const LevelGraph<W>&, std::uint64_t);
KERFA_HIERARCHY(Narrow)
KERFA_HIERARCHY(NarrowIds)
KERFA_HIERARCHY(Wide)
#undef KERFA_HIERARCHY
// NOLINTEND(bugprone-macro-parentheses)

}  // namespace kerfa
