// Two-way refinement started from a possible border against the start that reads every list.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "core/input_rules.hpp"
#include "graphs.hpp"
#include "refinement/fm_bisection.hpp"

namespace {

using namespace kerfa;

// Where every entry has its reverse of the same weight, a start from the vertices with a neighbour
// across (and a few others) makes exactly the moves of the start that reads every list; on other
// graphs its score still tells how far the sides it leaves are over their bounds.
TEST(TwoWayRefinement, StartFromAPossibleBorder) {
    test::Seeded seeded(91);
    int compared = 0;
    for (int i = 0; i < 400; ++i) {
        test::Shape shape = seeded.shape(static_cast<test::Family>(i % test::family_count), 2, 300);
        const bool symmetric = i % 4 != 0;
        if (symmetric) {
            shape.one_sided = false;
            shape.skewed = false;
        }
        shape.vertex_weights = seeded.one_in(2) ? test::Weights::none : test::Weights::small;
        const Graph graph = seeded.graph(shape);
        const InputView<false> view{graph};
        std::vector<part_id> start(graph.n);
        weight total = 0;
        for (vertex_id u = 0; u < graph.n; ++u) {
            start[u] = seeded.below(2);
            total += view.vertex_weight(u);
        }
        const std::array<weight, 2> target{total / 2, total - total / 2};
        const std::array<weight, 2> bound{target[0] + total / 20, target[1] + total / 20};
        std::vector<std::uint64_t> maybe_border;
        for (vertex_id u = 0; u < graph.n; ++u) {
            bool across = false;
            for (std::uint64_t j = view.begin(u); j < view.end(u); ++j) {
                across = across || (view.neighbour(j) != u && start[view.neighbour(j)] != start[u]);
            }
            if (across || seeded.one_in(7)) {
                maybe_border.push_back(u);
            }
        }

        std::vector<part_id> full = start;
        BisectionScratch full_scratch;
        const BisectionScore full_score =
            refine_bisection(view, std::span<part_id>(full), target, bound, {}, full_scratch);
        std::vector<part_id> lazy = start;
        BisectionScratch lazy_scratch;
        const BisectionScore lazy_score =
            refine_bisection(view, std::span<part_id>(lazy), target, bound, {}, lazy_scratch, &maybe_border);
        if (symmetric) {
            ASSERT_EQ(lazy, full) << "case " << i << ": " << test::show(start);
            EXPECT_EQ(lazy_score.over, full_score.over) << "case " << i;
            EXPECT_EQ(lazy_score.cut_sum, full_score.cut_sum) << "case " << i;
            ++compared;
        }
        std::array<weight, 2> sides{0, 0};
        for (vertex_id u = 0; u < graph.n; ++u) {
            sides[lazy[u]] += view.vertex_weight(u);
        }
        const weight over = std::max<weight>(0, sides[0] - bound[0]) + std::max<weight>(0, sides[1] - bound[1]);
        EXPECT_EQ(lazy_score.over, over) << "case " << i;
    }
    EXPECT_GT(compared, 250);
}

}  // namespace
