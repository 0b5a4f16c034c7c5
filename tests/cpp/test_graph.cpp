// Tests of the CSR record: construction checks, weighted degree and edge cut.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "graph.hpp"

namespace {

using kerfa::Graph;
using kerfa::part_id;
using kerfa::vertex_id;
using kerfa::weight;

constexpr weight max_weight = std::numeric_limits<weight>::max();
constexpr weight min_weight = std::numeric_limits<weight>::min();

// A record filled field by field, bypassing the construction checks, so that malformed graphs
// can be built as well.
Graph record(vertex_id n, std::vector<vertex_id> xadj, std::vector<vertex_id> adjncy, std::vector<weight> adjwgt = {},
             std::vector<weight> vwgt = {}) {
    return Graph{std::move(xadj), std::move(adjncy), std::move(adjwgt), std::move(vwgt), n};
}

Graph triangle(std::vector<weight> adjwgt = {}) { return record(3, {0, 2, 4, 6}, {1, 2, 0, 2, 0, 1}, std::move(adjwgt)); }

// One edge 0-1 stored at both ends, or at vertex 0 only.
Graph edge(weight w, bool both_ends) {
    return both_ends ? record(2, {0, 1, 2}, {1, 0}, {w, w}) : record(2, {0, 1, 1}, {1}, {w});
}

std::string failure_of(const std::function<void()>& call) {
    try {
        call();
    } catch (const kerfa::InternalError& error) {
        return error.what();
    }
    return "(no internal error)";
}

TEST(Graph, EdgeCut) {
    struct Case {
        const char* name;
        Graph graph;
        std::vector<part_id> part;
        weight expected;
    };
    const Case cases[] = {
        {"empty graph, empty part", record(0, {0}, {}), {}, 0},
        {"empty graph ignores part", record(0, {0}, {}), {4, 5}, 0},
        {"triangle, one vertex apart", triangle(), {0, 0, 1}, 2},
        {"triangle, all apart", triangle(), {0, 1, 2}, 3},
        {"triangle, one part with a large id", triangle(), {5, 5, 5}, 0},
        {"weighted triangle", triangle({1, 2, 1, 3, 2, 3}), {0, 0, 1}, 5},
        {"ids far above any part count", triangle(), {1000, 2000, 1000}, 2},
        {"edge of weight 3 at both ends", edge(3, true), {0, 1}, 3},
        {"edge of weight 3 at one end: 3 / 2 truncated", edge(3, false), {0, 1}, 1},
        {"edge of weight -3 at both ends", edge(-3, true), {0, 1}, -3},
        {"edge of weight -3 at one end: -3 / 2 toward zero", edge(-3, false), {0, 1}, -1},
        {"edge of weight -1 at one end rounds to 0", edge(-1, false), {0, 1}, 0},
        {"uncut edge", edge(7, true), {4, 4}, 0},
        {"self-loop never counts", record(2, {0, 2, 3}, {0, 1, 0}, {9, 2, 2}), {0, 1}, 2},
        {"parallel entries count each", record(2, {0, 2, 4}, {1, 1, 0, 0}), {0, 1}, 2},
        {"sum wraps: 2 x max is -2", edge(max_weight, true), {0, 1}, -1},
        {"sum wraps: 2 x min is 0", edge(min_weight, true), {0, 1}, 0},
        {"sum wraps from max to min, then halves", record(2, {0, 2, 2}, {1, 1}, {max_weight, 1}), {0, 1},
         min_weight / 2},
        {"part shorter than n, tail isolated", record(4, {0, 1, 2, 2, 2}, {1, 0}), {0, 1}, 1},
        {"part longer than n", triangle(), {0, 1, 0, 7, 7}, 2},
        {"zero weights", edge(0, true), {0, 1}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kerfa::edge_cut(c.graph, c.part), c.expected);
    }
}

TEST(Graph, WeightedDegree) {
    struct Case {
        const char* name;
        Graph graph;
        vertex_id u;
        weight expected;
    };
    const Case cases[] = {
        {"triangle, unweighted", triangle(), 1, 2},
        {"triangle, weighted, vertex 0", triangle({1, 2, 1, 3, 2, 3}), 0, 3},
        {"triangle, weighted, vertex 2", triangle({1, 2, 1, 3, 2, 3}), 2, 5},
        {"isolated vertex", record(2, {0, 0, 1}, {1}, {4}), 0, 0},
        {"self-loop without weights counts 1", record(1, {0, 1}, {0}), 0, 1},
        {"self-loop counts its weight", record(1, {0, 1}, {0}, {-7}), 0, -7},
        {"negative and zero weights", record(1, {0, 3}, {0, 0, 0}, {-2, 0, 5}), 0, 3},
        {"sum wraps", record(1, {0, 2}, {0, 0}, {max_weight, 1}), 0, min_weight},
        {"decreasing offsets without weights wrap", record(2, {0, 5, 1}, {1, 0}), 1, -4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kerfa::weighted_degree(c.graph, c.u), c.expected);
    }
}

TEST(Graph, VertexAndEdgeWeights) {
    const Graph plain = triangle();
    EXPECT_EQ(kerfa::edge_weight(plain, 99), 1);  // no edge weights: nothing is read
    EXPECT_EQ(kerfa::vertex_weight(plain, 99), 1);
    const Graph weighted = record(2, {0, 1, 2}, {1, 0}, {4, -4}, {0, -9});
    EXPECT_EQ(kerfa::edge_weight(weighted, 1), -4);
    EXPECT_EQ(kerfa::vertex_weight(weighted, 0), 0);
    EXPECT_EQ(kerfa::vertex_weight(weighted, 1), -9);
}

// Every failure names the array (or range), the index and the length.
TEST(Graph, InternalErrors) {
    struct Case {
        const char* name;
        std::function<void()> call;
        std::string expected;
    };
    const Case cases[] = {
        {"edge_cut: decreasing offsets walk off adjncy",
         [] { (void)kerfa::edge_cut(record(2, {0, 5, 1}, {1, 0}), std::vector<part_id>{0, 1}); },
         "index 2 out of range for adjncy of length 2"},
        {"edge_cut: neighbour without a part id",
         [] { (void)kerfa::edge_cut(record(2, {0, 1, 2}, {1, 0}), std::vector<part_id>{0}); },
         "index 1 out of range for part of length 1"},
        {"edge_cut: vertex with entries but no part id",
         [] { (void)kerfa::edge_cut(record(2, {0, 0, 1}, {0}), std::vector<part_id>{0}); },
         "index 1 out of range for part of length 1"},
        {"edge_cut: neighbour id past n",
         [] { (void)kerfa::edge_cut(record(2, {0, 1, 1}, {9}), std::vector<part_id>{0, 0}); },
         "index 9 out of range for part of length 2"},
        {"edge_cut: adjwgt shorter than adjncy",
         [] { (void)kerfa::edge_cut(record(2, {0, 1, 2}, {1, 0}, {5}), std::vector<part_id>{0, 1}); },
         "index 1 out of range for adjwgt of length 1"},
        {"edge_cut: xadj shorter than n + 1",
         [] { (void)kerfa::edge_cut(record(3, {0, 0, 0}, {}), std::vector<part_id>{0, 0, 0}); },
         "index 3 out of range for xadj of length 3"},
        {"weighted_degree: vertex past n", [] { (void)kerfa::weighted_degree(triangle(), 3); },
         "index 4 out of range for xadj of length 4"},
        {"weighted_degree: offsets decrease with weights",
         [] { (void)kerfa::weighted_degree(record(2, {0, 5, 1}, {1, 0}, {1, 1}), 1); },
         "adjwgt range 5..1 out of range for adjwgt of length 2"},
        {"weighted_degree: range past adjwgt",
         [] { (void)kerfa::weighted_degree(record(1, {0, 3}, {0, 0}, {1, 1}), 0); },
         "adjwgt range 0..3 out of range for adjwgt of length 2"},
        {"vertex_weight past vwgt", [] { (void)kerfa::vertex_weight(record(1, {0, 0}, {}, {}, {1}), 1); },
         "index 1 out of range for vwgt of length 1"},
        {"new_graph: xadj of the wrong length", [] { (void)kerfa::new_graph(2, {0, 0}, {}); },
         "xadj must have n + 1 entries: expected length 3, got 2"},
        {"new_graph: n + 1 does not wrap", [] { (void)kerfa::new_graph(UINT64_MAX, {}, {}); },
         "xadj must have n + 1 entries: expected length 18446744073709551615, got 0"},
        {"set_edge_weights: wrong length",
         [] { (void)kerfa::set_edge_weights(kerfa::new_graph(1, {0, 1}, {0}), {1, 2}); },
         "adjwgt must have one entry per adjacency entry: expected length 1, got 2"},
        {"set_vertex_weights: wrong length",
         [] { (void)kerfa::set_vertex_weights(kerfa::new_graph(1, {0, 0}, {}), {}); },
         "vwgt must have one entry per vertex: expected length 1, got 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failure_of(c.call), c.expected);
    }
}

TEST(Graph, ConstructionKeepsTheArrays) {
    Graph graph = kerfa::new_graph(3, {0, 2, 4, 6}, {1, 2, 0, 2, 0, 1});
    graph = kerfa::set_edge_weights(std::move(graph), {1, 2, 1, 3, 2, 3});
    graph = kerfa::set_vertex_weights(std::move(graph), {4, 5, 6});
    EXPECT_EQ(graph.n, 3U);
    EXPECT_EQ(graph.xadj, (std::vector<vertex_id>{0, 2, 4, 6}));
    EXPECT_EQ(graph.adjncy, (std::vector<vertex_id>{1, 2, 0, 2, 0, 1}));
    EXPECT_EQ(graph.adjwgt, (std::vector<weight>{1, 2, 1, 3, 2, 3}));
    EXPECT_EQ(graph.vwgt, (std::vector<weight>{4, 5, 6}));
    // Empty weights are accepted and mean "not given".
    const Graph empty = kerfa::set_vertex_weights(
        kerfa::set_edge_weights(kerfa::new_graph(0, {0}, {}), {}), {});
    EXPECT_TRUE(empty.adjwgt.empty() && empty.vwgt.empty());
    const Graph copied = kerfa::copy(graph);
    EXPECT_EQ(copied.adjwgt, graph.adjwgt);
    EXPECT_EQ(copied.vwgt, graph.vwgt);
}

}  // namespace
