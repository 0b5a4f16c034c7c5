// Tests of k-way refinement: the balance bound, worked examples, errors, and the incremental
// implementation against a literal transcription of the refinement loops on random inputs.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "literal_pipeline.hpp"
#include "refine.hpp"
#include "stage_graphs.hpp"

namespace {

using kerfa::Graph;
using kerfa::part_id;
using kerfa::vertex_id;
using kerfa::weight;
using kerfa::test::from_lists;
using kerfa::test::show;

constexpr weight int64_max = std::numeric_limits<weight>::max();
constexpr weight int64_min = std::numeric_limits<weight>::min();
constexpr std::uint64_t uint64_max = std::numeric_limits<std::uint64_t>::max();

// The refinement exactly as its loops read: every step rescans every unlocked vertex and builds
// its connections afresh. A std::map stands for each nparts-long zero-filled array (an absent
// part has weight and connection 0, and a part of connection 0 is never admissible), so that
// huge part counts cost nothing. Reads use .at(): an index error surfaces as an exception.
std::vector<part_id> literal_refine(const Graph& g, std::vector<part_id> part, std::uint64_t nparts,
                                    std::uint64_t max_passes) {
    const vertex_id n = g.n;
    if (n == 0 || nparts < 2) {
        return part;
    }
    if (part.size() < n) {
        throw std::out_of_range("part too short");
    }
    for (std::uint64_t pass = 0; pass < max_passes; ++pass) {
        std::map<part_id, weight> part_weight;
        for (vertex_id v = 0; v < n; ++v) {
            if (part.at(v) >= nparts) {
                throw std::out_of_range("part id");
            }
            part_weight[part[v]] = kerfa::wrap_add(part_weight[part[v]], kerfa::vertex_weight(g, v));
        }
        weight total = 0;
        for (const auto& [k, w] : part_weight) {
            total = kerfa::wrap_add(total, w);
        }
        const weight max_part_weight = kerfa::max_part_weight_for(total, nparts);
        std::vector<bool> locked(n, false);
        bool moved = false;
        for (std::uint64_t moves = 0; moves < n; ++moves) {
            bool found = false;
            vertex_id best_v = 0;
            part_id best_j = 0;
            weight best_gain = int64_min;
            for (vertex_id v = 0; v < n; ++v) {
                if (locked[v]) {
                    continue;
                }
                const part_id p = part[v];
                std::map<part_id, weight> connection;
                weight internal_weight = 0;
                for (vertex_id e = g.xadj.at(v); e != g.xadj.at(v + 1); ++e) {
                    const vertex_id u = g.adjncy.at(e);
                    const weight w = kerfa::edge_weight(g, e);
                    if (part.at(u) == p) {
                        internal_weight = kerfa::wrap_add(internal_weight, w);
                    } else {
                        if (part[u] >= nparts) {
                            throw std::out_of_range("neighbour part id");
                        }
                        connection[part[u]] = kerfa::wrap_add(connection[part[u]], w);
                    }
                }
                bool some_positive = false;
                for (const auto& [j, c] : connection) {
                    some_positive = some_positive || c > 0;
                }
                if (!some_positive) {
                    continue;
                }
                for (const auto& [j, c] : connection) {  // ascending part id
                    if (j != p && c != 0 &&
                        kerfa::wrap_add(part_weight[j], kerfa::vertex_weight(g, v)) <= max_part_weight) {
                        const weight gain = kerfa::wrap_sub(c, internal_weight);
                        if (gain > best_gain) {
                            found = true;
                            best_v = v;
                            best_j = j;
                            best_gain = gain;
                        }
                    }
                }
            }
            if (!found || best_gain <= 0) {
                break;
            }
            const weight w = kerfa::vertex_weight(g, best_v);
            part_weight[part[best_v]] = kerfa::wrap_sub(part_weight[part[best_v]], w);
            part_weight[best_j] = kerfa::wrap_add(part_weight[best_j], w);
            part[best_v] = best_j;
            locked[best_v] = true;
            moved = true;
        }
        if (!moved) {
            break;
        }
    }
    return part;
}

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

Outcome run_literal(const Graph& g, const std::vector<part_id>& part, std::uint64_t nparts, std::uint64_t passes) {
    try {
        return {false, literal_refine(g, part, nparts, passes)};
    } catch (const std::out_of_range&) {
        return {true, {}};
    } catch (const kerfa::InternalError&) {
        return {true, {}};
    }
}

std::string describe(const Graph& g, const std::vector<part_id>& part, std::uint64_t nparts, std::uint64_t passes) {
    return "n=" + std::to_string(g.n) + " xadj=" + show(g.xadj) + " adjncy=" + show(g.adjncy) +
           " adjwgt=" + show(g.adjwgt) + " vwgt=" + show(g.vwgt) + " part=" + show(part) +
           " nparts=" + std::to_string(nparts) + " max_passes=" + std::to_string(passes);
}

std::string show_outcome(const Outcome& o) { return o.error ? "error" : show(o.part); }

TEST(Refine, MaxPartWeight) {
    struct Case {
        weight total;
        std::uint64_t nparts;
        weight expected;
    };
    const Case cases[] = {
        {40, 2, 21},   {100, 4, 27}, {1000, 3, 350}, {21, 2, 12},
        {20, 3, 7},  // the product is exactly 21.0: dividing first would give 8
        {0, 2, 0},     {-7, 2, -3},  {1, uint64_max, 1}, {-1, uint64_max, 0},
        {int64_max, 1, int64_max},   // 9.68e18 saturates
        {int64_min, 1, int64_min},   {int64_max, 2, 4842270319348757504},
        {5, 0, int64_max},           // +inf, -inf and NaN from a zero divisor
        {-5, 0, int64_min},          {0, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kerfa::max_part_weight_for(c.total, c.nparts), c.expected)
            << "total=" << c.total << " nparts=" << c.nparts;
    }
}

// Worked examples: each names its graph, its start and the expected vector.
TEST(Refine, Examples) {
    const Graph path4 = from_lists({{1}, {0, 2}, {1, 3}, {2}});
    struct Case {
        const char* name;
        Graph graph;
        std::vector<part_id> part;
        std::uint64_t nparts;
        std::uint64_t max_passes;
        std::vector<part_id> expected;
    };
    const Case cases[] = {
        // Vertices 1 and 2 tie at gain 2, 1 wins; then 3 -> 0 would overfill part 0 (bound 3).
        {"path 0-1-2-3", path4, {0, 1, 0, 1}, 2, 10, {0, 0, 0, 1}},
        {"path, one pass", path4, {0, 1, 0, 1}, 2, 1, {0, 0, 0, 1}},
        {"max_passes 0", path4, {0, 1, 0, 1}, 2, 0, {0, 1, 0, 1}},
        {"nparts 1", path4, {0, 0, 0, 0}, 1, 10, {0, 0, 0, 0}},
        {"nparts 0 leaves any ids", path4, {5, 6, 7, 8}, 0, 10, {5, 6, 7, 8}},
        {"no edges", kerfa::test::edgeless(4), {0, 1, 0, 1}, 2, 10, {0, 1, 0, 1}},
        // Entries of weight 0 into part 1 make no target; -1 and 0 into other parts neither.
        {"zero entries", from_lists({{1}, {0}}, {{0}, {0}}), {0, 1}, 2, 10, {0, 1}},
        {"non-positive entries", from_lists({{1, 2}, {0}, {0}}, {{0, -1}, {0}, {-1}}), {0, 1, 2}, 3, 10, {0, 1, 2}},
        // Vertex 0 (self-loop -5) has connection 1 to part 1 and -1 to part 2. Part 1 (weight 5)
        // cannot take it, but part 2 can: its negative connection is non-zero, gain -1 + 5 = 4.
        {"negative connection admissible", from_lists({{0, 1, 2}, {0}, {0}}, {{-5, 1, -1}, {1}, {-1}}, {1, 5, 1}),
         {0, 1, 2}, 3, 10, {2, 1, 2}},
        // Vertices 0 and 1 tie at gain 1 and 0 moves; a self-loop of weight 1 on 0 lowers its gain
        // to 0, so 1 moves instead.
        {"no self-loop", from_lists({{1}, {0}}), {0, 1}, 2, 10, {1, 1}},
        {"self-loop", from_lists({{0, 1}, {0}}, {{1, 1}, {1}}), {0, 1}, 2, 10, {0, 0}},
        // Vertex 0 (weight 10) would cut 2 edges less in part 1 but part 1 cannot take it.
        {"heavy vertex stays", from_lists({{1, 2}, {0}, {0}}, {}, {10, 1, 1}), {0, 1, 1}, 2, 10, {0, 1, 1}},
        // Part 0 holds 4 of 5 (bound 3): it loses vertex 0 by a positive move and nothing more,
        // and vertex 4 cannot join it.
        {"over the bound", from_lists({{4}, {2}, {1, 3}, {2}, {0}}), {0, 0, 0, 0, 1}, 2, 10, {1, 0, 0, 0, 1}},
        // Three parts make the bound 2: every positive move would overfill its target, and part 2,
        // holding nobody, is nobody's target.
        {"bound 2 blocks all", path4, {0, 1, 0, 1}, 3, 10, {0, 1, 0, 1}},
    };
    for (const Case& c : cases) {
        std::vector<part_id> part = c.part;
        kerfa::refine_kway(c.graph, part, c.nparts, c.max_passes);
        EXPECT_EQ(part, c.expected) << c.name << ": got " << show(part);
        EXPECT_EQ(run_literal(c.graph, c.part, c.nparts, c.max_passes).part, c.expected) << c.name << " (literal)";
        std::vector<part_id> pipeline_part = c.part;
        kerfa::literal::refine_kway(c.graph, pipeline_part, c.nparts, c.max_passes);
        EXPECT_EQ(pipeline_part, c.expected) << c.name << " (literal pipeline)";
    }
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

// Random inputs of every kind the refinement accepts, against the literal loops.
struct Generator {
    std::mt19937_64 rng;
    explicit Generator(std::uint64_t seed) : rng(seed) {}

    std::uint64_t below(std::uint64_t bound) { return std::uniform_int_distribution<std::uint64_t>(0, bound - 1)(rng); }
    weight between(weight lo, weight hi) { return std::uniform_int_distribution<weight>(lo, hi)(rng); }
    bool chance(double p) { return std::bernoulli_distribution(p)(rng); }

    weight edge_weight(int kind) {
        switch (kind) {
            case 1: return between(1, 9);
            case 2: return between(-3, 4);
            case 3: return between(-1, 1);
            default: {
                const weight extremes[] = {int64_max, int64_min, int64_max - 1, weight{1} << 62, 0, -1, 1};
                return chance(0.5) ? extremes[below(7)] : static_cast<weight>(rng());
            }
        }
    }
    weight vertex_weight(int kind) {
        switch (kind) {
            case 1: return between(1, 6);
            case 2: return chance(0.7) ? between(1, 3) : between(50, 1000);  // parts fill up
            case 3: return between(-2, 5);
            case 4: return between(0, 1);
            default: {
                const weight extremes[] = {int64_max, int64_min, weight{1} << 62, 0, 1};
                return chance(0.5) ? extremes[below(5)] : static_cast<weight>(rng());
            }
        }
    }

    struct Input {
        Graph graph;
        std::vector<part_id> part;
        std::uint64_t nparts = 0;
        std::uint64_t max_passes = 0;
    };

    Input make(vertex_id max_n) {
        Input in;
        const vertex_id n = 1 + below(max_n);
        const std::uint64_t choices[] = {2, 3, 2 + below(7), 2 + below(40), 1000, std::uint64_t{1} << 40, uint64_max};
        in.nparts = choices[below(7)];
        // A few distinct ids, anywhere below nparts: many parts may be absent.
        std::vector<part_id> ids(1 + below(std::min<std::uint64_t>(n, 6)));
        for (part_id& id : ids) {
            id = chance(0.2) ? in.nparts - 1 : below(std::min(in.nparts, std::uint64_t{1} << 62));
        }
        const vertex_id extra = chance(0.15) ? 1 + below(3) : 0;  // part longer than n
        in.part.resize(n + extra);
        for (part_id& p : in.part) {
            p = ids[below(ids.size())];
        }
        const int edge_kind = static_cast<int>(below(5));  // 0: no weights
        const int vertex_kind = static_cast<int>(below(6));
        const bool symmetric = chance(0.7);
        std::vector<std::vector<vertex_id>> lists(n);
        std::vector<std::vector<weight>> weights(n);
        const std::uint64_t edges = below(3 * n + 2);
        for (std::uint64_t i = 0; i < edges; ++i) {
            const vertex_id u = below(n);
            const vertex_id v = chance(0.05) ? u : (extra > 0 && chance(0.1) ? n + below(extra) : below(n));
            const weight w = edge_kind == 0 ? 1 : edge_weight(edge_kind);
            const int copies = chance(0.1) ? 2 : 1;  // parallel entries
            for (int c = 0; c < copies; ++c) {
                lists[u].push_back(v);
                weights[u].push_back(w);
                if (symmetric && v != u && v < n) {
                    lists[v].push_back(u);
                    weights[v].push_back(w);
                }
            }
        }
        std::vector<weight> vwgt;
        if (vertex_kind != 0) {
            for (vertex_id u = 0; u < n; ++u) {
                vwgt.push_back(vertex_weight(vertex_kind));
            }
        }
        in.graph = from_lists(lists, edge_kind == 0 ? std::vector<std::vector<weight>>{} : weights, vwgt);
        const std::uint64_t passes[] = {1, 2, 10, below(30)};
        in.max_passes = passes[below(4)];
        return in;
    }
};

TEST(Refine, MatchesLiteralLoops) {
    Generator gen(20240601);
    int moved_cases = 0;
    for (int i = 0; i < 20000; ++i) {
        const auto in = gen.make(i % 10 == 0 ? 60 : 16);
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
    std::mt19937_64 rng(77);
    const auto below = [&rng](std::uint64_t bound) { return std::uniform_int_distribution<std::uint64_t>(0, bound - 1)(rng); };
    for (const Case& c : cases) {
        const vertex_id n = 3000;
        std::vector<std::vector<vertex_id>> lists(n);
        std::vector<std::vector<weight>> weights(n);
        // A ring of local edges plus random chords, stored at both ends.
        for (vertex_id u = 0; u < n; ++u) {
            for (int k = 0; k < 3; ++k) {
                const vertex_id v = k < 2 ? (u + 1 + below(4)) % n : below(n);
                if (v == u) {
                    continue;
                }
                const weight w = c.edge_kind == 0 ? 1 : (c.edge_kind == 1 ? 1 + static_cast<weight>(below(9))
                                                                          : static_cast<weight>(below(8)) - 3);
                lists[u].push_back(v);
                weights[u].push_back(w);
                lists[v].push_back(u);
                weights[v].push_back(w);
            }
        }
        std::vector<weight> vwgt;
        if (c.vertex_kind != 0) {
            for (vertex_id u = 0; u < n; ++u) {
                const weight w = c.vertex_kind == 1 ? 1 + static_cast<weight>(below(6))
                                 : c.vertex_kind == 2 ? static_cast<weight>(below(8)) - 2
                                                      : (below(10) == 0 ? 40 + static_cast<weight>(below(60)) : 1);
                vwgt.push_back(w);
            }
        }
        const Graph g = from_lists(lists, c.edge_kind == 0 ? std::vector<std::vector<weight>>{} : weights, vwgt);
        std::vector<part_id> start(n);
        for (part_id& p : start) {
            p = below(c.nparts);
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
