// Two-way refinement started from a possible border against the start that reads every list.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "coarsening/step.hpp"
#include "core/input_rules.hpp"
#include "core/tuning.hpp"
#include "core/widths.hpp"
#include "graphs.hpp"
#include "refinement/two_way_refinement.hpp"

namespace {

using namespace kerfa;

// Both starts from `start` on `view`, with a possible border of every vertex that has a neighbour
// across and now and then another. Where every entry has its reverse of the same weight
// (`symmetric`) they must make the same moves; on any graph the score of the lazy start must tell
// how far the sides it leaves are over their bounds. Returns the sides of the lazy start.
template <class View>
std::vector<part_id> both_starts(const View& view, std::vector<part_id> start, bool symmetric, test::Seeded& seeded,
                                 int i) {
    weight total = 0;
    for (std::uint64_t p = 0; p < view.n(); ++p) {
        total += view.vertex_weight(p);
    }
    const std::array<weight, 2> target{total / 2, total - total / 2};
    const std::array<weight, 2> bound{target[0] + total / 20, target[1] + total / 20};
    std::vector<std::uint64_t> maybe_border;
    for (std::uint64_t p = 0; p < view.n(); ++p) {
        bool across = false;
        for (std::uint64_t j = view.begin(p); j < view.end(p); ++j) {
            across = across || (view.neighbour(j) != p && start[view.neighbour(j)] != start[p]);
        }
        if (across || seeded.one_in(7)) {
            maybe_border.push_back(p);
        }
    }
    // A bisection's passes, as the balanced pipeline runs them.
    const TwoWayLimits limits{balanced::bisection_passes, balanced::usual_effort.entries_a_move};
    std::vector<part_id> full = start;
    TwoWayScratch full_scratch;
    const BisectionScore full_score = refine_bisection(view, std::span<part_id>(full), target, bound, limits, full_scratch);
    std::vector<part_id> lazy = std::move(start);
    TwoWayScratch lazy_scratch;
    const BisectionScore lazy_score =
        refine_bisection(view, std::span<part_id>(lazy), target, bound, limits, lazy_scratch, &maybe_border);
    if (symmetric) {
        EXPECT_EQ(lazy, full) << "case " << i;
        EXPECT_EQ(lazy_score.over, full_score.over) << "case " << i;
        EXPECT_EQ(lazy_score.cut_sum, full_score.cut_sum) << "case " << i;
    }
    std::array<weight, 2> sides{0, 0};
    for (std::uint64_t p = 0; p < view.n(); ++p) {
        sides[lazy[p]] += view.vertex_weight(p);
    }
    const weight over = std::max<weight>(0, sides[0] - bound[0]) + std::max<weight>(0, sides[1] - bound[1]);
    EXPECT_EQ(lazy_score.over, over) << "case " << i;
    return lazy;
}

template <class W>
Level<W> one_step(const Graph& graph) {
    StepScratch<W> scratch;
    return coarsen_step(InputView<false>{graph}, scratch, Placement::in_place);
}

// On the input, and on its first coarse level in the 64-bit storage and, where the weights fit,
// the 32-bit one: both storages give the same moves.
TEST(TwoWayRefinement, StartFromAPossibleBorder) {
    test::Seeded seeded(91);
    int symmetric_cases = 0;
    int narrow_levels = 0;
    for (int i = 0; i < 400; ++i) {
        test::Shape shape = seeded.shape(static_cast<test::Family>(i % test::family_count), 2, 300);
        const bool symmetric = i % 4 != 0;
        if (symmetric) {
            shape.one_sided = false;
            shape.skewed = false;
        }
        shape.vertex_weights = seeded.one_in(2) ? test::Weights::none : test::Weights::small;
        const Graph graph = seeded.graph(shape);
        std::vector<part_id> start(graph.n);
        for (part_id& s : start) {
            s = seeded.below(2);
        }
        (void)both_starts(InputView<false>{graph}, start, symmetric, seeded, i);
        symmetric_cases += symmetric ? 1 : 0;

        const Level<Wide> wide = one_step<Wide>(graph);
        if (wide.coarse.n == graph.n) {
            continue;  // no pair formed: the step built nothing
        }
        std::vector<part_id> coarse_start(wide.coarse.n);
        for (part_id& s : coarse_start) {
            s = seeded.below(2);
        }
        test::Seeded extras(static_cast<std::uint64_t>(i));
        const std::vector<part_id> wide_sides =
            both_starts(LevelView<Wide>{wide.coarse}, coarse_start, symmetric, extras, i);
        if (widths_for(graph) == WidthChoice::narrow) {
            const Level<Narrow> narrow = one_step<Narrow>(graph);
            test::Seeded same_extras(static_cast<std::uint64_t>(i));
            EXPECT_EQ(both_starts(LevelView<Narrow>{narrow.coarse}, coarse_start, symmetric, same_extras, i), wide_sides)
                << "case " << i;
            ++narrow_levels;
        }
    }
    EXPECT_GT(symmetric_cases, 250);
    EXPECT_GT(narrow_levels, 50);
}

}  // namespace
