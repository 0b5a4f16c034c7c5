// Tests of the multilevel driver: trivial requests, the coarsening threshold, the pipeline against
// the stages composed by hand, and the whole pipeline against its literal transcription.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "coarsen.hpp"
#include "kway.hpp"
#include "literal_pipeline.hpp"
#include "partition.hpp"
#include "refine.hpp"
#include "stage_graphs.hpp"

namespace {

using kerfa::Graph;
using kerfa::part_id;
using kerfa::vertex_id;
using kerfa::weight;
using kerfa::test::from_lists;
using kerfa::test::show;

// The largest part count the type can hold. The trivial cases pass it with 0 and 3 vertices, where
// doubling it for a threshold would wrap around.
constexpr std::uint64_t uint64_max = std::numeric_limits<std::uint64_t>::max();

// The pipeline written out with an explicit threshold: coarsen, bisect the coarsest graph,
// refine, then project and refine level by level back to the input.
kerfa::KwayResult composed(const Graph& graph, std::uint64_t nparts, vertex_id threshold) {
    // The threshold is a parameter so that a test can also ask for the result of a threshold the
    // driver should not have chosen.
    const auto levels = kerfa::coarsen(graph, threshold);
    // No levels means the graph was not coarsened, so the input itself is bisected. Otherwise this
    // refers into levels, which has to outlive it.
    const Graph& coarsest = levels.empty() ? graph : levels.back().coarse_graph;
    std::vector<part_id> part = kerfa::recursive_bisection(coarsest, nparts);
    kerfa::refine_kway(coarsest, part, nparts, 10);
    // The comparison comes before the decrement, so the body sees levels.size() - 1 down to 0 and
    // the unsigned k is not used after it wraps. With two levels, k = 1 projects onto
    // levels[0].coarse_graph and k = 0 onto the input. With none, the refinement above is the
    // final one.
    for (std::size_t k = levels.size(); k-- > 0;) {
        const Graph& finer = k > 0 ? levels[k - 1].coarse_graph : graph;
        std::vector<part_id> projected(finer.n);
        for (vertex_id i = 0; i < finer.n; ++i) {
            // A finer vertex takes the part of the coarse vertex it was merged into:
            // fine_to_coarse {0, 0, 1} and part {4, 2} project to {4, 4, 2}. The at() calls turn a
            // bad index into an exception.
            projected[i] = part.at(levels[k].fine_to_coarse.at(i));
        }
        // The vector has to match finer in length before it is refined in place, and the refined
        // result is what the next level projects from.
        part = projected;
        kerfa::refine_kway(finer, part, nparts, 10);
    }
    // The cut is computed last and on the input graph, so it describes the final vector rather
    // than a coarse one.
    return {kerfa::edge_cut(graph, part), part};
}

// Numbers the vertices row by row and links each to its right and lower neighbour, so an edge is
// added once, from its lower id. In grid(3, 7), row 1, column 2 is vertex 9, linked onward to 10
// and 16.
Graph grid(vertex_id rows, vertex_id cols) {
    std::vector<std::pair<vertex_id, vertex_id>> edges;
    for (vertex_id r = 0; r < rows; ++r) {
        for (vertex_id c = 0; c < cols; ++c) {
            // Without this bound the last column would join the next row: with 7 columns, vertex 6
            // would be linked to 7.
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

// Two shortcuts are pinned down here. With nparts 0 or 1 everything lands in part 0 with cut 0.
// With nparts >= n each vertex gets its own id as its part, so the cut is the whole edge weight: 3
// for the triangle, 2 for the path of 3. Ids from n upward stay unused however large nparts is.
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
    // The sizes sit at the boundary, since coarsening goes on while the graph has more vertices
    // than the threshold. A path of 22 is left alone at 22 but coarsened at 20; the two graphs of
    // 21 vertices are coarsened at 20 but left alone at 22.
    const Case cases[] = {
        {"11 parts", kerfa::test::path(22), 11, 22, 20},
        {"10 parts", kerfa::test::path(21), 10, 20, 22},
        {"2 parts", grid(3, 7), 2, 20, 22},
    };
    for (const Case& c : cases) {
        const auto expected = composed(c.graph, c.nparts, c.threshold);
        // If both thresholds gave the same vector, the comparison below would pass whichever one
        // the driver used. A changed stage can make a fixture lose this property, and then the
        // graph has to be replaced.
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
    // The last case asks for n - 1 parts, the largest count that is not answered by the identity
    // vector. Its threshold is max(20, 198) = 198, above its 100 vertices, so it is bisected
    // without coarsening, like the path of 15.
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
        // The template argument is spelled out because 20 is an int and 2 * nparts is 64-bit
        // unsigned, so std::max could not deduce one common type.
        const auto threshold = std::max<vertex_id>(20, 2 * c.nparts);
        const auto expected = composed(c.graph, c.nparts, threshold);
        const auto result = kerfa::partition_kway(c.graph, c.nparts);
        const std::string name = c.name + ", " + std::to_string(c.nparts) + " parts";
        EXPECT_EQ(result.part, expected.part) << name << ": got " << show(result.part);
        // Scoring the returned vector afresh ties the reported cut to that vector, independently
        // of the cut from composed().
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
    // In a path, vertex 0 has one entry and the inner vertices two, so index 7 is the first entry
    // of vertex 4, which was 3.
    graph.adjncy[7] = 30;  // a neighbour id equal to n
    EXPECT_THROW((void)kerfa::partition_kway(graph, 2), kerfa::InternalError);
    Graph short_offsets = kerfa::test::path(30);
    // n stays 30 while the offsets shrink from 31 to 10, enough to delimit the lists of vertices 0
    // to 8.
    short_offsets.xadj.resize(10);
    EXPECT_THROW((void)kerfa::partition_kway(short_offsets, 2), kerfa::InternalError);
    // The identity path still scores the cut through bounds-checked reads.
    EXPECT_THROW((void)kerfa::partition_kway(graph, 30), kerfa::InternalError);
    // One part is answered without an error even though the graph still holds the bad neighbour
    // id.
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
    // 64 and 32 are above the threshold of 20 and are halved; 16 is not, so it is the last level.
    EXPECT_EQ(sizes, (std::vector<vertex_id>{32, 16}));
    // star(30) has a centre and 30 leaves. The centre can pair with one leaf per level, so going
    // from 31 vertices to 20 takes 11 levels.
    EXPECT_EQ(literal::coarsen(kerfa::test::star(30), 20).size(), 11U);
    // 25 vertices are above the threshold, but without edges nothing can be matched, so coarsening
    // has to stop instead of adding levels that shrink nothing.
    EXPECT_TRUE(literal::coarsen(kerfa::test::edgeless(25), 20).empty());
    EXPECT_EQ(literal::match_vertices(kerfa::test::star(4)).first, (std::vector<vertex_id>{0, 0, 1, 2, 3}));
    // Vertices 0 and 1 merge: their common edge disappears, and the edges 0-2 and 1-2 add up to a
    // single edge of weight 2, stored at both ends.
    const Graph triangle = literal::contract(kerfa::test::triangle(), {0, 0, 1}, 2);
    EXPECT_EQ(triangle.adjwgt, (std::vector<weight>{2, 2}));
    EXPECT_EQ(triangle.vwgt, (std::vector<weight>{2, 1}));
    EXPECT_EQ(literal::grow_bisection(path4), (std::vector<part_id>{0, 0, 1, 1}));
    EXPECT_EQ(literal::grow_bisection(kerfa::test::path(3, {}, {1, 1, 100})), (std::vector<part_id>{0, 0, 0}));
    EXPECT_EQ(literal::grow_bisection(kerfa::test::edgeless(4)), (std::vector<part_id>{0, 0, 1, 1}));
    // The path splits into {0, 1} and {2, 3}. Side 0 gets floor(3 / 2) = 1 part and side 1 the
    // other two, so only side 1 is split again, with ids starting at 1.
    EXPECT_EQ(literal::recursive_bisection(path4, 3), (std::vector<part_id>{0, 0, 1, 2}));
    EXPECT_EQ(literal::recursive_bisection(path4, 4), (std::vector<part_id>{0, 1, 2, 3}));
    std::vector<part_id> part = {0, 1, 0, 1};
    literal::refine_kway(path4, part, 2, 10);
    // The cut falls from 3 to 1. Part 0 ends with three of the four vertices, so the balance bound
    // permits some unevenness.
    EXPECT_EQ(part, (std::vector<part_id>{0, 0, 0, 1}));
    // 7 is the smallest whole limit under which 20 units fit: three parts of 6 hold only 18.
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
    // Compares all three members, so both wrappers have to return the same cut 0 and empty vector
    // for a failure; otherwise two failures would count as a difference.
    bool operator==(const Outcome&) const = default;
};

// Only InternalError counts as an expected failure. Any other exception passes through and fails
// the test, even if the literal pipeline failed too.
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

// Prints the fields in the order csr() takes them, so a reported graph can be copied into the
// recorded cases.
std::string describe(const Graph& g, std::uint64_t nparts) {
    return "n=" + std::to_string(g.n) + " xadj=" + show(g.xadj) + " adjncy=" + show(g.adjncy) +
           " adjwgt=" + show(g.adjwgt) + " vwgt=" + show(g.vwgt) + " nparts=" + std::to_string(nparts);
}

std::string show_outcome(const Outcome& o) {
    return o.error ? "internal error" : "cut " + std::to_string(o.edge_cut) + ", part " + show(o.part);
}

// Needed as a constant because the value has no plain literal: 9223372036854775808 does not fit a
// signed 64-bit integer before the minus sign is applied.
constexpr weight int64_min = std::numeric_limits<weight>::min();

// A graph record as the differential fuzzer prints it.
Graph csr(vertex_id n, std::vector<vertex_id> xadj, std::vector<vertex_id> adjncy, std::vector<weight> adjwgt,
          std::vector<weight> vwgt) {
    // The arrays are stored as given, with no check or reordering, so a record is replayed
    // exactly. Empty weight vectors stand for unit weights.
    Graph graph;
    graph.n = n;
    graph.xadj = std::move(xadj);
    graph.adjncy = std::move(adjncy);
    graph.adjwgt = std::move(adjwgt);
    graph.vwgt = std::move(vwgt);
    return graph;
}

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
        // A non-fatal check, so one differing record does not hide the results of those after it.
        EXPECT_EQ(got, expected) << c.name << ": " << describe(c.graph, c.nparts) << "\n  library: "
                                 << show_outcome(got) << "\n  literal: " << show_outcome(expected);
    }
}

// Seeded graphs of the kinds that reach the coarsening tail and the refinement's edge cases: hubs
// with chords and paths under shuffled ids, grids, several components, signed and wrapping
// weights, parallel entries, self-loops and one-sided entries; nparts of 2, 3, odd, near n/2, n-1.
TEST(Kway, MatchesLiteralPipelineOnGeneratedGraphs) {
    // All choices come from this one generator, so adding, removing or moving a draw changes every
    // later graph. The distributions and std::shuffle may also differ between standard libraries;
    // a failure is best reproduced from the printed graph, not from its case number.
    std::mt19937_64 rng(2026);
    // Draws from 0 to bound - 1. The bound has to be at least 1, since 0 - 1 wraps to the full
    // 64-bit range.
    const auto below = [&rng](std::uint64_t bound) { return std::uniform_int_distribution<std::uint64_t>(0, bound - 1)(rng); };
    int tails = 0;
    for (int i = 0; i < 400; ++i) {
        // Sizes are 41 to 120 for each eighth case and 2 to 41 otherwise. A multiple of 8 is also
        // a multiple of 4, so the large graphs are all of the hub kind below.
        const vertex_id n = i % 8 == 0 ? 41 + below(80) : 2 + below(40);
        std::vector<std::pair<vertex_id, vertex_id>> edges;
        switch (i % 4) {
            case 0: {  // hubs and leaves, a few chords
                const vertex_id hubs = 1 + below(3);
                // Taking the smaller of v and hubs links v to a lower id, which rules out
                // self-loops here and keeps the graph connected. With 3 hubs, vertex 1 joins 0,
                // vertex 2 joins 0 or 1, and later ones join any hub.
                for (vertex_id v = 1; v < n; ++v) edges.emplace_back(below(std::min(v, hubs)), v);
                for (int c = 0; c < 3; ++c) edges.emplace_back(below(n), below(n));
                break;
            }
            case 1:  // path
                for (vertex_id v = 0; v + 1 < n; ++v) edges.emplace_back(v, v + 1);
                break;
            case 2: {  // grid, the rest as a tail
                const vertex_id cols = 2 + below(5);
                for (vertex_id v = 0; v < n; ++v) {
                    // The second test matters when the last row is incomplete: with n = 11 and 4
                    // columns, vertex 10 is in column 2 and would otherwise be linked to 11, which
                    // does not exist.
                    if (v % cols + 1 < cols && v + 1 < n) edges.emplace_back(v, v + 1);
                    if (v + cols < n) edges.emplace_back(v, v + cols);
                }
                break;
            }
            default:  // random, in two components
                for (vertex_id e = 0; e < 2 * n; ++e) {
                    const vertex_id a = below(n);
                    // For n = 10, a = 3 draws b from 0 to 5 and a = 7 draws it from 5 to 9, so
                    // vertex 5 can be reached from both halves.
                    const vertex_id b = a < n / 2 ? below(n / 2 + 1) : n / 2 + below(n - n / 2);
                    edges.emplace_back(a, std::min(b, n - 1));
                }
                break;
        }
        const int weights = static_cast<int>(below(4));  // none, small, signed, wrapping
        // Kind 0 must not get here, as it would fall through to the extremes; both callers test
        // the kind first. Kind 2 yields -3 to 4, and its cast comes before the subtraction so that
        // the result can be negative.
        const auto draw = [&]() -> weight {
            if (weights == 1) return 1 + static_cast<weight>(below(9));
            if (weights == 2) return static_cast<weight>(below(8)) - 3;
            const weight extremes[] = {std::numeric_limits<weight>::max(), std::numeric_limits<weight>::min(), 0, -1, 1, 2};
            return extremes[below(6)];
        };
        std::vector<vertex_id> perm(n);
        for (vertex_id v = 0; v < n; ++v) perm[v] = v;
        // Each third graph keeps its construction order; shuffling the others keeps ties broken by
        // vertex id from always favouring hubs or path ends.
        if (i % 3 != 0) std::shuffle(perm.begin(), perm.end(), rng);
        std::vector<std::vector<vertex_id>> lists(n);
        std::vector<std::vector<weight>> list_weights(n);
        for (const auto& [a, b] : edges) {
            const weight w = weights == 0 ? 1 : draw();
            const int copies = below(20) == 0 ? 2 : 1;
            for (int k = 0; k < copies; ++k) {
                lists[perm[a]].push_back(perm[b]);
                list_weights[perm[a]].push_back(w);
                // A self-loop is listed once per copy, not twice. For other edges, about one
                // reverse entry in 30 is left out, which makes the lists one-sided.
                if (a != b && below(30) != 0) {  // now and then an entry at one end only
                    lists[perm[b]].push_back(perm[a]);
                    list_weights[perm[b]].push_back(w);
                }
            }
        }
        std::vector<weight> vwgt;
        if (below(2) == 0) {
            for (vertex_id v = 0; v < n; ++v) vwgt.push_back(weights == 3 ? draw() : 1 + static_cast<weight>(below(4)));
        }
        // Unit weights are passed as an empty list rather than as explicit ones, so the graphs
        // without stored weights are covered too.
        const Graph graph = from_lists(lists, weights == 0 ? std::vector<std::vector<weight>>{} : list_weights, vwgt);
        const std::uint64_t choices[] = {2, 3, 3 + 2 * below(4), n / 2, n / 2 + 1, n - 1};
        // Small graphs can draw 1 from n / 2 or n - 1, which would be a trivial request; for n = 3
        // the n / 2 choice is raised from 1 to 2.
        const std::uint64_t nparts = std::max<std::uint64_t>(2, choices[below(6)]);
        const Outcome expected = literal_outcome(graph, nparts);
        const Outcome got = library_outcome(graph, nparts);
        ASSERT_EQ(got, expected) << "case " << i << ": " << describe(graph, nparts) << "\n  library: "
                                 << show_outcome(got) << "\n  literal: " << show_outcome(expected);
        // This repeated call collects the statistics outside library_outcome, so an InternalError
        // here would end the test. The generated lists keep their neighbour ids below n.
        kerfa::KwayStats stats;
        (void)kerfa::partition_kway(graph, nparts, &stats);
        tails += stats.tail_levels > 0 ? 1 : 0;
    }
    EXPECT_GT(tails, 20);  // the inputs reach the coarsening tail, not only explicit levels
}

}  // namespace
