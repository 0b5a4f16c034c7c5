// Tests of heavy-edge matching, contraction and the coarsening loop on small fixed graphs.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "coarsening/step.hpp"
#include "core/input_rules.hpp"
#include "graphs.hpp"
#include "test_hooks.hpp"

namespace {

using namespace kerfa;
using kerfa::test::from_edges;
using kerfa::test::from_lists;

// The square 0-1 (1), 1-2 (5), 2-3 (1), 3-0 (5), lists in ascending order.
Graph weighted_square(std::vector<weight> vwgt = {}) {
    // The second argument runs parallel to the first: vertex 1's list {0, 2} has the weights {1,
    // 5}. Each edge stands in the lists of both its ends, so a weight must be changed in two
    // places. Without vwgt the vertices count 1 each.
    return from_lists({{1, 3}, {0, 2}, {1, 3}, {0, 2}}, {{1, 5}, {1, 5}, {5, 1}, {5, 1}}, std::move(vwgt));
}

// fine_to_coarse is the exact map expected, so the numbering is checked as well as the pairing:
// groups are numbered from 0 by their lowest member, and an unmatched vertex is a group of its
// own.
struct MatchCase {
    const char* name;
    Graph graph;
    std::vector<vertex_id> fine_to_coarse;
    vertex_id coarse_n;
};

TEST(MatchVertices, Table) {
    // Vertices choose in ascending order among neighbours still free. In the weighted square
    // vertex 0 takes 3 (5 against 1), then vertex 1 takes 2. In the parallel case vertex 0 has
    // entries of 3 and 2 to vertex 1 and one of 4 to vertex 2: summed, vertex 1 would win with 5,
    // but single entries are compared, so vertex 2 is taken.
    const MatchCase cases[] = {
        {"path 0-1-2-3", test::path(4), {0, 0, 1, 1}, 2},
        {"star with four leaves", test::star(4), {0, 0, 1, 2, 3}, 4},
        {"weighted square pairs along the heavy edges", weighted_square(), {0, 1, 1, 0}, 2},
        {"equal weights: the first entry wins", from_lists({{1, 2}, {0}, {0}}, {{5, 5}, {5}, {5}}), {0, 0, 1}, 2},
        {"heavier later entry wins", from_lists({{1, 2}, {0}, {0}}, {{2, 7}, {2}, {7}}), {0, 1, 0}, 2},
        {"parallel entries compared one by one",
         from_lists({{1, 2, 1}, {0, 0}, {0}}, {{3, 4, 2}, {3, 2}, {4}}), {0, 1, 0}, 2},
        {"negative entries are never chosen", from_lists({{1}, {0}}, {{-1}, {-1}}), {0, 1}, 2},
        {"an entry of weight 0 can be chosen", from_lists({{1}, {0}}, {{0}, {0}}), {0, 0}, 1},
        {"self-loops only stay single", from_lists({{0, 0}, {1}}), {0, 1}, 2},
        {"no edges: identity", test::edgeless(3), {0, 1, 2}, 3},
        {"one-sided entry still pairs", from_lists({{}, {2}, {}}), {0, 1, 1}, 2},
        {"matched neighbour is skipped", from_lists({{1}, {0, 2}, {1}}), {0, 0, 1}, 2},
        {"vertex weights play no part", test::path(4, {}, {1000000, 1, 1, 1000000}), {0, 0, 1, 1}, 2},
        {"empty graph", test::edgeless(0), {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Matching matching = match_vertices(c.graph);
        EXPECT_EQ(matching.fine_to_coarse, c.fine_to_coarse) << "fine_to_coarse " << test::show(matching.fine_to_coarse);
        EXPECT_EQ(matching.coarse_n, c.coarse_n) << "coarse_n";
    }
}

// The balanced pipeline's matching: its policy passes over a neighbour that would make the pair
// heavier than the cap, and among equally heavy entries takes the lightest neighbour (the first of
// the lightest); a heavier entry still beats a lighter neighbour.
TEST(MatchVertices, WithAPolicy) {
    struct PolicyCase {
        const char* name;
        Graph graph;
        weight pair_cap;
        std::vector<std::uint64_t> group;
    };
    // In the first row the entries weigh 1 each, so vertex 0 compares the vertex weights 3, 2 and
    // 2 and takes vertex 2. In the third row the pair 0-1 would weigh 1 + 3 = 4, above the cap of
    // 3, so the lighter entry to vertex 2 wins with 1 + 1 = 2.
    const PolicyCase cases[] = {
        {"equal entries: the lightest neighbour", from_lists({{1, 2, 3}, {0}, {0}, {0}}, {}, {1, 3, 2, 2}), 100,
         {0, 1, 0, 2}},
        {"a heavier entry beats a lighter neighbour", from_lists({{1, 2}, {0}, {0}}, {{5, 4}, {5}, {4}}, {1, 3, 1}), 100,
         {0, 0, 1}},
        {"the cap passes the heavier entry over", from_lists({{1, 2}, {0}, {0}}, {{5, 4}, {5}, {4}}, {1, 3, 1}), 3,
         {0, 1, 0}},
        {"nothing fits under the cap", from_lists({{1}, {0}}, {}, {2, 2}), 3, {0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // match leaves the map in scratch.group and returns only the number of groups.
        StepScratch<Wide> scratch;
        const std::uint64_t coarse_n = match(InputView<false>{c.graph}, scratch, c.pair_cap);
        const std::vector<std::uint64_t> group(scratch.group.begin(), scratch.group.end());
        EXPECT_EQ(group, c.group) << "group " << test::show(group);
        // Group ids run from 0 without gaps, so the largest id plus one is the count. max_element
        // is dereferenced, so a row with an empty graph can't be added here.
        EXPECT_EQ(coarse_n, 1 + *std::max_element(group.begin(), group.end()));
    }
}

struct ContractCase {
    const char* name;
    Graph graph;
    std::vector<vertex_id> fine_to_coarse;
    vertex_id coarse_n;
    std::vector<vertex_id> xadj;
    std::vector<vertex_id> adjncy;
    std::vector<weight> adjwgt;
    std::vector<weight> vwgt;
};

TEST(Contract, Table) {
    // Entries within a group vanish and entries between the same two groups add up. In the
    // weighted square the groups are {0, 3} and {1, 2}: both edges of weight 5 lie inside, 0-1 and
    // 2-3 merge into 1 + 1 = 2, and the vertex weights become 3 + 2 = 5 and 1 + 1 = 2. In the path
    // of 5 all four edges run between groups 2 and 0, hence weight 4.
    const ContractCase cases[] = {
        {"path 0-1-2-3", test::path(4), {0, 0, 1, 1}, 2, {0, 1, 2}, {1, 0}, {1, 1}, {2, 2}},
        {"triangle: parallel fine entries merge", test::triangle(), {0, 0, 1}, 2, {0, 1, 2}, {1, 0}, {2, 2}, {2, 1}},
        {"weighted square with vertex weights", weighted_square({3, 1, 1, 2}), {0, 1, 1, 0}, 2,
         {0, 1, 2}, {1, 0}, {2, 2}, {5, 2}},
        {"star: lists come out sorted", test::star(4), {0, 0, 1, 2, 3}, 4,
         {0, 3, 4, 5, 6}, {1, 2, 3, 0, 0, 0}, {1, 1, 1, 1, 1, 1}, {2, 1, 1, 1}},
        {"fine lists in descending order", from_lists({{3, 2, 1}, {0}, {0}, {0}}), {0, 1, 2, 3}, 4,
         {0, 3, 4, 5, 6}, {1, 2, 3, 0, 0, 0}, {1, 1, 1, 1, 1, 1}, {1, 1, 1, 1}},
        {"group without outside edges gets an empty list", from_lists({{1}, {0}, {}}), {0, 0, 1}, 2,
         {0, 0, 0}, {}, {}, {2, 1}},
        {"every edge inside a group", from_lists({{1, 0}, {0}}), {0, 0}, 1, {0, 0}, {}, {}, {2}},
        {"opposite weights sum to a kept zero entry", from_lists({{2}, {2}, {0, 1}}, {{4}, {-4}, {4, -4}}),
         {0, 0, 1}, 2, {0, 1, 2}, {1, 0}, {0, 0}, {2, 1}},
        // Not a matching: a group of three, a group with no members, members far apart.
        {"any map: large and empty groups", test::path(5), {2, 0, 2, 0, 2}, 4,
         {0, 1, 1, 2, 2}, {2, 0}, {4, 4}, {2, 0, 3, 0}},
        {"one-sided entry gives a one-sided coarse entry", from_lists({{}, {2}, {}}), {0, 1, 2}, 3,
         {0, 0, 1, 1}, {2}, {1}, {1, 1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Graph coarse = contract(c.graph, c.fine_to_coarse, c.coarse_n);
        EXPECT_EQ(coarse.n, c.coarse_n) << "n";
        EXPECT_EQ(coarse.xadj, c.xadj) << "xadj " << test::show(coarse.xadj);
        EXPECT_EQ(coarse.adjncy, c.adjncy) << "adjncy " << test::show(coarse.adjncy);
        EXPECT_EQ(coarse.adjwgt, c.adjwgt) << "adjwgt " << test::show(coarse.adjwgt);
        EXPECT_EQ(coarse.vwgt, c.vwgt) << "vwgt " << test::show(coarse.vwgt);
    }
}

TEST(Contract, WeightSumsWrap) {
    const weight big = std::numeric_limits<weight>::max();
    // Vertices 0 and 1 merge, so big + big wraps to -2; the two parallel entries between 0 and 2
    // merge in both directions, so big + 2 wraps to the lowest value plus 1. The expected sums go
    // through wrap_add because plain signed overflow is undefined in C++.
    const Graph graph = from_lists({{2, 2}, {}, {0, 0}}, {{big, 2}, {}, {big, 2}}, {big, big, 1});
    const Graph coarse = contract(graph, std::vector<vertex_id>{0, 0, 1}, 2);
    EXPECT_EQ(coarse.adjncy, (std::vector<vertex_id>{1, 0}));
    EXPECT_EQ(coarse.adjwgt, (std::vector<weight>{wrap_add(big, 2), wrap_add(big, 2)}));
    EXPECT_EQ(coarse.vwgt, (std::vector<weight>{wrap_add(big, big), 1}));
}

struct CoarsenCase {
    const char* name;
    Graph graph;
    vertex_id threshold;
    std::vector<vertex_id> level_sizes;
};

TEST(Coarsen, LevelSizes) {
    std::vector<std::pair<vertex_id, vertex_id>> pairs;
    for (vertex_id i = 0; i < 30; ++i) {
        pairs.emplace_back(2 * i, 2 * i + 1);
    }
    std::vector<weight> minus_one(24, -1);
    // The loop goes on while the graph has more than threshold vertices and a step still finds a
    // pair: 64 goes to 32 and 16, and 16 is not above 20. The 30 disjoint edges shrink from 60 to
    // 30 vertices, then no edge is left, and the fruitless step adds no level.
    const CoarsenCase cases[] = {
        {"path of 64", test::path(64), 20, {32, 16}},
        {"star with 30 leaves shrinks by one per step", test::star(30), 20,
         {30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20}},
        {"30 disjoint edges stall above the threshold", from_edges(60, pairs), 20, {30}},
        {"25 isolated vertices form no pair", test::edgeless(25), 20, {}},
        {"at most threshold vertices: no step", test::path(20), 20, {}},
        {"path of 25 with weights -1 forms no pair", test::path(25, minus_one), 20, {}},
        {"threshold + 1 vertices with one edge", from_edges(21, {{3, 17}}), 20, {20}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<CoarseLevel> levels = coarsen(c.graph, c.threshold);
        std::vector<vertex_id> sizes;
        // The map of a level has one entry per vertex of the graph before it, which is the input
        // for the first level; the end of the loop moves finer_n on.
        vertex_id finer_n = c.graph.n;
        for (const auto& level : levels) {
            sizes.push_back(level.coarse_n);
            EXPECT_EQ(level.coarse_graph.n, level.coarse_n) << "coarse_graph.n of level " << sizes.size() - 1;
            EXPECT_EQ(level.fine_to_coarse.size(), finer_n) << "fine_to_coarse length of level " << sizes.size() - 1;
            EXPECT_EQ(level.coarse_graph.vwgt.size(), level.coarse_n) << "explicit vwgt of level " << sizes.size() - 1;
            EXPECT_EQ(level.coarse_graph.adjwgt.size(), level.coarse_graph.adjncy.size()) << "explicit adjwgt";
            finer_n = level.coarse_n;
        }
        EXPECT_EQ(sizes, c.level_sizes) << "level sizes " << test::show(sizes);
    }
}

TEST(Coarsen, PathOf64EndsInAPathOf16WithWeights4) {
    const std::vector<CoarseLevel> levels = coarsen(test::path(64), 20);
    ASSERT_EQ(levels.size(), 2U);
    // Two halvings put four neighbouring vertices of weight 1 into each vertex, hence 4, while a
    // single original edge joins two such blocks, hence 1 for each of the 15 edges.
    const Graph expected = test::path(16, std::vector<weight>(15, 1), std::vector<weight>(16, 4));
    const Graph& last = levels.back().coarse_graph;
    EXPECT_EQ(last.xadj, expected.xadj);
    EXPECT_EQ(last.adjncy, expected.adjncy);
    EXPECT_EQ(last.adjwgt, expected.adjwgt);
    EXPECT_EQ(last.vwgt, expected.vwgt);
    std::vector<vertex_id> halves;
    for (vertex_id u = 0; u < 32; ++u) {
        halves.push_back(u / 2);
    }
    EXPECT_EQ(levels.back().fine_to_coarse, halves);
}

TEST(Coarsening, MalformedGraphsEndInInternalError) {
    struct Case {
        const char* name;
        Graph graph;
    };
    // path(4) has 6 entries and offsets {0, 1, 3, 5, 6}. Here the last offset is still 6, so just
    // the order is broken.
    Graph decreasing = test::path(4);
    decreasing.xadj = {0, 3, 1, 5, 6};
    Graph past_end = test::path(4);
    past_end.xadj.back() = 9;
    Graph far_neighbour = test::path(4);
    far_neighbour.adjncy[0] = 4;
    Graph short_xadj = test::path(4);
    short_xadj.xadj.resize(3);
    // The path is built with weights first, because an empty adjwgt is valid and means 1 for each
    // entry; cutting it to 2 leaves an array that is present but too short.
    Graph short_adjwgt = test::path(4, {1, 1, 1});
    short_adjwgt.adjwgt.resize(2);
    Graph short_vwgt = test::path(30, {}, std::vector<weight>(30, 1));
    short_vwgt.vwgt.resize(29);
    const Case cases[] = {
        {"decreasing offsets", decreasing},     {"offset past adjncy", past_end},
        {"neighbour id n", far_neighbour},      {"xadj shorter than n + 1", short_xadj},
        {"adjwgt shorter than adjncy", short_adjwgt}, {"vwgt shorter than n", short_vwgt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A threshold of 1 lies below the size of each graph, so the size alone can't end the loop
        // before a step.
        EXPECT_THROW((void)coarsen(c.graph, 1), InternalError);
    }
    // A map entry outside the coarse ids, and a map shorter than the graph.
    EXPECT_THROW((void)contract(test::path(4), std::vector<vertex_id>{0, 0, 2, 1}, 2), InternalError);
    EXPECT_THROW((void)contract(test::path(4), std::vector<vertex_id>{0, 0, 1}, 2), InternalError);
}

}  // namespace
