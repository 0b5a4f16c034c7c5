// Tests of the CSR record: the length rules and construction, copy, weighted degree and edge cut.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/graph.hpp"
#include "core/input_rules.hpp"
#include "core/level.hpp"
#include "graphs.hpp"

namespace {

using kerfa::Graph;
using kerfa::part_id;
using kerfa::vertex_id;
using kerfa::weight;

constexpr weight max_weight = std::numeric_limits<weight>::max();
constexpr weight min_weight = std::numeric_limits<weight>::min();

using kerfa::test::csr;

// adjwgt follows adjncy entry by entry, two entries an edge: {1, 2, 1, 3, 2, 3} gives 0-1 weight
// 1, 0-2 weight 2 and 1-2 weight 3. Left empty, the entries count 1 each.
Graph triangle(std::vector<weight> adjwgt = {}) { return csr(3, {0, 2, 4, 6}, {1, 2, 0, 2, 0, 1}, std::move(adjwgt)); }

// One edge 0-1 stored at both ends, or at vertex 0 only.
Graph edge(weight w, bool both_ends) {
    return both_ends ? csr(2, {0, 1, 2}, {1, 0}, {w, w}) : csr(2, {0, 1, 1}, {1}, {w});
}

// Gives the text of the InternalError that call throws, or a fixed phrase when it returns
// normally, so a missing error shows up as a text mismatch. Other exception types pass through and
// fail the test.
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
    // edge_cut adds the entries whose ends differ in part and halves the sum, since an edge is
    // normally stored twice. Weighted triangle with {0, 0, 1}: 2 + 3 from each side is 10, halved
    // 5. The sum wraps before the halving: max + max is -2 and gives -1, and max + 1 is the lowest
    // value, which gives min_weight / 2.
    const Case cases[] = {
        {"empty graph, empty part", csr(0, {0}, {}), {}, 0},
        {"empty graph ignores part", csr(0, {0}, {}), {4, 5}, 0},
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
        {"self-loop never counts", csr(2, {0, 2, 3}, {0, 1, 0}, {9, 2, 2}), {0, 1}, 2},
        {"parallel entries count each", csr(2, {0, 2, 4}, {1, 1, 0, 0}), {0, 1}, 2},
        {"sum wraps: 2 x max is -2", edge(max_weight, true), {0, 1}, -1},
        {"sum wraps: 2 x min is 0", edge(min_weight, true), {0, 1}, 0},
        {"sum wraps from max to min, then halves", csr(2, {0, 2, 2}, {1, 1}, {max_weight, 1}), {0, 1},
         min_weight / 2},
        {"part shorter than n, tail isolated", csr(4, {0, 1, 2, 2, 2}, {1, 0}), {0, 1}, 1},
        {"part longer than n", triangle(), {0, 1, 0, 7, 7}, 2},
        {"zero weights", edge(0, true), {0, 1}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The row with two part ids for four vertices passes here because vertices 2 and 3 have
        // empty lists, so no part id is looked up for them; the unchecked sum below leaves that
        // row out.
        EXPECT_EQ(kerfa::edge_cut(c.graph, c.part), c.expected);
        // The unchecked sum takes well-formed graphs and a part id for every vertex.
        if (c.part.size() >= c.graph.n) {
            kerfa::require_well_formed(c.graph);
            EXPECT_EQ(kerfa::cut_sum(kerfa::InputView<false>{c.graph}, c.part) / 2, c.expected);
        }
    }
}

TEST(Graph, WeightedDegree) {
    struct Case {
        const char* name;
        Graph graph;
        vertex_id u;
        weight expected;
    };
    // Self-loops count here, unlike in the edge cut. With weights the degree is the wrapping sum
    // of the vertex's range of adjwgt; without them it is the difference of two offsets, so {0, 5,
    // 1} gives 1 - 5 = -4 for vertex 1 instead of an error.
    const Case cases[] = {
        {"triangle, unweighted", triangle(), 1, 2},
        {"triangle, weighted, vertex 0", triangle({1, 2, 1, 3, 2, 3}), 0, 3},
        {"triangle, weighted, vertex 2", triangle({1, 2, 1, 3, 2, 3}), 2, 5},
        {"isolated vertex", csr(2, {0, 0, 1}, {1}, {4}), 0, 0},
        {"self-loop without weights counts 1", csr(1, {0, 1}, {0}), 0, 1},
        {"self-loop counts its weight", csr(1, {0, 1}, {0}, {-7}), 0, -7},
        {"negative and zero weights", csr(1, {0, 3}, {0, 0, 0}, {-2, 0, 5}), 0, 3},
        {"sum wraps", csr(1, {0, 2}, {0, 0}, {max_weight, 1}), 0, min_weight},
        {"decreasing offsets without weights wrap", csr(2, {0, 5, 1}, {1, 0}), 1, -4},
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
    // Weights of 0 and below are returned as stored: a 0 in vwgt is a real weight, and only an
    // empty array stands for 1.
    const Graph weighted = csr(2, {0, 1, 2}, {1, 0}, {4, -4}, {0, -9});
    EXPECT_EQ(kerfa::edge_weight(weighted, 1), -4);
    EXPECT_EQ(kerfa::vertex_weight(weighted, 0), 0);
    EXPECT_EQ(kerfa::vertex_weight(weighted, 1), -9);
}

// Every failure names the array (or range), the index and the length.
TEST(Graph, InternalErrors) {
    // The call is kept as a function, not a result, so that building and reading the bad graph
    // happens inside failure_of, where the error is caught.
    struct Case {
        const char* name;
        std::function<void()> call;
        std::string expected;
    };
    // The index in the text tells how far the walk came. With offsets {0, 5, 1} vertex 0 reads
    // entries 0 and 1 and fails at 2. With n = 3 and three offsets, vertices 0 and 1 have empty
    // lists and vertex 2 needs offset 3. weighted_degree checks its whole range of adjwgt at once,
    // so those errors name 5..1 or 0..3 rather than a single index.
    const Case cases[] = {
        {"edge_cut: decreasing offsets walk off adjncy",
         [] { (void)kerfa::edge_cut(csr(2, {0, 5, 1}, {1, 0}), std::vector<part_id>{0, 1}); },
         "index 2 out of range for adjncy of length 2"},
        {"edge_cut: neighbour without a part id",
         [] { (void)kerfa::edge_cut(csr(2, {0, 1, 2}, {1, 0}), std::vector<part_id>{0}); },
         "index 1 out of range for part of length 1"},
        {"edge_cut: vertex with entries but no part id",
         [] { (void)kerfa::edge_cut(csr(2, {0, 0, 1}, {0}), std::vector<part_id>{0}); },
         "index 1 out of range for part of length 1"},
        {"edge_cut: neighbour id past n",
         [] { (void)kerfa::edge_cut(csr(2, {0, 1, 1}, {9}), std::vector<part_id>{0, 0}); },
         "index 9 out of range for part of length 2"},
        {"edge_cut: adjwgt shorter than adjncy",
         [] { (void)kerfa::edge_cut(csr(2, {0, 1, 2}, {1, 0}, {5}), std::vector<part_id>{0, 1}); },
         "index 1 out of range for adjwgt of length 1"},
        {"edge_cut: xadj shorter than n + 1",
         [] { (void)kerfa::edge_cut(csr(3, {0, 0, 0}, {}), std::vector<part_id>{0, 0, 0}); },
         "index 3 out of range for xadj of length 3"},
        {"weighted_degree: vertex past n", [] { (void)kerfa::weighted_degree(triangle(), 3); },
         "index 4 out of range for xadj of length 4"},
        {"weighted_degree: offsets decrease with weights",
         [] { (void)kerfa::weighted_degree(csr(2, {0, 5, 1}, {1, 0}, {1, 1}), 1); },
         "adjwgt range 5..1 out of range for adjwgt of length 2"},
        {"weighted_degree: range past adjwgt",
         [] { (void)kerfa::weighted_degree(csr(1, {0, 3}, {0, 0}, {1, 1}), 0); },
         "adjwgt range 0..3 out of range for adjwgt of length 2"},
        {"vertex_weight past vwgt", [] { (void)kerfa::vertex_weight(csr(1, {0, 0}, {}, {}, {1}), 1); },
         "index 1 out of range for vwgt of length 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failure_of(c.call), c.expected);
    }
}

// The three length rules at their boundaries, in the constructor's wording, and the three
// construction steps, which follow them: a broken rule is an InternalError with the same text, and
// a record that passes keeps n and every array as given.
TEST(Graph, LengthRules) {
    constexpr vertex_id max_n = std::numeric_limits<vertex_id>::max();
    // No array given, which differs from an array of length 0: an absent adjwgt is valid for 6
    // entries, an empty one is an error.
    const std::optional<std::uint64_t> none;
    struct Case {
        const char* name;
        vertex_id n;
        std::uint64_t xadj;
        std::uint64_t adjncy;
        std::optional<std::uint64_t> adjwgt;
        std::optional<std::uint64_t> vwgt;
        const char* expected;  // nullptr: every rule holds
    };
    // The last two rows break more than one rule to fix the order of reporting: xadj, then adjwgt,
    // then vwgt. The length asked for at n = 2^64 - 1 is one more than 64 bits hold, so the text
    // can't come from a plain n + 1.
    const Case cases[] = {
        {"every length right", 3, 4, 6, 6, 3, nullptr},
        {"no weights given", 3, 4, 6, none, none, nullptr},
        {"empty graph with empty weights", 0, 1, 0, 0, 0, nullptr},
        {"xadj one short", 3, 3, 6, none, none, "xadj must have length n + 1 (4), got 3"},
        {"xadj one long", 3, 5, 6, none, none, "xadj must have length n + 1 (4), got 5"},
        {"empty xadj for n = 0", 0, 0, 0, none, none, "xadj must have length n + 1 (1), got 0"},
        // n + 1 wraps to 0 in 64 bits: the rule must not accept an empty xadj then.
        {"n = 2^64 - 1, empty xadj", max_n, 0, 0, none, none,
         "xadj must have length n + 1 (18446744073709551616), got 0"},
        {"n = 2^64 - 1, xadj of length n", max_n, max_n, 0, none, none,
         "xadj must have length n + 1 (18446744073709551616), got 18446744073709551615"},
        {"adjwgt one short", 3, 4, 6, 5, none, "adjwgt must have the same length as adjncy (6), got 5"},
        {"empty adjwgt for entries", 3, 4, 6, 0, none, "adjwgt must have the same length as adjncy (6), got 0"},
        {"adjwgt for no entries", 0, 1, 0, 1, none, "adjwgt must have the same length as adjncy (0), got 1"},
        {"vwgt one long", 3, 4, 6, none, 4, "vwgt must have length n (3), got 4"},
        {"empty vwgt for n = 3", 3, 4, 6, 6, 0, "vwgt must have length n (3), got 0"},
        {"xadj reported before adjwgt and vwgt", 3, 1, 6, 0, 1, "xadj must have length n + 1 (4), got 1"},
        {"adjwgt reported before vwgt", 3, 4, 6, 1, 1, "adjwgt must have the same length as adjncy (6), got 1"},
    };
    // Distinct values, so that an array put in another's place shows.
    const auto values = [](std::uint64_t length, std::uint64_t first) {
        std::vector<std::uint64_t> array(length);
        for (std::uint64_t i = 0; i < length; ++i) array[i] = first + i;
        return array;
    };
    // Counts down from first, so that edge weights (-1, -2, ...) and vertex weights (7, 6, ...)
    // differ from each other and from the offsets and neighbours, which start at 10 and 100. An
    // absent length gives an empty array.
    const auto weights = [](std::optional<std::uint64_t> length, weight first) {
        std::vector<weight> array(length.value_or(0));
        for (std::size_t i = 0; i < array.size(); ++i) array[i] = first - static_cast<weight>(i);
        return array;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto mismatch = kerfa::length_mismatch(c.n, c.xadj, c.adjncy, c.adjwgt, c.vwgt);
        EXPECT_EQ(mismatch ? kerfa::describe(*mismatch) : "(every rule holds)",
                  c.expected != nullptr ? c.expected : "(every rule holds)");
        // Leaves out just the row with an xadj of 2^64 - 1 elements; the row with the same n and
        // an empty xadj goes on and must fail in new_graph.
        if (c.xadj > 100) {
            continue;  // too long to build
        }
        // The offsets start at 10 and point past adjncy, yet rows with the right lengths must
        // pass: the three steps check lengths, not contents.
        const Graph given = csr(c.n, values(c.xadj, 10), values(c.adjncy, 100), weights(c.adjwgt, -1), weights(c.vwgt, 7));
        Graph built;
        // The steps run in the order of the rules, and the first that throws ends the lambda, so
        // the text is that of the first broken rule. A weight step runs whenever an array was
        // given, even an empty one: adjwgt of length 0 for 6 entries must throw, not count as
        // absent.
        const std::string failure = failure_of([&] {
            built = kerfa::new_graph(c.n, given.xadj, given.adjncy);
            if (c.adjwgt) built = kerfa::set_edge_weights(std::move(built), given.adjwgt);
            if (c.vwgt) built = kerfa::set_vertex_weights(std::move(built), given.vwgt);
        });
        if (c.expected != nullptr) {
            EXPECT_EQ(failure, c.expected);
        } else {
            EXPECT_EQ(failure, "(no internal error)");
            EXPECT_TRUE(kerfa::test::same_record(built, given)) << kerfa::test::describe(built);
        }
    }
}

// copy gives every field, and arrays of its own: changing the copy leaves the original as it was.
TEST(Graph, CopyIsDeep) {
    const Graph original = csr(3, {0, 2, 4, 6}, {1, 2, 0, 2, 0, 1}, {1, 2, 1, 3, 2, 3}, {4, 5, 6});
    Graph copied = kerfa::copy(original);
    EXPECT_TRUE(kerfa::test::same_record(copied, original)) << kerfa::test::describe(copied);
    // One element of each array is changed, to a value that differs from the one it replaces, so
    // an array shared with the original would show in the checks below.
    copied.xadj[1] = 9;
    copied.adjncy[0] = 9;
    copied.adjwgt[0] = 9;
    copied.vwgt[0] = 9;
    EXPECT_EQ(original.xadj[1], 2U);
    EXPECT_EQ(original.adjncy[0], 1U);
    EXPECT_EQ(original.adjwgt[0], 1);
    EXPECT_EQ(original.vwgt[0], 4);
}

}  // namespace
