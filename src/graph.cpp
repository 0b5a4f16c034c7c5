// The CSR graph record: construction, weighted degree and edge cut.
#include "graph.hpp"

#include <string>
#include <utility>

namespace kerfa {

namespace {

// Never returns, so the code after a length check in the functions below can rely on the lengths
// matching.
[[noreturn]] void fail_length(const char* what, std::uint64_t expected, std::uint64_t actual) {
    fail(std::string(what) + ": expected length " + std::to_string(expected) + ", got " +
         std::to_string(actual));
}

}  // namespace

void fail_entry_range(const Graph& graph, vertex_id u, vertex_id start, vertex_id end) {
    fail("adjacency of vertex " + std::to_string(u) + " spans entries " + std::to_string(start) + ".." +
         std::to_string(end) + ", outside adjncy of length " + std::to_string(graph.adjncy.size()));
}

// Only the length of xadj is checked here. Offsets and neighbour ids are stored as given, so
// functions that walk the rows do their own range checks.
Graph new_graph(vertex_id n, std::vector<vertex_id> xadj, std::vector<vertex_id> adjncy) {
    // n + 1 without wrap-around: for n = 2^64 - 1 no xadj can match.
    if (n == UINT64_MAX || xadj.size() != n + 1) {
        // For n = UINT64_MAX, n + 1 would wrap to 0, so the message gives n itself as the expected
        // length.
        fail_length("xadj must have n + 1 entries", n == UINT64_MAX ? n : n + 1, xadj.size());
    }
    Graph graph;
    graph.xadj = std::move(xadj);
    graph.adjncy = std::move(adjncy);
    graph.n = n;
    return graph;
}

// An empty adjwgt passes only when the graph has no adjacency entries, so this cannot turn a
// weighted graph back into an unweighted one.
Graph set_edge_weights(Graph graph, std::vector<weight> adjwgt) {
    if (adjwgt.size() != graph.adjncy.size()) {
        fail_length("adjwgt must have one entry per adjacency entry", graph.adjncy.size(), adjwgt.size());
    }
    graph.adjwgt = std::move(adjwgt);
    return graph;
}

Graph set_vertex_weights(Graph graph, std::vector<weight> vwgt) {
    if (vwgt.size() != graph.n) {
        fail_length("vwgt must have one entry per vertex", graph.n, vwgt.size());
    }
    graph.vwgt = std::move(vwgt);
    return graph;
}

Graph copy(const Graph& graph) { return graph; }

weight weighted_degree(const Graph& graph, vertex_id u) {
    const vertex_id start = at(graph.xadj, u, "xadj");
    const vertex_id end = at(graph.xadj, u + 1, "xadj");
    // Without edge weights each entry counts as 1, so the degree is the row's length: offsets 3
    // and 7 give 4.
    if (graph.adjwgt.empty()) {
        return static_cast<weight>(end - start);
    }
    if (start == end) {
        return 0;
    }
    // One check covers the whole row, which lets the loop index adjwgt directly. Since that loop
    // ends only on equality, start > end has to be rejected too.
    if (start > end || end > graph.adjwgt.size()) {
        fail("adjwgt range " + std::to_string(start) + ".." + std::to_string(end) +
             " out of range for adjwgt of length " + std::to_string(graph.adjwgt.size()));
    }
    weight sum = 0;
    for (vertex_id j = start; j != end; ++j) {
        sum = wrap_add(sum, graph.adjwgt[j]);
    }
    return sum;
}

weight edge_cut(const Graph& graph, std::span<const part_id> part) {
    if (graph.n == 0) {
        return 0;
    }
    weight total = 0;
    for (vertex_id u = 0; u < graph.n; ++u) {
        const vertex_id start = at(graph.xadj, u, "xadj");
        const vertex_id end = at(graph.xadj, u + 1, "xadj");
        // The walk stops only at `end`: decreasing offsets run on until an index leaves its array.
        for (vertex_id j = start; j != end; ++j) {
            // Neighbour ids need not follow the geometry: the part reads run a few entries ahead.
            if (j + 16 < graph.adjncy.size() && graph.adjncy[j + 16] < part.size()) {
                // The look-ahead may cross into later rows. Both tests above keep the hint inside
                // the arrays, and an out-of-range id is left for the checked read when j reaches
                // it.
                prefetch(&part[graph.adjncy[j + 16]]);
            }
            const vertex_id v = at(graph.adjncy, j, "adjncy");
            // Read inside the entry loop, so a vertex without entries needs no element in part.
            const part_id pu = at(part, u, "part");
            const part_id pv = at(part, v, "part");
            if (pu != pv) {
                total = wrap_add(total, edge_weight(graph, j));
            }
        }
    }
    // An undirected edge is stored from both ends and so was added twice: a unit-weight triangle
    // with parts 0, 0, 1 sums to 4, a cut of 2.
    return total / 2;
}

}  // namespace kerfa
