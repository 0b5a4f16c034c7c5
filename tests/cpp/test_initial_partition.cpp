// Tests of region-growing bisection, subgraph extraction and recursive bisection on small graphs.
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "graphs.hpp"
#include "initial/recursive_bisection.hpp"
#include "initial/region_growing.hpp"

namespace {

using namespace kerfa;
using kerfa::test::from_edges;
using kerfa::test::from_lists;

constexpr weight int64_max = std::numeric_limits<weight>::max();

// The triangle 0-1-2 with every entry weighted the same -w at both ends, and vertex weights.
Graph signed_triangle(weight w, std::vector<weight> vwgt) {
    return from_edges(3, {{0, 1}, {0, 2}, {1, 2}}, {w, w, w}, std::move(vwgt));
}

struct BisectionCase {
    const char* name;
    Graph graph;
    std::vector<part_id> part;
};

TEST(GrowBisection, Table) {
    const BisectionCase cases[] = {
        {"no vertices", test::edgeless(0), {}},
        {"one vertex", test::edgeless(1), {0}},
        {"one edge: the lower seed keeps an equal cut", from_edges(2, {{0, 1}}), {0, 1}},
        {"path 0-1-2-3", test::path(4), {0, 0, 1, 1}},
        {"two separate edges", from_edges(4, {{0, 1}, {2, 3}}), {0, 0, 1, 1}},
        {"no edges: lowest ids join first", test::edgeless(4), {0, 0, 1, 1}},
        {"heavy end: a region over every vertex wins with cut 0", test::path(3, {}, {1, 1, 100}), {0, 0, 0}},
        {"a seed heavy enough for the target stays alone",
         from_edges(4, {{1, 2}, {2, 3}}, {}, {10, 1, 1, 1}), {0, 1, 1, 1}},
        // Attachment -1 still qualifies for the first pick: seed 0 takes vertex 1.
        {"attachment of exactly -1 is picked", signed_triangle(-1, {1, 1, 4}), {0, 0, 1}},
        // Attachments of -2 never qualify: growth stops below the target weight.
        {"attachments below -1 stop the growth", signed_triangle(-2, {1, 1, 4}), {0, 1, 1}},
        // Vertex 2 lists 0 but 0 does not list 2: 2 is attached to the region {0}.
        {"one-sided entries attach the listing vertex", from_lists({{}, {}, {0}, {}}), {0, 1, 0, 1}},
        // Vertices 0, 1, 2, 5 and 6 share the top degree 3; seeds are 0, 4, 7 and the four lowest
        // of them. Seed 6 would give a smaller cut, but it is not a candidate.
        {"only the four lowest ids of a degree tie are seeds",
         from_edges(8, {{0, 2}, {0, 6}, {0, 7}, {1, 2}, {1, 5}, {1, 6}, {2, 5}, {3, 4}, {5, 6}}, {},
                    {1, 1, 5, 3, 3, 5, 2, 1}),
         {1, 0, 0, 1, 1, 0, 1, 1}},
        // Two entries of weight 2^63-1 wrap to an attachment of -2, below the untouched vertex's 0.
        {"attachments wrap around",
         from_lists({{1, 1}, {0, 0}, {}}, {{int64_max, int64_max}, {int64_max, int64_max}, {}}, {1, 1, 2}),
         {0, 1, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<part_id> part = grow_bisection(c.graph);
        EXPECT_EQ(part, c.part) << "part " << test::show(part);
    }
}

struct ExtractCase {
    const char* name;
    Graph graph;
    std::vector<vertex_id> vertices;
    std::vector<vertex_id> xadj;
    std::vector<vertex_id> adjncy;
    std::vector<weight> adjwgt;
    std::vector<weight> vwgt;
};

TEST(ExtractSubgraph, Table) {
    const Graph weighted_triangle = from_lists({{1, 2}, {0, 2}, {0, 1}}, {{1, 2}, {1, 3}, {2, 3}}, {5, 6, 7});
    const ExtractCase cases[] = {
        {"triangle without weights, list [0, 2]", test::triangle(), {0, 2}, {0, 1, 2}, {1, 0}, {1, 1}, {1, 1}},
        {"triangle keeps the parent's weights", weighted_triangle, {0, 2}, {0, 1, 2}, {1, 0}, {2, 2}, {5, 7}},
        {"empty list", test::triangle(), {}, {0}, {}, {}, {}},
        {"self-loops and repeated entries survive in order",
         from_lists({{0, 1, 2, 1}, {0, 0}, {0}}), {0, 1}, {0, 3, 5}, {0, 1, 1, 0, 0}, {1, 1, 1, 1, 1}, {1, 1}},
        {"a descending list renumbers by position", test::triangle(), {2, 0}, {0, 1, 2}, {1, 0}, {1, 1}, {1, 1}},
        {"a neighbour id past n is dropped", from_lists({{7, 1}, {0}, {}}), {0, 1}, {0, 1, 2}, {1, 0}, {1, 1}, {1, 1}},
        {"every vertex: same lists, explicit weights", test::path(3), {0, 1, 2}, {0, 1, 3, 4}, {1, 0, 2, 1},
         {1, 1, 1, 1}, {1, 1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Graph sub = extract_subgraph(c.graph, c.vertices);
        EXPECT_EQ(sub.n, c.vertices.size()) << "n";
        EXPECT_EQ(sub.xadj, c.xadj) << "xadj " << test::show(sub.xadj);
        EXPECT_EQ(sub.adjncy, c.adjncy) << "adjncy " << test::show(sub.adjncy);
        EXPECT_EQ(sub.adjwgt, c.adjwgt) << "adjwgt " << test::show(sub.adjwgt);
        EXPECT_EQ(sub.vwgt, c.vwgt) << "vwgt " << test::show(sub.vwgt);
    }
}

struct RecursiveCase {
    const char* name;
    Graph graph;
    std::uint64_t nparts;
    std::vector<part_id> part;
};

TEST(RecursiveBisection, Table) {
    constexpr std::uint64_t all = std::numeric_limits<std::uint64_t>::max();
    constexpr part_id half = all / 2;
    const RecursiveCase cases[] = {
        {"nparts 0", test::path(4), 0, {0, 0, 0, 0}},
        {"nparts 1", test::path(4), 1, {0, 0, 0, 0}},
        {"no vertices", test::edgeless(0), 5, {}},
        {"one vertex", test::edgeless(1), 7, {0}},
        {"nparts 2 is the bisection", test::path(4), 2, {0, 0, 1, 1}},
        {"path of 4 into 3: side 1 is split again", test::path(4), 3, {0, 0, 1, 2}},
        {"path of 4 into 4", test::path(4), 4, {0, 1, 2, 3}},
        {"everything on side 0: side 1's ids stay unused", test::path(3, {}, {1, 1, 100}), 4, {0, 0, 0}},
        // Side 0 {0} gets floor(all / 2) parts, side 1 {1, 2} the rest and is split once more.
        {"largest nparts: deep recursion, no overflow", test::path(3), all, {0, half, half + (half + 1) / 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<part_id> part = recursive_bisection(c.graph, c.nparts);
        EXPECT_EQ(part, c.part) << "part " << test::show(part);
    }
}

TEST(InitialPartitioning, MalformedGraphsEndInInternalError) {
    Graph far_neighbour = test::path(4);
    far_neighbour.adjncy[2] = 4;
    Graph decreasing = test::path(4);
    decreasing.xadj = {0, 3, 1, 5, 6};
    Graph past_end = test::path(4);
    past_end.xadj.back() = 7;
    Graph short_vwgt = test::path(4, {}, {1, 1, 1});
    Graph short_adjwgt = test::path(4, {1, 1, 1});
    short_adjwgt.adjwgt.pop_back();
    const Graph* bad_graphs[] = {&far_neighbour, &decreasing, &past_end, &short_vwgt, &short_adjwgt};
    for (const Graph* graph : bad_graphs) {
        SCOPED_TRACE(test::show(graph->xadj) + " " + test::show(graph->adjncy));
        EXPECT_THROW((void)grow_bisection(*graph), InternalError);
        EXPECT_THROW((void)recursive_bisection(*graph, 3), InternalError);
    }
    // Extraction reads only the listed vertices: vertex 1's bad offsets matter only when listed.
    EXPECT_THROW((void)extract_subgraph(decreasing, std::vector<vertex_id>{1, 2}), InternalError);
    EXPECT_EQ(extract_subgraph(decreasing, std::vector<vertex_id>{2, 3}).adjncy, (std::vector<vertex_id>{0, 1, 0}));
    EXPECT_THROW((void)extract_subgraph(test::path(4), std::vector<vertex_id>{0, 4}), InternalError);
    EXPECT_THROW((void)extract_subgraph(test::path(4), std::vector<vertex_id>{1, 2, 1}), InternalError);
    // One vertex needs no bisection, but its list is still read when it is extracted.
    Graph lone = from_lists({{}});
    lone.xadj = {2, 1};
    EXPECT_THROW((void)recursive_bisection(lone, 3), InternalError);
}

}  // namespace
