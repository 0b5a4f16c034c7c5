// Hostile graphs through every stage: each call returns a consistent result or throws InternalError.
//
// The graphs here break what the constructor does not check (offsets out of order or past the
// end, neighbour ids at and past n) and, built as plain records, also what it does check (short
// xadj, adjwgt or vwgt), as a stage could be handed by a faulty builder. Run under the sanitizers
// (make sanitize) these tests also prove that no access leaves its array.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "coarsening/step.hpp"
#include "core/graph.hpp"
#include "core/input_rules.hpp"
#include "graphs.hpp"
#include "initial/recursive_bisection.hpp"
#include "initial/region_growing.hpp"
#include "exact_pipeline.hpp"
#include "refinement/kway_refinement.hpp"
#include "test_hooks.hpp"

namespace {

using kerfa::Graph;
using kerfa::InternalError;
using kerfa::part_id;
using kerfa::vertex_id;
using kerfa::weight;
using kerfa::test::csr;
using kerfa::test::same_record;
using kerfa::test::show;

constexpr std::uint64_t kHuge = std::numeric_limits<std::uint64_t>::max();
constexpr weight kMax = std::numeric_limits<weight>::max();
constexpr weight kMin = std::numeric_limits<weight>::min();

struct HostileCase {
    const char* name;
    Graph graph;
};

// The 4-cycle 0-1-2-3, every edge at both ends, with one thing broken per case.
std::vector<HostileCase> hostile_cases() {
    const std::vector<vertex_id> cycle = {1, 3, 0, 2, 1, 3, 2, 0};
    return {
        {"decreasing offset", csr(4, {0, 2, 1, 6, 8}, cycle)},
        {"offset past the end", csr(4, {0, 2, 4, 6, 9}, cycle)},
        {"huge offset", csr(4, {0, 2, kHuge / 2, 6, 8}, cycle)},
        {"last offset max", csr(4, {0, 2, 4, 6, kHuge}, cycle)},
        {"first offset max", csr(4, {kHuge, 2, 4, 6, 8}, cycle)},
        {"first offset not zero", csr(4, {3, 3, 4, 6, 8}, cycle)},
        {"last offset short", csr(4, {0, 2, 4, 6, 6}, cycle)},
        {"neighbour id n", csr(4, {0, 2, 4, 6, 8}, {1, 4, 0, 2, 1, 3, 2, 0})},
        {"neighbour id n in a later list", csr(4, {0, 2, 4, 6, 8}, {1, 3, 0, 2, 1, 3, 2, 4})},
        {"neighbour id max", csr(4, {0, 2, 4, 6, 8}, {1, 3, 0, kHuge, 1, 3, 2, 0})},
        {"offsets reversed", csr(4, {8, 6, 4, 2, 0}, cycle)},
        {"empty graph with offset", csr(0, {5}, {1, 2})},
        {"self-loops only, extreme weights", csr(2, {0, 1, 2}, {0, 1}, {kMax, kMin}, {kMax, kMax})},
        {"weights that overflow every sum", csr(4, {0, 2, 4, 6, 8}, cycle, {kMax, kMax, kMax, kMax, kMin, kMin, kMin, kMin},
                                                   {kMax, kMax, kMin, 1})},
        // Records the constructor would refuse, as a faulty builder could make them.
        {"xadj shorter than n + 1", csr(4, {0, 2, 4}, cycle)},
        {"xadj empty", csr(3, {}, {})},
        {"adjwgt shorter than adjncy", csr(4, {0, 2, 4, 6, 8}, cycle, {1, 2, 3})},
        {"vwgt shorter than n", csr(4, {0, 2, 4, 6, 8}, cycle, {}, {1, 1})},
    };
}

// Runs `call`; an InternalError or a failed allocation is an accepted end, anything else escapes
// and fails the test. Returns whether the call returned normally, and records the error text for
// the repeat check.
bool returns(const std::function<void()>& call, std::string* message = nullptr) {
    try {
        call();
        return true;
    } catch (const InternalError& error) {
        EXPECT_STRNE(error.what(), "") << "an internal error must say what failed";
        if (message != nullptr) *message = error.what();
    } catch (const std::bad_alloc&) {
        if (message != nullptr) *message = "std::bad_alloc";
    }
    return false;
}

// Every entry point on one graph; each result that comes back is checked for the shape the
// callers rely on.
void walk_all_stages(const Graph& graph, const std::string& name) {
    const std::uint64_t n = graph.n;
    const std::vector<std::uint64_t> counts = {0, 1, 2, 3, n == 0 ? 0 : n - 1, n, n + 1, kHuge};

    for (const std::uint64_t nparts : counts) {
        SCOPED_TRACE(name + ", nparts " + std::to_string(nparts));
        kerfa::KwayResult first;
        std::string first_error;
        const bool ok = returns([&] { first = kerfa::partition_kway(graph, nparts); }, &first_error);
        kerfa::KwayResult second;
        std::string second_error;
        EXPECT_EQ(returns([&] { second = kerfa::partition_kway(graph, nparts); }, &second_error), ok);
        EXPECT_EQ(second_error, first_error) << "the same input must fail the same way";
        if (!ok) continue;
        EXPECT_EQ(second.part, first.part);
        EXPECT_EQ(second.edge_cut, first.edge_cut);
        ASSERT_EQ(first.part.size(), n) << "part " << show(first.part);
        for (vertex_id u = 0; u < n; ++u) {
            if (nparts < 2) {
                EXPECT_EQ(first.part[u], 0U) << "vertex " << u;
            } else if (nparts >= n) {
                EXPECT_EQ(first.part[u], u) << "vertex " << u;
            } else {
                EXPECT_LT(first.part[u], nparts) << "vertex " << u;
            }
        }
        if (n != 0 && nparts >= 2) {
            EXPECT_EQ(kerfa::edge_cut(graph, first.part), first.edge_cut) << "part " << show(first.part);
        }
    }

    SCOPED_TRACE(name);
    (void)returns([&] { (void)kerfa::edge_cut(graph, std::vector<part_id>(n, 0)); });
    for (vertex_id u = 0; u <= n; ++u) {
        (void)returns([&] { (void)kerfa::weighted_degree(graph, u); });
    }
    (void)returns([&] {
        const auto matching = kerfa::match_vertices(graph);
        EXPECT_EQ(matching.fine_to_coarse.size(), n);
        for (const vertex_id c : matching.fine_to_coarse) EXPECT_LT(c, matching.coarse_n);
    });
    for (const std::uint64_t threshold : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{2}}) {
        (void)returns([&] {
            const auto levels = kerfa::coarsen(graph, threshold);
            vertex_id finer_n = n;
            for (const auto& level : levels) {
                EXPECT_EQ(level.fine_to_coarse.size(), finer_n);
                EXPECT_LT(level.coarse_n, finer_n);
                EXPECT_EQ(level.coarse_graph.n, level.coarse_n);
                finer_n = level.coarse_n;
            }
        });
    }
    (void)returns([&] {
        const auto sides = kerfa::grow_bisection(graph);
        EXPECT_EQ(sides.size(), n);
        for (const part_id side : sides) EXPECT_LT(side, 2U);
    });
    (void)returns([&] {
        std::vector<vertex_id> vertices;
        for (vertex_id v = 0; v < n + 2; v += 2) vertices.push_back(v);  // some ids past n
        (void)kerfa::extract_subgraph(graph, vertices);
    });
    for (const std::uint64_t nparts : {std::uint64_t{2}, std::uint64_t{3}, kHuge}) {
        (void)returns([&] {
            const auto part = kerfa::recursive_bisection(graph, nparts);
            EXPECT_EQ(part.size(), n);
            for (const part_id p : part) EXPECT_LT(p, nparts);
        });
    }
    for (const std::uint64_t nparts : {std::uint64_t{2}, std::uint64_t{3}}) {
        std::vector<part_id> part(n);
        for (vertex_id u = 0; u < n; ++u) part[u] = u % nparts;
        (void)returns([&] {
            kerfa::refine_kway(graph, part, nparts, 10);
            for (const part_id p : part) EXPECT_LT(p, nparts);
        });
    }
}

