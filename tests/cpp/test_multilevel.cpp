// Tests of the multilevel driver: trivial requests, the coarsening threshold, the pipeline against
// the stages composed by hand, and the whole pipeline against its literal transcription.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "cases.hpp"
#include "coarsening/step.hpp"
#include "graphs.hpp"
#include "initial/recursive_bisection.hpp"
#include "initial/region_growing.hpp"
#include "literal_pipeline.hpp"
#include "exact_pipeline.hpp"
#include "refinement/kway_refinement.hpp"
#include "test_hooks.hpp"

namespace {

using kerfa::Graph;
using kerfa::part_id;
using kerfa::vertex_id;
using kerfa::weight;
using kerfa::test::csr;
using kerfa::test::grid;
using kerfa::test::show;

// The pipeline written out with an explicit threshold: coarsen, bisect the coarsest graph,
// refine, then project and refine level by level back to the input, each level with the driver's
// number of passes.
kerfa::KwayResult composed(const Graph& graph, std::uint64_t nparts, vertex_id threshold) {
    const auto levels = kerfa::coarsen(graph, threshold);
    const Graph& coarsest = levels.empty() ? graph : levels.back().coarse_graph;
    std::vector<part_id> part = kerfa::recursive_bisection(coarsest, nparts);
    kerfa::refine_kway(coarsest, part, nparts, kerfa::refinement_passes);
    for (std::size_t k = levels.size(); k-- > 0;) {
        const Graph& finer = k > 0 ? levels[k - 1].coarse_graph : graph;
        std::vector<part_id> projected(finer.n);
        for (vertex_id i = 0; i < finer.n; ++i) {
            projected[i] = part.at(levels[k].fine_to_coarse.at(i));
        }
        part = projected;
        kerfa::refine_kway(finer, part, nparts, kerfa::refinement_passes);
    }
    return {kerfa::edge_cut(graph, part), part};
}

// The requests answered without the multilevel pipeline (tests/cases/pipeline.json).
TEST(Kway, TrivialRequests) {
    const auto cases = kerfa::test::read_cases("pipeline.json");
    for (const auto& c : cases["trivial"].items()) {
        SCOPED_TRACE(c["name"].str());
        const auto result = kerfa::partition_kway(kerfa::test::graph_of(c["graph"]), c["nparts"].u64());
        EXPECT_EQ(result.edge_cut, c["edge_cut"].i64());
        EXPECT_EQ(result.part, c["part"].u64s()) << "got " << show(result.part);
    }
}

// The threshold is max(threshold_floor, 2 * nparts), saturated; each graph of the table
// (tests/cases/pipeline.json) is one where the neighbouring threshold gives another result, so
// agreement with the pipeline composed at that threshold pins it down.
TEST(Kway, Threshold) {
    const auto cases = kerfa::test::read_cases("pipeline.json");
    for (const auto& c : cases["thresholds"].items()) {
        SCOPED_TRACE(c["name"].str());
        const Graph graph = kerfa::test::graph_of(c["graph"]);
        const std::uint64_t nparts = c["nparts"].u64();
        EXPECT_EQ(kerfa::coarsening_threshold(nparts), c["threshold"].u64());
        const auto expected = composed(graph, nparts, c["threshold"].u64());
        ASSERT_NE(expected.part, composed(graph, nparts, c["other"].u64()).part) << "fixture does not discriminate";
        const auto result = kerfa::partition_kway(graph, nparts);
        EXPECT_EQ(result.part, expected.part) << "got " << show(result.part);
        EXPECT_EQ(result.edge_cut, expected.edge_cut);
    }
    // Where 2 * nparts would wrap, the threshold saturates.
    constexpr std::uint64_t half = std::numeric_limits<std::uint64_t>::max() / 2;
    EXPECT_EQ(kerfa::coarsening_threshold(half), 2 * half);
    EXPECT_EQ(kerfa::coarsening_threshold(half + 1), std::numeric_limits<std::uint64_t>::max());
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
        const auto expected = composed(c.graph, c.nparts, kerfa::coarsening_threshold(c.nparts));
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

// The literal pipeline gives the worked answers of each stage, so that it can stand as the
// reference for everything else.
TEST(LiteralPipeline, WorkedAnswers) {
    namespace literal = kerfa::literal;
    const Graph path4 = kerfa::test::path(4);
    std::vector<vertex_id> sizes;
    for (const auto& level : literal::coarsen(kerfa::test::path(64), 20)) {
        sizes.push_back(level.coarse_n);
    }
    EXPECT_EQ(sizes, (std::vector<vertex_id>{32, 16}));
    EXPECT_EQ(literal::coarsen(kerfa::test::star(30), 20).size(), 11U);
    EXPECT_TRUE(literal::coarsen(kerfa::test::edgeless(25), 20).empty());
    EXPECT_EQ(literal::match_vertices(kerfa::test::star(4)).first, (std::vector<vertex_id>{0, 0, 1, 2, 3}));
    const Graph triangle = literal::contract(kerfa::test::triangle(), {0, 0, 1}, 2);
    EXPECT_EQ(triangle.adjwgt, (std::vector<weight>{2, 2}));
    EXPECT_EQ(triangle.vwgt, (std::vector<weight>{2, 1}));
    EXPECT_EQ(literal::grow_bisection(path4), (std::vector<part_id>{0, 0, 1, 1}));
    EXPECT_EQ(literal::grow_bisection(kerfa::test::path(3, {}, {1, 1, 100})), (std::vector<part_id>{0, 0, 0}));
    EXPECT_EQ(literal::grow_bisection(kerfa::test::edgeless(4)), (std::vector<part_id>{0, 0, 1, 1}));
    EXPECT_EQ(literal::recursive_bisection(path4, 3), (std::vector<part_id>{0, 0, 1, 2}));
    EXPECT_EQ(literal::recursive_bisection(path4, 4), (std::vector<part_id>{0, 1, 2, 3}));
    std::vector<part_id> part = {0, 1, 0, 1};
    literal::refine_kway(path4, part, 2, 10);
    EXPECT_EQ(part, (std::vector<part_id>{0, 0, 0, 1}));
    EXPECT_EQ(literal::max_part_weight(20, 3), 7);
    EXPECT_EQ(literal::partition_kway(kerfa::test::triangle(), 3), (literal::Result{3, {0, 1, 2}}));
    EXPECT_EQ(literal::partition_kway(kerfa::test::path(5), 1), (literal::Result{0, {0, 0, 0, 0, 0}}));
    Graph broken = kerfa::test::path(30);
    broken.adjncy[7] = 30;
    EXPECT_THROW((void)literal::partition_kway(broken, 2), literal::Failure);
}

// partition_kway must give what the literal pipeline gives, or fail where it fails.
struct Outcome {
    bool error = false;
    weight edge_cut = 0;
    std::vector<part_id> part;
    bool operator==(const Outcome&) const = default;
};

Outcome library_outcome(const Graph& graph, std::uint64_t nparts) {
    try {
        auto result = kerfa::partition_kway(graph, nparts);
        return {false, result.edge_cut, std::move(result.part)};
    } catch (const kerfa::InternalError&) {
        return {true, 0, {}};
    }
}

Outcome literal_outcome(const Graph& graph, std::uint64_t nparts) {
    try {
        auto result = kerfa::literal::partition_kway(graph, nparts);
        return {false, result.edge_cut, std::move(result.part)};
    } catch (const kerfa::literal::Failure&) {
        return {true, 0, {}};
    }
}

std::string describe(const Graph& g, std::uint64_t nparts) {
    return kerfa::test::describe(g) + " nparts=" + std::to_string(nparts);
}

std::string show_outcome(const Outcome& o) {
    return o.error ? "internal error" : "cut " + std::to_string(o.edge_cut) + ", part " + show(o.part);
}

constexpr weight int64_min = std::numeric_limits<weight>::min();

// Inputs on which the library and the literal pipeline once disagreed, or on which a deliberately
// broken fast path disagrees: the differential fuzzer (fuzz/fuzz_differential.cpp) prints each
// difference in this form.
TEST(Kway, MatchesLiteralPipelineOnRecordedInputs) {
    struct Case {
        const char* name;
        Graph graph;
        std::uint64_t nparts;
    };
    const Case cases[] = {
        {"path 0-1-2-3", kerfa::test::path(4), 2},
        {"star 60: a coarsening tail", kerfa::test::star(60), 3},
        // Found with a deliberately broken fast path: an admissible range one weight short where
        // it wraps, and a tail skip test that took gain 1 for no move.
        {"path with wrapping edge weights, 7 parts (the admissible range where it wraps)",
         csr(15, {0, 1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 20, 20, 22, 23, 24},
             {1, 2, 0, 3, 1, 4, 2, 5, 3, 6, 4, 7, 5, 8, 6, 9, 7, 10, 8, 9, 14, 13, 12, 12},
             {-4611686018427387904, 4, -4611686018427387904, 1, 4, 2, 1, -1, 2, 4, -1, -9223372036854775807, 4,
              9223372036854775807, -9223372036854775807, int64_min, 9223372036854775807, 4611686018427387904,
              int64_min, 4611686018427387904, 9223372036854775807, -1, -1, 9223372036854775807}, {}),
         7},
        {"four hubs of 77 vertices, 2 parts (the coarsening tail's skip test)",
         csr(77, {0, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38,
          39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64, 65,
          66, 67, 92, 93, 114, 115, 116, 117, 118, 119, 120, 121, 139, 140, 141, 142, 143, 144, 145, 146, 147, 148,
          149, 150, 151, 152},
             {63, 21, 7, 18, 27, 61, 2, 24, 45, 70, 49, 72, 29, 41, 5, 63, 0, 53, 63, 0, 63, 0, 55, 53, 55, 53, 55,
              55, 55, 53, 63, 55, 0, 55, 63, 0, 63, 53, 0, 53, 53, 0, 53, 0, 63, 63, 53, 63, 53, 63, 55, 63, 63, 53,
              55, 0, 63, 53, 55, 0, 53, 55, 53, 0, 63, 55, 53, 63, 71, 11, 23, 32, 28, 62, 54, 52, 60, 74, 25, 48, 73,
              9, 15, 43, 56, 67, 76, 3, 39, 46, 34, 26, 53, 63, 66, 59, 57, 58, 19, 13, 64, 12, 69, 36, 51, 68, 44,
              75, 47, 17, 14, 10, 40, 8, 53, 55, 55, 55, 53, 0, 53, 0, 55, 53, 50, 16, 6, 31, 42, 35, 65, 30, 33, 1,
              4, 37, 20, 38, 22, 55, 63, 55, 53, 55, 55, 0, 53, 0, 53, 53, 55, 53},
             {}, {}),
         2},
    };
    for (const Case& c : cases) {
        const Outcome expected = literal_outcome(c.graph, c.nparts);
        const Outcome got = library_outcome(c.graph, c.nparts);
        EXPECT_EQ(got, expected) << c.name << ": " << describe(c.graph, c.nparts) << "\n  library: "
                                 << show_outcome(got) << "\n  literal: " << show_outcome(expected);
    }
}

// Seeded graphs of the kinds that reach the coarsening tail and the refinement's edge cases
// (kerfa::test::pipeline_input).
TEST(Kway, MatchesLiteralPipelineOnGeneratedGraphs) {
    kerfa::test::Random random(2026);
    int tails = 0;
    for (int i = 0; i < 400; ++i) {
        const auto [graph, nparts] = kerfa::test::pipeline_input(random, i);
        const Outcome expected = literal_outcome(graph, nparts);
        const Outcome got = library_outcome(graph, nparts);
        ASSERT_EQ(got, expected) << "case " << i << ": " << describe(graph, nparts) << "\n  library: "
                                 << show_outcome(got) << "\n  literal: " << show_outcome(expected);
        kerfa::KwayStats stats;
        (void)kerfa::partition_kway(graph, nparts, &stats);
        tails += stats.tail_levels > 0 ? 1 : 0;
    }
    EXPECT_GT(tails, 20);  // the inputs reach the coarsening tail, not only explicit levels
}

}  // namespace
