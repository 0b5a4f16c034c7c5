// The CSR graph record: construction, weighted degree and edge cut.
#include "core/graph.hpp"

#include "core/input_rules.hpp"

#include <string>
#include <utility>

namespace kerfa {

namespace {

// n + 1 in decimal, without wrap-around.
std::string plus_one(vertex_id n) {
    // For the largest n the sum n + 1 would wrap to 0 and print as "0", so 2^64 is spelled out as
    // text.
    return n == UINT64_MAX ? std::string("18446744073709551616") : std::to_string(n + 1);
}

// A length passed as nullopt skips its rule, while a length of 0 is still compared. Each
// construction step therefore names only the weight array it is about to set.
void require_lengths(vertex_id n, std::uint64_t xadj_length, std::uint64_t adjncy_length,
                     std::optional<std::uint64_t> adjwgt_length, std::optional<std::uint64_t> vwgt_length) {
    if (const auto mismatch = length_mismatch(n, xadj_length, adjncy_length, adjwgt_length, vwgt_length)) {
        fail(describe(*mismatch));
    }
}

}  // namespace

std::optional<LengthMismatch> length_mismatch(vertex_id n, std::uint64_t xadj_length, std::uint64_t adjncy_length,
                                              std::optional<std::uint64_t> adjwgt_length,
                                              std::optional<std::uint64_t> vwgt_length) {
    // For n = 2^64 - 1 no xadj can match.
    if (n == UINT64_MAX || xadj_length != n + 1) {
        return LengthMismatch{LengthMismatch::Array::xadj, plus_one(n), xadj_length};
    }
    if (adjwgt_length && *adjwgt_length != adjncy_length) {
        return LengthMismatch{LengthMismatch::Array::adjwgt, std::to_string(adjncy_length), *adjwgt_length};
    }
    if (vwgt_length && *vwgt_length != n) {
        return LengthMismatch{LengthMismatch::Array::vwgt, std::to_string(n), *vwgt_length};
    }
    return std::nullopt;
}

std::string describe(const LengthMismatch& mismatch) {
    // Each rule text leaves its bracket open, and the return line closes it after the expected
    // length: n = 3 with 3 offsets gives "xadj must have length n + 1 (4), got 3".
    const char* rule = "";
    switch (mismatch.array) {
        case LengthMismatch::Array::xadj: rule = "xadj must have length n + 1 ("; break;
        case LengthMismatch::Array::adjwgt: rule = "adjwgt must have the same length as adjncy ("; break;
        case LengthMismatch::Array::vwgt: rule = "vwgt must have length n ("; break;
    }
    return rule + mismatch.expected + "), got " + std::to_string(mismatch.actual);
}

Graph new_graph(vertex_id n, std::vector<vertex_id> xadj, std::vector<vertex_id> adjncy) {
    // The lengths are read before the moves below empty the parameters. Only lengths are checked
    // here, not the offsets or the neighbour ids; even n = 0 needs one offset.
    require_lengths(n, xadj.size(), adjncy.size(), std::nullopt, std::nullopt);
    Graph graph;
    graph.xadj = std::move(xadj);
    graph.adjncy = std::move(adjncy);
    graph.n = n;
    return graph;
}

Graph set_edge_weights(Graph graph, std::vector<weight> adjwgt) {
    // An empty adjwgt passes only when adjncy is empty too: to keep unit weights, leave this step
    // out.
    require_lengths(graph.n, graph.xadj.size(), graph.adjncy.size(), adjwgt.size(), std::nullopt);
    graph.adjwgt = std::move(adjwgt);
    return graph;
}

Graph set_vertex_weights(Graph graph, std::vector<weight> vwgt) {
    require_lengths(graph.n, graph.xadj.size(), graph.adjncy.size(), std::nullopt, vwgt.size());
    graph.vwgt = std::move(vwgt);
    return graph;
}

Graph copy(const Graph& graph) { return graph; }

weight weighted_degree(const Graph& graph, vertex_id u) {
    const auto [start, end] = weight_range(graph, u);
    if (graph.adjwgt.empty()) {
        // The difference is unsigned, so decreasing offsets wrap instead of failing: start 5 and
        // end 3 give -2 after the cast.
        return static_cast<weight>(end - start);
    }
    weight sum = 0;
    for (vertex_id j = start; j != end; ++j) {
        // The index needs no check because weight_range has already failed on a non-empty range
        // that leaves adjwgt.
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
                // The hint may look past u's list into those of later vertices. Its guards are
                // plain comparisons because a read ahead must not fail where the walk itself would
                // not.
                prefetch(&part[graph.adjncy[j + 16]]);
            }
            const vertex_id v = at(graph.adjncy, j, "adjncy");
            // Read inside the loop, so a vertex with an empty list needs no entry in part.
            const part_id pu = at(part, u, "part");
            const part_id pv = at(part, v, "part");
            if (pu != pv) {
                // The weight is read only for entries that cross parts, so a short adjwgt goes
                // unnoticed until such an entry lies beyond it.
                total = wrap_add(total, edge_weight(graph, j));
            }
        }
    }
    // An undirected edge is stored once at each end and so counted twice: on the path 0-1-2 with
    // edge weights 3 and 5 and parts 0, 0, 1, the total is 10 and the cut 5.
    return total / 2;
}

}  // namespace kerfa
