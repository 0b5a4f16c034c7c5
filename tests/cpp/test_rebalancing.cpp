// Rebalancing against the plain loop: every step the best move out of a part over the bound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "core/input_rules.hpp"
#include "core/tuning.hpp"
#include "graphs.hpp"
#include "refinement/rebalancing.hpp"

namespace {

using namespace kerfa;
using test::csr_entry;
using test::show;

constexpr std::uint64_t none = std::numeric_limits<std::uint64_t>::max();

// The plain rule, step by step: among the vertices of the parts over `bound`, the move of largest
// gain (connection to the receiving part less that to its own; ties to the lowest id) to the
// neighbouring part of largest connection with room (ties to the lowest part), or, with
// `anywhere` and no such part, to the lightest part (ties to the lowest part) when it has room;
// until no vertex of such a part has a move.
std::vector<part_id> plain_rebalance(const Graph& g, std::vector<part_id> part, std::uint64_t nparts, weight bound,
                                     bool anywhere) {
    for (;;) {
        std::vector<weight> part_weight(nparts, 0);
        for (vertex_id u = 0; u < g.n; ++u) part_weight[part[u]] += vertex_weight(g, u);
        std::uint64_t best_vertex = none;
        std::uint64_t best_target = none;
        weight best_gain = 0;
        for (vertex_id u = 0; u < g.n; ++u) {
            const weight w = vertex_weight(g, u);
            if (part_weight[part[u]] <= bound || w <= 0) continue;
            std::vector<weight> connection(nparts, 0);
            std::vector<bool> neighbouring(nparts, false);
            for (vertex_id e = g.xadj[u]; e < g.xadj[u + 1]; ++e) {
                const vertex_id x = g.adjncy[e];
                if (x == u) continue;
                connection[part[x]] = wrap_add(connection[part[x]], edge_weight(g, e));
                neighbouring[part[x]] = true;
            }
            std::uint64_t target = none;
            for (part_id q = 0; q < nparts; ++q) {
                if (q == part[u] || !neighbouring[q] || part_weight[q] > bound - w) continue;
                if (target == none || connection[q] > connection[target]) target = q;
            }
            if (target == none && anywhere) {
                const auto lightest =
                    static_cast<part_id>(std::min_element(part_weight.begin(), part_weight.end()) - part_weight.begin());
                if (lightest != part[u] && part_weight[lightest] <= bound - w) target = lightest;
            }
            if (target == none) continue;
            const weight gain = wrap_sub(connection[target], connection[part[u]]);
            if (best_vertex == none || gain > best_gain) {
                best_vertex = u;
                best_target = target;
                best_gain = gain;
            }
        }
        if (best_vertex == none) return part;
        part[best_vertex] = best_target;
    }
}

std::vector<weight> weights_of(const Graph& g, const std::vector<part_id>& part, std::uint64_t nparts) {
    std::vector<weight> part_weight(nparts, 0);
    for (vertex_id u = 0; u < g.n; ++u) part_weight[part[u]] += vertex_weight(g, u);
    return part_weight;
}

// A seeded graph with vertex weights of 0 to 9 (a zero now and then), edge weights of 0 to 999,
// lists short enough that no vertex is a hub, and a random part for every vertex; with entries at
// one end only where `one_sided` allows them.
struct Case {
    Graph graph;
    std::vector<part_id> part;
    std::uint64_t nparts = 0;
};

Case seeded_case(test::Seeded& seeded, int i, bool one_sided) {
    const auto family = static_cast<test::Family>(i % test::family_count);
    Case c;
    test::Shape shape = seeded.shape(family, 2, 150);
    shape.one_sided = one_sided;
    c.graph = seeded.graph(shape);
    // Edge weights of 0 and more: a move to a neighbouring part of negative connection comes before
    // a move to the lightest part, whose connection of 0 it may take once the other loses its room.
    for (weight& w : c.graph.adjwgt) w = static_cast<weight>(static_cast<std::uint64_t>(w) % 1000);
    c.graph.vwgt.assign(c.graph.n, 0);
    for (weight& w : c.graph.vwgt) w = seeded.one_in(5) ? 0 : static_cast<weight>(1 + seeded.below(9));
    c.nparts = 2 + seeded.below(6);
    c.part.resize(c.graph.n);
    // Now and then most vertices in part 0, so that the rebalancing has far to go.
    const bool crowded = seeded.one_in(2);
    for (part_id& p : c.part) p = crowded && !seeded.one_in(4) ? 0 : seeded.below(c.nparts);
    return c;
}

// With one part over the bound, every entry with its reverse and no negative edge weight, the
// heap's moves are the plain loop's.
TEST(Rebalancing, MatchesThePlainLoopWithOnePartOverTheBound) {
    test::Seeded seeded(401);
    int compared = 0;
    for (int i = 0; i < 600; ++i) {
        Case c = seeded_case(seeded, i, false);
        for (vertex_id u = 0; u < c.graph.n; ++u) {
            ASSERT_LE(c.graph.xadj[u + 1] - c.graph.xadj[u], balanced::long_list) << "a hub: the heap keeps its first weighing";
        }
        // The bound is the second heaviest part's weight: only the heaviest is over it.
        std::vector<weight> sorted = weights_of(c.graph, c.part, c.nparts);
        std::sort(sorted.begin(), sorted.end());
        const weight bound = sorted[sorted.size() - 2] + static_cast<weight>(seeded.below(3));
        if (sorted.back() <= bound) continue;
        for (const Reach reach : {Reach::neighbours, Reach::anywhere}) {
            const std::vector<part_id> expected = plain_rebalance(c.graph, c.part, c.nparts, bound, reach == Reach::anywhere);
            std::vector<part_id> got = c.part;
            const std::vector<weight> bounds(c.nparts, bound);
            const bool within = rebalance_to(InputView<false>{c.graph}, std::span<part_id>(got), c.nparts,
                                             {.part_bound = bounds, .fixed = {}}, reach);
            ASSERT_EQ(got, expected) << "case " << i << ", reach " << static_cast<int>(reach) << ", bound " << bound
                                     << ", nparts " << c.nparts << ", start " << show(c.part) << "\n  graph "
                                     << csr_entry(c.graph);
            const std::vector<weight> after = weights_of(c.graph, got, c.nparts);
            EXPECT_EQ(within, *std::max_element(after.begin(), after.end()) <= bound) << "case " << i;
            compared += got != c.part ? 1 : 0;
        }
    }
    EXPECT_GT(compared, 300) << "few starts moved anything: the comparison says little";
}

// With several parts over the bound the heap may leave a move the plain loop would take (a sending
// part that drops within the bound gains room its earlier weighings cannot see), but a part within
// the bound stays within it, no part grows past it, and the parts' weights sum as before.
TEST(Rebalancing, KeepsEveryPartWithinTheBoundThatWasWithinIt) {
    test::Seeded seeded(402);
    for (int i = 0; i < 400; ++i) {
        Case c = seeded_case(seeded, i, true);
        const std::vector<weight> before = weights_of(c.graph, c.part, c.nparts);
        weight total = 0;
        for (const weight w : before) total += w;
        const weight bound = total / static_cast<weight>(c.nparts) + static_cast<weight>(seeded.below(4));
        std::vector<part_id> got = c.part;
        const std::vector<weight> bounds(c.nparts, bound);
        (void)rebalance_to(InputView<false>{c.graph}, std::span<part_id>(got), c.nparts,
                           {.part_bound = bounds, .fixed = {}}, Reach::anywhere);
        const std::vector<weight> after = weights_of(c.graph, got, c.nparts);
        weight after_total = 0;
        for (part_id q = 0; q < c.nparts; ++q) {
            after_total += after[q];
            EXPECT_LE(after[q], std::max(bound, before[q])) << "case " << i << ", part " << q;
        }
        EXPECT_EQ(after_total, total) << "case " << i;
    }
}

// The rule on small fixtures: which vertex goes and where.
TEST(Rebalancing, TakesTheCheapestMoveToTheBestConnectedPart) {
    struct Fixture {
        const char* name;
        Graph graph;
        std::vector<part_id> part;
        std::uint64_t nparts;
        weight bound;
        Reach reach;
        std::vector<part_id> expected;
    };
    // Paths with the weights on their edges; two vertices of part 0 beside one of part 1.
    const Graph across = test::from_lists({{1, 2}, {0, 3}, {0, 3}, {1, 2}}, {{1, 5}, {1, 4}, {5, 1}, {4, 1}});
    const Fixture fixtures[] = {
        {"the vertex at the border goes to its neighbour's part", test::path(4, {5, 5, 5}), {0, 0, 0, 1}, 2, 2,
         Reach::neighbours, {0, 0, 1, 1}},
        {"the vertex best connected across goes first", across, {1, 0, 0, 0}, 2, 2, Reach::neighbours, {1, 0, 1, 0}},
        {"without a neighbouring part nothing moves", test::path(4, {1, 9, 1}), {0, 0, 0, 0}, 2, 3,
         Reach::neighbours, {0, 0, 0, 0}},
        {"anywhere: the vertex of the lightest list goes to the empty part", test::path(4, {1, 9, 2}),
         {0, 0, 0, 0}, 2, 3, Reach::anywhere, {1, 0, 0, 0}},
        {"a vertex of no weight lightens nothing", test::path(3, {}, {0, 2, 1}), {0, 0, 1}, 2, 1, Reach::anywhere,
         {0, 0, 1}},
        {"the lightest part, the lowest on a tie", test::edgeless(4), {0, 0, 0, 2}, 4, 2, Reach::anywhere,
         {1, 0, 0, 2}},
    };
    for (const Fixture& f : fixtures) {
        std::vector<part_id> got = f.part;
        const std::vector<weight> bounds(f.nparts, f.bound);
        (void)rebalance_to(InputView<false>{f.graph}, std::span<part_id>(got), f.nparts,
                           {.part_bound = bounds, .fixed = {}}, f.reach);
        EXPECT_EQ(got, f.expected) << f.name << ": got " << show(got);
        EXPECT_EQ(got, plain_rebalance(f.graph, f.part, f.nparts, f.bound, f.reach == Reach::anywhere)) << f.name;
    }
}

}  // namespace
