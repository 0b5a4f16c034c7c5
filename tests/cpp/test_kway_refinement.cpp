// Tests of k-way refinement: the balance bound, worked examples, errors, and the incremental
// implementation against a literal transcription of the refinement loops on random inputs.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "cases.hpp"
#include "graphs.hpp"
#include "literal_pipeline.hpp"
#include "refinement/kway_refinement.hpp"

namespace {

using kerfa::Graph;
using kerfa::part_id;
using kerfa::vertex_id;
using kerfa::weight;
using kerfa::test::from_lists;
using kerfa::test::show;

constexpr std::uint64_t uint64_max = std::numeric_limits<std::uint64_t>::max();

// The refined vector, or "error" for any exception.
struct Outcome {
    bool error = false;
    std::vector<part_id> part;
    bool operator==(const Outcome&) const = default;
};

Outcome run_library(const Graph& g, std::vector<part_id> part, std::uint64_t nparts, std::uint64_t passes) {
    try {
        kerfa::refine_kway(g, part, nparts, passes);
        return {false, part};
    } catch (const kerfa::InternalError&) {
        return {true, {}};
    }
}

// The literal pipeline's refinement (tests/cpp/literal_pipeline.hpp): every step rescans every
// unlocked vertex, with the balance bound written out there too.
Outcome run_literal(const Graph& g, std::vector<part_id> part, std::uint64_t nparts, std::uint64_t passes) {
    try {
        kerfa::literal::refine_kway(g, part, nparts, passes);
        return {false, part};
    } catch (const kerfa::literal::Failure&) {
        return {true, {}};
    }
}

std::string describe(const Graph& g, const std::vector<part_id>& part, std::uint64_t nparts, std::uint64_t passes) {
    return kerfa::test::describe(g) + " part=" + show(part) + " nparts=" + std::to_string(nparts) +
           " max_passes=" + std::to_string(passes);
}

std::string show_outcome(const Outcome& o) { return o.error ? "error" : show(o.part); }

// The balance bound (tests/cases/refine.json), from the library and from the literal pipeline.
TEST(Refine, MaxPartWeight) {
    const auto cases = kerfa::test::read_cases("refine.json");
    for (const auto& c : cases["max_part_weight"].items()) {
        const weight total = c["total"].i64();
        const std::uint64_t nparts = c["nparts"].u64();
        SCOPED_TRACE("total=" + std::to_string(total) + " nparts=" + std::to_string(nparts));
        EXPECT_EQ(kerfa::max_part_weight_for(total, nparts), c["expected"].i64());
        EXPECT_EQ(kerfa::literal::max_part_weight(total, nparts), c["expected"].i64()) << "literal pipeline";
    }
}

// Worked examples (tests/cases/refine.json), each with its graph, its start and the expected
// vector, from the library, the literal loops above and the literal pipeline.
TEST(Refine, Examples) {
    const auto cases = kerfa::test::read_cases("refine.json");
    for (const auto& c : cases["examples"].items()) {
        SCOPED_TRACE(c["name"].str());
        const Graph graph = kerfa::test::graph_of(c["graph"]);
        const std::vector<part_id> start = c["part"].u64s();
        const std::uint64_t nparts = c["nparts"].u64();
        const std::uint64_t max_passes = c["max_passes"].u64();
        const std::vector<part_id> expected = c["expected"].u64s();
        std::vector<part_id> part = start;
        kerfa::refine_kway(graph, part, nparts, max_passes);
        EXPECT_EQ(part, expected) << "got " << show(part);
        EXPECT_EQ(run_literal(graph, start, nparts, max_passes).part, expected) << "literal pipeline";
    }
    const Graph path4 = kerfa::test::path(4);
    std::vector<part_id> part = {0, 1, 0, 1};
    kerfa::refine_kway(path4, part, 2, 10);
    EXPECT_EQ(kerfa::edge_cut(path4, part), 1);
}

// Malformed input ends with InternalError before anything is written; a neighbour id past n but
// inside part is read like any other.
TEST(Refine, Errors) {
    struct Case {
        const char* name;
        Graph graph;
        std::vector<part_id> part;
        bool error;
    };
    Graph short_xadj = from_lists({{1}, {0}});
    short_xadj.xadj.pop_back();
    Graph past_adjncy = from_lists({{1}, {0}});
    past_adjncy.xadj = {0, 1, 5};
    Graph decreasing = from_lists({{1}, {0}});
    decreasing.xadj = {0, 2, 1};
    Graph empty_range_far_out = from_lists({{}, {}});
    empty_range_far_out.xadj = {7, 7, 7};
    Graph short_adjwgt = from_lists({{1}, {0}}, {{1}, {1}});
    short_adjwgt.adjwgt.pop_back();
    Graph short_vwgt = from_lists({{1}, {0}}, {}, {1});
    const Case cases[] = {
        {"part shorter than n", from_lists({{1}, {0}}), {0}, true},
        {"part id >= nparts", from_lists({{1}, {0}}), {0, 2}, true},
        {"neighbour id >= len(part)", from_lists({{2}, {0}}), {0, 1}, true},
        {"neighbour past n with a bad part id", from_lists({{2}, {0}}), {0, 1, 9}, true},
        {"neighbour past n inside part", from_lists({{2}, {0}}), {0, 1, 1}, false},
        {"xadj shorter than n + 1", short_xadj, {0, 1}, true},
        {"offset past adjncy", past_adjncy, {0, 1}, true},
        {"decreasing offsets", decreasing, {0, 1}, true},
        {"empty ranges far out", empty_range_far_out, {0, 1}, false},
        {"adjwgt shorter than the offsets", short_adjwgt, {0, 1}, true},
        {"vwgt shorter than n", short_vwgt, {0, 1}, true},
    };
    for (const Case& c : cases) {
        const Outcome got = run_library(c.graph, c.part, 2, 10);
        EXPECT_EQ(got.error, c.error) << c.name;
        EXPECT_EQ(got, run_literal(c.graph, c.part, 2, 10)) << c.name;
    }
    // The library writes nothing before it fails.
    std::vector<part_id> part = {0, 1, 0, 1, 5};
    Graph g = from_lists({{1}, {0, 2}, {1, 3}, {2, 4}});  // vertex 3 lists 4, whose id 5 is bad
    EXPECT_THROW(kerfa::refine_kway(g, part, 2, 10), kerfa::InternalError);
    EXPECT_EQ(part, (std::vector<part_id>{0, 1, 0, 1, 5}));
}

// Passes that come back to an earlier assignment repeat forever: any number of them is answered
// without running them all, and equals the literal loop run for the same count.
TEST(Refine, RepeatingPasses) {
    // One-sided lists: vertex 0 lists 2 (weight 3), 1 lists 0 and 0 again (-1, 4), 2 lists 1.
    const Graph g = from_lists({{2}, {0, 0}, {1}}, {{3}, {-1, 4}, {3}});
    const std::vector<part_id> start = {0, 1, 0};
    const std::vector<part_id> flipped = {1, 0, 1};
    ASSERT_EQ(run_literal(g, start, 2, 1).part, flipped);
    ASSERT_EQ(run_literal(g, start, 2, 2).part, start);
    for (std::uint64_t passes : {std::uint64_t{37}, std::uint64_t{1'000'000'000'000'000'000}, uint64_max}) {
        std::vector<part_id> part = start;
        kerfa::refine_kway(g, part, 2, passes);
        EXPECT_EQ(part, passes % 2 == 0 ? start : flipped) << "max_passes=" << passes;
    }
    EXPECT_EQ(run_library(g, start, 2, 37), run_literal(g, start, 2, 37));
}

// Random inputs of every kind the refinement accepts (kerfa::test::refinement_input), against the
// literal loops.
TEST(Refine, MatchesLiteralLoops) {
    kerfa::test::Random random(20240601);
    int moved_cases = 0;
    for (int i = 0; i < 20000; ++i) {
        const auto in = kerfa::test::refinement_input(random, i % 10 == 0 ? 60 : 16);
        const Outcome expected = run_literal(in.graph, in.part, in.nparts, in.max_passes);
        const Outcome got = run_library(in.graph, in.part, in.nparts, in.max_passes);
        ASSERT_EQ(got, expected) << "case " << i << ": " << describe(in.graph, in.part, in.nparts, in.max_passes)
                                 << "\n  library: " << show_outcome(got) << "\n  literal: " << show_outcome(expected);
        moved_cases += (!expected.error && expected.part != in.part) ? 1 : 0;
    }
    EXPECT_GT(moved_cases, 4000);  // the inputs exercise real moves, not only no-ops
}

}  // namespace

