// Hill climbing against the plain loop: every step the best move at hand, each pass back to its best cut.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <span>
#include <tuple>
#include <vector>

#include "core/input_rules.hpp"
#include "core/tuning.hpp"
#include "graphs.hpp"
#include "refinement/hill_climbing.hpp"

namespace {

using namespace kerfa;
using test::csr_entry;
using test::show;

constexpr std::uint64_t none = std::numeric_limits<std::uint64_t>::max();

// The plain rule: a pass takes, move after move, the best move of an unlocked vertex (largest
// gain, then lowest id) to the neighbouring part of largest connection whose weight stays within
// `bound` (ties to the lowest part), locks the vertex, and stops once no vertex has a move or
// `patience` moves have passed since its best cut; it goes back to that cut. The passes stop after
// `passes` or at the first that does not lower the cut.
std::vector<part_id> plain_climb(const Graph& g, std::vector<part_id> part, std::uint64_t nparts, weight bound,
                                 std::uint64_t passes, std::uint64_t patience) {
    for (std::uint64_t pass = 0; pass < passes; ++pass) {
        std::vector<bool> locked(g.n, false);
        std::vector<std::pair<vertex_id, part_id>> log;
        weight gained = 0;
        weight best = 0;
        std::size_t best_moves = 0;
        for (;;) {
            std::vector<weight> part_weight(nparts, 0);
            for (vertex_id u = 0; u < g.n; ++u) part_weight[part[u]] += vertex_weight(g, u);
            std::uint64_t best_vertex = none;
            std::uint64_t best_target = none;
            weight best_gain = 0;
            for (vertex_id u = 0; u < g.n; ++u) {
                const weight w = vertex_weight(g, u);
                if (locked[u] || w <= 0) continue;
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
                if (target == none) continue;
                const weight gain = wrap_sub(connection[target], connection[part[u]]);
                if (best_vertex == none || gain > best_gain) {
                    best_vertex = u;
                    best_target = target;
                    best_gain = gain;
                }
            }
            if (best_vertex == none) break;
            log.emplace_back(best_vertex, part[best_vertex]);
            part[best_vertex] = best_target;
            locked[best_vertex] = true;
            gained = wrap_add(gained, best_gain);
            if (gained > best) {
                best = gained;
                best_moves = log.size();
            } else if (log.size() - best_moves > patience) {
                break;
            }
        }
        for (std::size_t i = log.size(); i > best_moves; --i) part[log[i - 1].first] = log[i - 1].second;
        if (best <= 0) break;
    }
    return part;
}

// Every position with a neighbour in another part, the start hill climbing takes.
std::vector<std::uint64_t> border_of(const Graph& g, const std::vector<part_id>& part) {
    std::vector<std::uint64_t> border;
    for (vertex_id u = 0; u < g.n; ++u) {
        bool across = false;
        for (vertex_id e = g.xadj[u]; e < g.xadj[u + 1]; ++e) across = across || part[g.adjncy[e]] != part[u];
        if (across) border.push_back(u);
    }
    return border;
}

weight cut_sum_of(const Graph& g, const std::vector<part_id>& part) {
    weight sum = 0;
    for (vertex_id u = 0; u < g.n; ++u) {
        for (vertex_id e = g.xadj[u]; e < g.xadj[u + 1]; ++e) {
            if (part[g.adjncy[e]] != part[u]) sum = wrap_add(sum, edge_weight(g, e));
        }
    }
    return sum;
}

// Whether every entry has its reverse of the same weight, as often as it occurs itself.
bool symmetric(const Graph& g) {
    std::vector<std::tuple<vertex_id, vertex_id, weight>> entries;
    std::vector<std::tuple<vertex_id, vertex_id, weight>> reverses;
    for (vertex_id u = 0; u < g.n; ++u) {
        for (vertex_id e = g.xadj[u]; e < g.xadj[u + 1]; ++e) {
            entries.emplace_back(u, g.adjncy[e], edge_weight(g, e));
            reverses.emplace_back(g.adjncy[e], u, edge_weight(g, e));
        }
    }
    std::sort(entries.begin(), entries.end());
    std::sort(reverses.begin(), reverses.end());
    return entries == reverses;
}

// Whether the absolute edge weights sum past 2^62, where a cut sum might wrap.
bool wraps(const Graph& g) {
    std::uint64_t sum = 0;
    for (const weight w : g.adjwgt) {
        const std::uint64_t magnitude = w < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(w) : static_cast<std::uint64_t>(w);
        if (magnitude > (std::uint64_t{1} << 62) - sum) return true;
        sum += magnitude;
    }
    return false;
}

struct Case {
    Graph graph;
    std::vector<part_id> part;
    std::uint64_t nparts = 0;
    weight total = 0;
};

// A seeded graph with vertex weights of 0 to 9, lists short enough that no vertex is a hub, and a
// random part for every vertex; with entries at one end only where `one_sided` allows them.
Case seeded_case(test::Seeded& seeded, int i, bool one_sided) {
    Case c;
    test::Shape shape = seeded.shape(static_cast<test::Family>(i % test::family_count), 2, 120);
    shape.one_sided = one_sided;
    c.graph = seeded.graph(shape);
    c.graph.vwgt.assign(c.graph.n, 0);
    for (weight& w : c.graph.vwgt) {
        w = seeded.one_in(6) ? 0 : static_cast<weight>(1 + seeded.below(9));
        c.total += w;
    }
    c.nparts = 2 + seeded.below(5);
    c.part.resize(c.graph.n);
    for (part_id& p : c.part) p = seeded.below(c.nparts);
    return c;
}

// Where the bound never binds (every part may take every vertex) and every entry has its reverse,
// the moves a vertex has change only when a neighbour moves, which weighs it again, and the heap's
// moves are the plain loop's.
TEST(HillClimbing, MatchesThePlainLoopWhereTheBoundLeavesRoom) {
    test::Seeded seeded(501);
    int changed = 0;
    for (int i = 0; i < 500; ++i) {
        const Case c = seeded_case(seeded, i, false);
        for (vertex_id u = 0; u < c.graph.n; ++u) {
            ASSERT_LE(c.graph.xadj[u + 1] - c.graph.xadj[u], balanced::long_list) << "a hub is weighed once a pass";
        }
        const ClimbLimits limits{.passes = 1 + seeded.below(4),
                                 .patience = seeded.below(12),
                                 .work = std::numeric_limits<std::uint32_t>::max()};
        const std::vector<part_id> expected =
            plain_climb(c.graph, c.part, c.nparts, c.total, limits.passes, limits.patience);
        std::vector<part_id> got = c.part;
        const std::vector<weight> bounds(c.nparts, c.total);
        climb(InputView<false>{c.graph}, std::span<part_id>(got), c.nparts, {.part_bound = bounds, .fixed = {}}, limits,
              border_of(c.graph, c.part));
        ASSERT_EQ(got, expected) << "case " << i << ", nparts " << c.nparts << ", passes " << limits.passes
                                 << ", patience " << limits.patience << ", start " << show(c.part) << "\n  graph "
                                 << csr_entry(c.graph);
        changed += got != c.part ? 1 : 0;
    }
    EXPECT_GT(changed, 250) << "few climbs moved anything: the comparison says little";
}

// Under a bound that binds, a part's move may be missed once another part makes room, but the
// climb never raises the cut, never takes a part within the bound past it, and keeps the weight.
TEST(HillClimbing, NeverRaisesTheCutOrBreaksTheBound) {
    test::Seeded seeded(502);
    for (int i = 0; i < 400; ++i) {
        const Case c = seeded_case(seeded, i, true);
        const weight bound = c.total / static_cast<weight>(c.nparts) + static_cast<weight>(seeded.below(6));
        const ClimbLimits limits{.passes = 1 + seeded.below(8), .patience = seeded.below(40), .work = 1 + seeded.below(6)};
        std::vector<part_id> got = c.part;
        const std::vector<weight> bounds(c.nparts, bound);
        climb(InputView<false>{c.graph}, std::span<part_id>(got), c.nparts, {.part_bound = bounds, .fixed = {}}, limits,
              border_of(c.graph, c.part));
        std::vector<weight> before(c.nparts, 0);
        std::vector<weight> after(c.nparts, 0);
        for (vertex_id u = 0; u < c.graph.n; ++u) {
            before[c.part[u]] += c.graph.vwgt[u];
            after[got[u]] += c.graph.vwgt[u];
        }
        for (part_id q = 0; q < c.nparts; ++q) {
            EXPECT_LE(after[q], std::max(bound, before[q])) << "case " << i << ", part " << q;
        }
        // A move's gain is its change of the cut where every entry has its reverse of the same
        // weight and no sum wraps.
        if (symmetric(c.graph) && !wraps(c.graph)) {
            EXPECT_LE(cut_sum_of(c.graph, got), cut_sum_of(c.graph, c.part)) << "case " << i;
        }
    }
}

}  // namespace
