// Small graph builders for the coarsening and initial-partitioning tests.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "graph.hpp"

namespace kerfa::test {

// A graph from per-vertex neighbour lists, stored exactly as given; `weights` (per-vertex lists
// matching `lists`) and `vwgt` may be left empty for "no weights".
inline Graph from_lists(const std::vector<std::vector<vertex_id>>& lists,
                        const std::vector<std::vector<weight>>& weights = {}, std::vector<weight> vwgt = {}) {
    Graph graph;
    graph.n = lists.size();
    graph.xadj.push_back(0);
    for (std::size_t u = 0; u < lists.size(); ++u) {
        graph.adjncy.insert(graph.adjncy.end(), lists[u].begin(), lists[u].end());
        if (!weights.empty()) {
            graph.adjwgt.insert(graph.adjwgt.end(), weights[u].begin(), weights[u].end());
        }
        graph.xadj.push_back(graph.adjncy.size());
    }
    graph.vwgt = std::move(vwgt);
    return graph;
}

// Undirected edges stored at both ends, lists in the order the edges are given.
inline Graph from_edges(vertex_id n, const std::vector<std::pair<vertex_id, vertex_id>>& edges,
                        const std::vector<weight>& edge_weights = {}, std::vector<weight> vwgt = {}) {
    std::vector<std::vector<vertex_id>> lists(n);
    std::vector<std::vector<weight>> weights(n);
    for (std::size_t i = 0; i < edges.size(); ++i) {
        const auto [u, v] = edges[i];
        const weight w = edge_weights.empty() ? 1 : edge_weights[i];
        lists[u].push_back(v);
        weights[u].push_back(w);
        lists[v].push_back(u);
        weights[v].push_back(w);
    }
    return from_lists(lists, edge_weights.empty() ? std::vector<std::vector<weight>>{} : weights, std::move(vwgt));
}

inline Graph path(vertex_id n, const std::vector<weight>& edge_weights = {}, std::vector<weight> vwgt = {}) {
    std::vector<std::pair<vertex_id, vertex_id>> edges;
    for (vertex_id i = 0; i + 1 < n; ++i) {
        edges.emplace_back(i, i + 1);
    }
    return from_edges(n, edges, edge_weights, std::move(vwgt));
}

inline Graph star(vertex_id leaves) {
    std::vector<std::pair<vertex_id, vertex_id>> edges;
    for (vertex_id i = 1; i <= leaves; ++i) {
        edges.emplace_back(0, i);
    }
    return from_edges(leaves + 1, edges);
}

inline Graph edgeless(vertex_id n) { return from_lists(std::vector<std::vector<vertex_id>>(n)); }

// The triangle 0-1-2 with every entry stored, lists in ascending order.
inline Graph triangle() { return from_lists({{1, 2}, {0, 2}, {0, 1}}); }

template <class T>
std::string show(const std::vector<T>& values) {
    std::string out = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        out += (i ? ", " : "") + std::to_string(values[i]);
    }
    return out + "]";
}

}  // namespace kerfa::test