namespace {

// Graphs of a few thousand vertices, so that each part holds hundreds of candidates and its
// structure is deep; random starts, so that passes make many moves and later passes start from
// state carried over.
TEST(Refine, MatchesLiteralLoopsOnLargerGraphs) {
    struct Case {
        const char* name;
        std::uint64_t nparts;
        int vertex_kind;  // 0 unit, 1 small positive, 2 signed, 3 heavy
        int edge_kind;    // 0 unit, 1 small positive, 2 signed
    };
    const Case cases[] = {
        {"unit weights, 2 parts", 2, 0, 0},
        {"unit weights, 7 parts", 7, 0, 0},
        {"weighted vertices and edges, 5 parts", 5, 1, 1},
        {"signed weights, 4 parts", 4, 2, 2},
        {"heavy vertices, 6 parts", 6, 3, 1},
    };
    kerfa::test::Random random(77);
    for (const Case& c : cases) {
        const vertex_id n = 3000;
        const Graph g = kerfa::test::ring_with_chords(random, n, c.vertex_kind, c.edge_kind);
        std::vector<part_id> start(n);
        for (part_id& p : start) {
            p = random.below(c.nparts);
        }
        std::vector<part_id> part = start;
        kerfa::refine_kway(g, part, c.nparts, 10);
        std::vector<part_id> expected = start;
        kerfa::literal::refine_kway(g, expected, c.nparts, 10);
        std::uint64_t changed = 0;
        for (vertex_id u = 0; u < n; ++u) {
            changed += part[u] != start[u] ? 1 : 0;
        }
        EXPECT_EQ(part, expected) << c.name;
        EXPECT_GT(changed, n / 4) << c.name << ": too few moves to test much";
    }
}

}  // namespace