TEST(Robustness, HostileRecordsThroughEveryStage) {
    for (const auto& [name, graph] : hostile_cases()) {
        const Graph before = graph;
        walk_all_stages(graph, name);
        EXPECT_TRUE(same_record(graph, before)) << name << ": a stage modified its input graph";
    }
}

// Where the library's rules fix the outcome on a broken graph, check that outcome.
TEST(Robustness, DefinedOutcomesOnBrokenGraphs) {
    const std::vector<vertex_id> cycle = {1, 3, 0, 2, 1, 3, 2, 0};
    const Graph decreasing = csr(4, {0, 2, 1, 6, 8}, cycle);
    const Graph id_at_n = csr(4, {0, 2, 4, 6, 8}, {1, 4, 0, 2, 1, 3, 2, 0});
    const Graph good = csr(4, {0, 2, 4, 6, 8}, cycle);
    struct Expectation {
        const char* name;
        std::function<void()> call;
        bool throws;
    };
    const std::vector<Expectation> table = {
        // The trivial requests are answered without reading the edges.
        {"nparts 1 on decreasing offsets gives all zeros",
         [&] {
             const auto result = kerfa::partition_kway(decreasing, 1);
             EXPECT_EQ(result.part, std::vector<part_id>(4, 0));
             EXPECT_EQ(result.edge_cut, 0);
         },
         false},
        {"nparts 0 on an id at n gives all zeros", [&] { EXPECT_EQ(kerfa::partition_kway(id_at_n, 0).part.size(), 4U); },
         false},
        {"an empty graph ignores its arrays",
         [&] { EXPECT_TRUE(kerfa::partition_kway(csr(0, {9}, {3}), kHuge).part.empty()); }, false},
        // Otherwise a broken graph ends the call.
        {"edge_cut walks a decreasing range off adjncy",
         [&] { (void)kerfa::edge_cut(decreasing, std::vector<part_id>{0, 1, 0, 1}); }, true},
        {"identity path measures the cut of an id at n", [&] { (void)kerfa::partition_kway(id_at_n, 4); }, true},
        {"multilevel path meets an id at n in vertex 0's list", [&] { (void)kerfa::partition_kway(id_at_n, 2); }, true},
        {"matching meets an id at n in vertex 0's list", [&] { (void)kerfa::match_vertices(id_at_n); }, true},
        {"refine_kway with a part vector shorter than n",
         [&] {
             std::vector<part_id> part = {0, 1, 0};
             kerfa::refine_kway(good, part, 2, 10);
         },
         true},
        {"refine_kway with a part id at nparts",
         [&] {
             std::vector<part_id> part = {0, 1, 2, 1};
             kerfa::refine_kway(good, part, 2, 10);
         },
         true},
        {"refine_kway with xadj shorter than n + 1",
         [&] {
             std::vector<part_id> part = {0, 1, 0, 1};
             kerfa::refine_kway(csr(4, {0, 2, 4}, cycle), part, 2, 10);
         },
         true},
        {"refine_kway with vwgt shorter than n",
         [&] {
             std::vector<part_id> part = {0, 1, 0, 1};
             kerfa::refine_kway(csr(4, {0, 2, 4, 6, 8}, cycle, {}, {1}), part, 2, 10);
         },
         true},
    };
    for (const auto& [name, call, throws] : table) {
        SCOPED_TRACE(name);
        EXPECT_EQ(!returns(call), throws);
    }
}

// Small random records in the shape of the fuzz harness's damage (kerfa::test::damaged_graph).
TEST(Robustness, RandomDamagedGraphsThroughEveryStage) {
    std::uint64_t state = 20240611;
    for (int i = 0; i < 400; ++i) {
        const std::uint64_t start = state;
        const Graph graph = kerfa::test::damaged_graph(state);
        walk_all_stages(graph, "random graph from state " + std::to_string(start) + ": xadj " + show(graph.xadj) +
                                   ", adjncy " + show(graph.adjncy));
        if (HasFailure()) break;  // one graph's report is enough
    }
}

}  // namespace
