// Tests of the multilevel driver: trivial requests, the coarsening threshold, and the pipeline
// against the stages composed by hand.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "coarsen.hpp"
#include "kway.hpp"
#include "partition.hpp"
#include "refine.hpp"
#include "stage_graphs.hpp"

namespace {

using kerfa::Graph;
using kerfa::part_id;
using kerfa::vertex_id;
using kerfa::test::show;

constexpr std::uint64_t uint64_max = std::numeric_limits<std::uint64_t>::max();

// The pipeline written out with an explicit threshold: coarsen, bisect the coarsest graph,
// refine, then project and refine level by level back to the input.
kerfa::KwayResult composed(const Graph& graph, std::uint64_t nparts, vertex_id threshold) {
    const auto levels = kerfa::coarsen(graph, threshold);
    const Graph& coarsest = levels.empty() ? graph : levels.back().coarse_graph;
    std::vector<part_id> part = kerfa::recursive_bisection(coarsest, nparts);
    kerfa::refine_kway(coarsest, part, nparts, 10);
    for (std::size_t k = levels.size(); k-- > 0;) {
        const Graph& finer = k > 0 ? levels[k - 1].coarse_graph : graph;
        std::vector<part_id> projected(finer.n);
        for (vertex_id i = 0; i < finer.n; ++i) {
            projected[i] = part.at(levels[k].fine_to_coarse.at(i));
        }
        part = projected;
        kerfa::refine_kway(finer, part, nparts, 10);
    }
    return {kerfa::edge_cut(graph, part), part};
}

Graph grid(vertex_id rows, vertex_id cols) {
    std::vector<std::pair<vertex_id, vertex_id>> edges;
    for (vertex_id r = 0; r < rows; ++r) {
        for (vertex_id c = 0; c < cols; ++c) {
            if (c + 1 < cols) {
                edges.emplace_back(r * cols + c, r * cols + c + 1);
            }
            if (r + 1 < rows) {
                edges.emplace_back(r * cols + c, (r + 1) * cols + c);
            }
        }
    }
    return kerfa::test::from_edges(rows * cols, edges);
}

TEST(Kway, TrivialRequests) {
    struct Case {
        const char* name;
        Graph graph;
        std::uint64_t nparts;
        kerfa::weight edge_cut;
        std::vector<part_id> part;
    };
    const Case cases[] = {
        {"empty, nparts 0", kerfa::test::edgeless(0), 0, 0, {}},
        {"empty, nparts 2^64-1", kerfa::test::edgeless(0), uint64_max, 0, {}},
        {"nparts 0", kerfa::test::triangle(), 0, 0, {0, 0, 0}},
        {"nparts 1", kerfa::test::path(5), 1, 0, {0, 0, 0, 0, 0}},
        {"one vertex, nparts 2", kerfa::test::edgeless(1), 2, 0, {0}},
        {"triangle, nparts = n", kerfa::test::triangle(), 3, 3, {0, 1, 2}},
        {"path of 3, nparts = n", kerfa::test::path(3), 3, 2, {0, 1, 2}},
        {"edgeless, nparts > n", kerfa::test::edgeless(4), 9, 0, {0, 1, 2, 3}},
        {"triangle, nparts 2^64-1", kerfa::test::triangle(), uint64_max, 3, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        const auto result = kerfa::partition_kway(c.graph, c.nparts);
        EXPECT_EQ(result.edge_cut, c.edge_cut) << c.name;
        EXPECT_EQ(result.part, c.part) << c.name << ": got " << show(result.part);
    }
}

// Threshold max(20, 2 * nparts): 22 for 11 parts, 20 for 10 and for 2. Each graph is chosen so
// that the neighbouring threshold would give a different result.
TEST(Kway, Threshold) {
    struct Case {
        const char* name;
        Graph graph;
        std::uint64_t nparts;
        vertex_id threshold;
        vertex_id other;
    };
    const Case cases[] = {
        {"11 parts", kerfa::test::path(22), 11, 22, 20},
        {"10 parts", kerfa::test::path(21), 10, 20, 22},
        {"2 parts", grid(3, 7), 2, 20, 22},
    };
    for (const Case& c : cases) {
        const auto expected = composed(c.graph, c.nparts, c.threshold);
        ASSERT_NE(expected.part, composed(c.graph, c.nparts, c.other).part)
            << c.name << ": fixture does not discriminate";
        const auto result = kerfa::partition_kway(c.graph, c.nparts);
        EXPECT_EQ(result.part, expected.part) << c.name << ": got " << show(result.part);
        EXPECT_EQ(result.edge_cut, expected.edge_cut) << c.name;
    }
}

TEST(Kway, MultilevelMatchesComposedStages) {
    struct Case {
        std::string name;
        Graph graph;
        std::uint64_t nparts;
    };
    std::vector<Case> cases = {
        {"15 vertices, no coarsening", kerfa::test::path(15), 3},
        {"path 64", kerfa::test::path(64), 2},
        {"star 30", kerfa::test::star(30), 4},
        // One vertex a step: coarsening moves to its in-place tail, walked back level by level.
        {"star 60", kerfa::test::star(60), 2},
        {"star 60", kerfa::test::star(60), 4},
        {"grid 12x12", grid(12, 12), 2},
        {"grid 12x12", grid(12, 12), 5},
        {"grid 16x9", grid(16, 9), 16},
        {"grid 10x10", grid(10, 10), 99},
    };
    for (const Case& c : cases) {
        const auto threshold = std::max<vertex_id>(20, 2 * c.nparts);
        const auto expected = composed(c.graph, c.nparts, threshold);
        const auto result = kerfa::partition_kway(c.graph, c.nparts);
        const std::string name = c.name + ", " + std::to_string(c.nparts) + " parts";
        EXPECT_EQ(result.part, expected.part) << name << ": got " << show(result.part);
        EXPECT_EQ(result.edge_cut, kerfa::edge_cut(c.graph, result.part)) << name;
        for (const part_id p : result.part) {
            ASSERT_LT(p, c.nparts) << name;
        }
        const auto again = kerfa::partition_kway(c.graph, c.nparts);
        EXPECT_EQ(again.part, result.part) << name << ": second call differs";
    }
}

TEST(Kway, MalformedGraphEndsWithInternalError) {
    Graph graph = kerfa::test::path(30);
    graph.adjncy[7] = 30;  // a neighbour id equal to n
    EXPECT_THROW((void)kerfa::partition_kway(graph, 2), kerfa::InternalError);
    Graph short_offsets = kerfa::test::path(30);
    short_offsets.xadj.resize(10);
    EXPECT_THROW((void)kerfa::partition_kway(short_offsets, 2), kerfa::InternalError);
    // The identity path still scores the cut through bounds-checked reads.
    EXPECT_THROW((void)kerfa::partition_kway(graph, 30), kerfa::InternalError);
    EXPECT_EQ(kerfa::partition_kway(graph, 1).part, std::vector<part_id>(30, 0));
}

}  // namespace
