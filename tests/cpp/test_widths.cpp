// partition_kway with every storage that holds the values: the narrowest (the automatic choice),
// 32-bit ids with 64-bit weights, and 64 bits throughout, and with the first level placed in a
// breadth-first order of the input, must give the same result; so must partition_balanced in
// every width.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "core/level.hpp"
#include "graphs.hpp"
#include "literal_pipeline.hpp"
#include "test_hooks.hpp"

namespace {

using namespace kerfa;
using test::csr_entry;
using test::show;

struct Run {
    KwayResult result;
    KwayStats stats;
};

Run run(const Graph& graph, std::uint64_t nparts, Storage storage) {
    Run r;
    r.result = partition_kway(graph, nparts, &r.stats, storage);
    return r;
}

// The same result, and the same hierarchy: the tail starts at the same level, runs as many steps
// and refines as many of them in full.
::testing::AssertionResult same_run(const Run& got, const Run& automatic) {
    if (got.result.part != automatic.result.part) {
        return ::testing::AssertionFailure() << "part " << show(got.result.part) << ", automatic "
                                             << show(automatic.result.part);
    }
    if (got.result.edge_cut != automatic.result.edge_cut) {
        return ::testing::AssertionFailure() << "edge cut " << got.result.edge_cut << ", automatic "
                                             << automatic.result.edge_cut;
    }
    const auto levels = [](const KwayStats& s) {
        return std::vector<std::uint64_t>{s.explicit_levels, s.tail_levels, s.tail_levels_refined};
    };
    if (levels(got.stats) != levels(automatic.stats)) {
        return ::testing::AssertionFailure() << "explicit levels, tail levels, tail levels refined "
                                             << show(levels(got.stats)) << ", automatic " << show(levels(automatic.stats));
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult every_storage_agrees(const Graph& graph, std::uint64_t nparts) {
    const Storage chosen = automatic_storage(graph);
    const Run automatic = run(graph, nparts, chosen);
    struct Variant {
        const char* name;
        Storage storage;
    };
    const Variant variants[] = {
        {"32-bit ids", {WidthChoice::narrow_ids, chosen.first}},
        {"64-bit storage", {WidthChoice::wide, chosen.first}},
        {"breadth-first placement", {chosen.widths, Placement::breadth_first}},
    };
    for (const Variant& v : variants) {
        const ::testing::AssertionResult same = same_run(run(graph, nparts, v.storage), automatic);
        if (!same) {
            return ::testing::AssertionFailure() << v.name << ", nparts " << nparts << ": " << same.message()
                                                 << "\n  graph " << csr_entry(graph);
        }
    }
    return ::testing::AssertionSuccess();
}

// Seeded graphs of every family and weight class (zero, negative, past int32, wrapping), with
// one-sided, skewed and parallel entries and self-loops, up to a few hundred vertices; nparts of 2,
// 3, odd, near n/2 and n-1.
TEST(Widths, EveryStorageGivesTheSameResult) {
    test::Seeded seeded(77);
    std::uint64_t narrow = 0;
    std::uint64_t narrow_ids = 0;
    std::uint64_t tails = 0;
    for (int i = 0; i < 300; ++i) {
        const auto family = static_cast<test::Family>(i % test::family_count);
        const Graph graph = seeded.graph(seeded.shape(family, i % 10 == 0 ? 2 : 21, i % 6 == 0 ? 400 : 120));
        const vertex_id n = graph.n;
        const std::uint64_t choices[] = {2, 3, 3 + 2 * seeded.below(4), n / 2, n > 0 ? n - 1 : 0};
        const std::uint64_t nparts = std::max<std::uint64_t>(2, choices[seeded.below(5)]);
        ASSERT_TRUE(every_storage_agrees(graph, nparts)) << "case " << i;
        (widths_for(graph) == WidthChoice::narrow ? narrow : narrow_ids) += 1;
        KwayStats stats;
        (void)partition_kway(graph, nparts, &stats);
        tails += stats.tail_levels > 0 ? 1 : 0;
    }
    // Both automatic choices were compared with the wider storages, and the tail ran in many.
    EXPECT_GT(narrow, 100U);
    EXPECT_GT(narrow_ids, 50U);
    EXPECT_GT(tails, 25U);
}

// The balanced partition stores its own levels, and each bisection's, in the same widths: wider
// storage must give the same answer. Seeded graphs whose vertex weights it takes (the refused ones,
// with a negative vertex weight, are skipped), and a grid above the size below which it does not
// coarsen the input before its recursive bisection.
::testing::AssertionResult balanced_widths_agree(const Graph& graph, const BalancedRequest& request) {
    const std::uint64_t nparts = request.nparts;
    const KwayResult automatic = partition_balanced(graph, request);
    for (const WidthChoice least : {WidthChoice::narrow_ids, WidthChoice::wide}) {
        const KwayResult got = partition_balanced(graph, request, {least, automatic_storage(graph).first});
        if (got.part != automatic.part || got.edge_cut != automatic.edge_cut) {
            return ::testing::AssertionFailure()
                   << "widths " << static_cast<int>(least) << ", nparts " << nparts << ": part " << show(got.part)
                   << ", automatic " << show(automatic.part) << "\n  graph " << csr_entry(graph);
        }
    }
    return ::testing::AssertionSuccess();
}

TEST(Widths, BalancedPartitionGivesTheSameResultInEveryWidth) {
    test::Seeded seeded(78);
    std::uint64_t narrow = 0;
    std::uint64_t narrow_ids = 0;
    for (int i = 0; i < 300; ++i) {
        const auto family = static_cast<test::Family>(i % test::family_count);
        const Graph graph = seeded.graph(seeded.shape(family, i % 10 == 0 ? 2 : 21, i % 6 == 0 ? 400 : 120));
        const std::uint64_t choices[] = {2, 3, 3 + 2 * seeded.below(4), graph.n / 2 + 1, 64};
        BalancedRequest request = plain_request(choices[seeded.below(5)], 0.03);
        // Now and then shares of the weight, and now and then a few fixed vertices.
        if (seeded.one_in(3)) {
            for (std::uint64_t q = 0; q < request.nparts; ++q) {
                request.target_weights.push_back(static_cast<double>(seeded.below(4)) + 0.5);
            }
        }
        if (seeded.one_in(3)) {
            for (vertex_id u = 0; u < graph.n; ++u) {
                request.fixed.push_back(seeded.one_in(10) ? static_cast<std::int64_t>(seeded.below(request.nparts)) : -1);
            }
        }
        if (!balanced_refusal(graph, request).empty()) {
            continue;
        }
        ASSERT_TRUE(balanced_widths_agree(graph, request)) << "case " << i;
        (widths_for(graph) == WidthChoice::narrow ? narrow : narrow_ids) += 1;
    }
    EXPECT_GT(narrow, 50U);
    EXPECT_GT(narrow_ids, 20U);
    const Graph large = test::grid(150, 151);
    for (const std::uint64_t nparts : {2, 8}) {
        EXPECT_TRUE(balanced_widths_agree(large, plain_request(nparts, 0.03)));
    }
}

// Contraction reads ahead only where a sample of the lists names far positions, which no graph of
// a few hundred vertices does. Grids of 40,000 vertices with ids in random order take that path in
// their first step (their coarser levels, local by then, do not): every storage and every width
// give the same result, and the exact pipeline's is the literal pipeline's. (Weights that forbid
// most pairs make the literal pipeline's coarsening slow at this size; the seeded graphs of a few
// hundred vertices cover them.)
TEST(Widths, GraphsWhoseListsNameFarPositions) {
    test::Seeded seeded(79);
    test::Shape unit;
    unit.family = test::Family::grid;
    unit.n = 40000;
    unit.shuffled = true;
    test::Shape weighted = unit;  // 64-bit vertex weights: 32-bit ids beside them
    weighted.edge_weights = test::Weights::small;
    weighted.vertex_weights = test::Weights::large;
    weighted.parallel = true;
    test::Shape quirks = unit;
    quirks.edge_weights = test::Weights::small;
    quirks.one_sided = true;
    quirks.self_loops = true;
    const std::pair<test::Shape, std::uint64_t> cases[] = {{unit, 2}, {weighted, 5}, {quirks, 8}};
    for (const auto& [shape, nparts] : cases) {
        const Graph graph = seeded.graph(shape);
        EXPECT_TRUE(every_storage_agrees(graph, nparts));
        const KwayResult got = partition_kway(graph, nparts);
        const literal::Result expected = literal::partition_kway(graph, nparts);
        EXPECT_EQ(got.edge_cut, expected.edge_cut) << "nparts " << nparts;
        EXPECT_TRUE(got.part == expected.part) << "nparts " << nparts;
        if (balanced_refusal(graph, nparts, 0.03).empty()) {
            EXPECT_TRUE(balanced_widths_agree(graph, plain_request(nparts, 0.03))) << "nparts " << nparts;
        }
    }
}

// Weights at the edge of the 32-bit storage: sums of absolute values up to int32's largest value
// run narrow, one more does not. On a path of 40 whose first edge is the heaviest, the first step
// merges vertices 0 and 1: with the vertex weights below, that coarse vertex weighs exactly
// int32's largest value in the narrow storage.
TEST(Widths, AutomaticChoiceAtTheInt32Limit) {
    constexpr weight limit = std::numeric_limits<std::int32_t>::max();
    const auto path = [](weight first_edge, weight v0, weight v1) {
        std::vector<weight> edge_weights(39, 1);
        edge_weights[0] = first_edge;
        std::vector<weight> vwgt(40, 0);
        vwgt[0] = v0;
        vwgt[1] = v1;
        return test::path(40, edge_weights, vwgt);
    };
    // 76 entries of weight 1 besides the first edge's two.
    const weight edge_room = (limit - 76) / 2;
    const weight half = limit / 2;
    struct Case {
        const char* name;
        Graph graph;
        WidthChoice expected;
    };
    const Case cases[] = {
        {"no weights", test::path(40), WidthChoice::narrow},
        {"edge weights summing to int32's largest value less one", path(edge_room, 1, 1), WidthChoice::narrow},
        {"edge weights summing past it", path(edge_room + 1, 1, 1), WidthChoice::narrow_ids},
        {"vertex weights summing to int32's largest value", path(5, half, limit - half), WidthChoice::narrow},
        {"vertex weights summing past it", path(5, half, limit - half + 1), WidthChoice::narrow_ids},
        {"a negative vertex weight counts by its size", path(5, -half, -(limit - half + 1)), WidthChoice::narrow_ids},
        {"the smallest int64 as an edge weight", path(std::numeric_limits<weight>::min(), 1, 1), WidthChoice::narrow_ids},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(widths_for(c.graph), c.expected);
        for (const std::uint64_t nparts : {2, 3, 7}) {
            EXPECT_TRUE(every_storage_agrees(c.graph, nparts));
        }
    }
}

}  // namespace
