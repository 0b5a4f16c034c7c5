// The coarsening hierarchy of a partition call: the explicit levels and the move to the tail.
#include "coarsening/hierarchy.hpp"

#include "core/input_rules.hpp"

namespace kerfa {

namespace {

constexpr std::uint64_t tail_share = 16;

// Inputs with more vertices than this get their first coarse level placed in a breadth-first order.
// Below it the levels' arrays mostly fit in the caches, and the order's own cost outweighs what it
// saves (on shuffled 2D grids: 8 % slower at 10^6 vertices with it, even at 10^7, 22 % faster at
// 2.5 x 10^7).
constexpr std::uint64_t breadth_first_vertices = std::uint64_t{1} << 22;

}  // namespace

bool slowed_down(std::uint64_t fine_n, std::uint64_t coarse_n, std::uint64_t threshold) {
    return fine_n - coarse_n < coarse_n / tail_share && coarse_n > threshold;
}

Placement first_placement(const Graph& graph) {
    return graph.n > breadth_first_vertices ? Placement::breadth_first : Placement::in_place;
}

template <class W>
ExplicitLevels<W> coarsen_explicit(const Graph& graph, std::uint64_t threshold, Placement first) {
    ExplicitLevels<W> result;
    StepScratch<W> scratch;
    result.stop = coarsen_levels(InputView<false>{graph}, threshold, first, true, scratch, result.levels);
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
