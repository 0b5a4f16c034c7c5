// The CSR graph record, its weight conventions, weighted degree and edge cut.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/checked.hpp"

namespace kerfa {

using vertex_id = std::uint64_t;  // vertex ids, offsets and counts
using part_id = std::uint64_t;
using weight = std::int64_t;      // vertex and edge weights, and every sum of them

// An undirected graph in compressed sparse row form. The entries of vertex u are the positions
// xadj[u] .. xadj[u+1]-1 of adjncy (and of adjwgt). Empty adjwgt / vwgt mean "every weight is 1".
// A built graph is never modified.
struct Graph {
    std::vector<vertex_id> xadj;
    std::vector<vertex_id> adjncy;
    std::vector<weight> adjwgt;
    std::vector<weight> vwgt;
    vertex_id n = 0;
};

// A length rule that a record's arrays break: which array, the length the rule asks for and the
// length the array has. The length asked of xadj is n + 1 without wrap-around: for n = 2^64 - 1 it
// is 2^64, which no 64-bit count holds, so the expected length is kept in decimal.
struct LengthMismatch {
    enum class Array { xadj, adjwgt, vwgt } array;
    std::string expected;
    std::uint64_t actual = 0;
};

// The first length rule broken, in the order xadj, adjwgt, vwgt: xadj has n + 1 entries, adjwgt
// (when given) one per adjacency entry, vwgt (when given) one per vertex.
[[nodiscard]] std::optional<LengthMismatch> length_mismatch(vertex_id n, std::uint64_t xadj_length,
                                                            std::uint64_t adjncy_length,
                                                            std::optional<std::uint64_t> adjwgt_length,
                                                            std::optional<std::uint64_t> vwgt_length);

// The rule a mismatch breaks, with both lengths in plain decimal, as the constructor's ValueError
// says it: "xadj must have length n + 1 (4), got 3".
[[nodiscard]] std::string describe(const LengthMismatch& mismatch);

// Construction in three steps, each checking its length rule (an InternalError saying what
// describe() says on violation).
[[nodiscard]] Graph new_graph(vertex_id n, std::vector<vertex_id> xadj, std::vector<vertex_id> adjncy);
[[nodiscard]] Graph set_edge_weights(Graph graph, std::vector<weight> adjwgt);
[[nodiscard]] Graph set_vertex_weights(Graph graph, std::vector<weight> vwgt);

[[nodiscard]] Graph copy(const Graph& graph);

// Weight of adjacency entry j: adjwgt[j], or 1 without edge weights.
[[nodiscard]] inline weight edge_weight(const Graph& graph, std::uint64_t j) {
    return graph.adjwgt.empty() ? weight{1} : at(graph.adjwgt, j, "adjwgt");
}

// Weight of vertex u: vwgt[u], or 1 without vertex weights.
[[nodiscard]] inline weight vertex_weight(const Graph& graph, vertex_id u) {
    return graph.vwgt.empty() ? weight{1} : at(graph.vwgt, u, "vwgt");
}

// Sum of the edge weights of u's entries (the entry count without edge weights), wrapping.
[[nodiscard]] weight weighted_degree(const Graph& graph, vertex_id u);

// Total weight of the entries whose two ends have different part ids, halved toward zero.
[[nodiscard]] weight edge_cut(const Graph& graph, std::span<const part_id> part);

}  // namespace kerfa
