// The coarsening hierarchy of a partition call: the explicit loop and the move to the tail.
#include "hierarchy.hpp"

#include <utility>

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
std::vector<Level<W>> coarsen_explicit(const Graph& graph, std::uint64_t threshold, Placement first,
                                       std::uint64_t* scratch_bytes) {
    std::vector<Level<W>> levels;
    StepScratch<W> scratch;
    std::uint64_t current_n = graph.n;
    while (current_n > threshold) {
        Level<W> level = levels.empty() ? coarsen_step(InputView<false>{graph}, scratch, first)
                                        : coarsen_step(LevelView<W>{levels.back().coarse}, scratch, Placement::in_place);
        const std::uint64_t coarse_n = level.coarse.n;
        if (coarse_n >= current_n) {
            break;  // no pair formed: the graph no longer shrinks
        }
        levels.push_back(std::move(level));
        if (slowed_down(current_n, coarse_n, threshold)) {
            break;
        }
        current_n = coarse_n;
    }
    if (scratch_bytes != nullptr) {
        *scratch_bytes = bytes_of(scratch);
    }
    return levels;
}

template <class W>
bool needs_tail(const Graph& graph, const std::vector<Level<W>>& levels, std::uint64_t threshold) {
    if (levels.empty()) {
        return false;
    }
    const std::uint64_t fine_n = levels.size() >= 2 ? levels[levels.size() - 2].coarse.n : graph.n;
    return slowed_down(fine_n, levels.back().coarse.n, threshold);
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
#define KERFA_HIERARCHY(W)                                                                          \
    template std::vector<Level<W>> coarsen_explicit(const Graph&, std::uint64_t, Placement, std::uint64_t*); \
    template bool needs_tail(const Graph&, const std::vector<Level<W>>&, std::uint64_t);         \
    template CoarseningTail<W> coarsen_in_place(const LevelGraph<W>&, std::uint64_t);
KERFA_HIERARCHY(Narrow)
KERFA_HIERARCHY(NarrowIds)
KERFA_HIERARCHY(Wide)
#undef KERFA_HIERARCHY
// NOLINTEND(bugprone-macro-parentheses)

}  // namespace kerfa
