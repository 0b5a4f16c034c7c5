// Recursive bisection: subgraph extraction and the split of the part ids.
#include "initial/recursive_bisection.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>
#include <string>
#include <utility>

#include "core/input_rules.hpp"
#include "initial/region_growing.hpp"

namespace kerfa {

namespace {

constexpr vertex_id not_listed = std::numeric_limits<vertex_id>::max();

// The subgraph induced by `vertices`. `position` maps a vertex of `graph` to its place in the
// list; it is indexed by vertex id, holds `not_listed` everywhere on entry, and is restored on
// return, so one array serves every extraction of a recursive bisection and each call touches
// only the listed vertices and their entries. Probing it answers exactly as a map from listed id
// to position would; ids at or past its end cannot be listed and are dropped like any other.
Graph extract_with(const Graph& graph, std::span<const vertex_id> vertices, std::vector<vertex_id>& position) {
    Graph sub;
    const vertex_id m = vertices.size();
    sub.n = m;
    sub.xadj = filled<vertex_id>(m + 1, 0);
    if (m == 0) {
        return sub;
    }
    for (vertex_id i = 0; i < m; ++i) {
        vertex_id& slot = at(position, vertices[i], "listed vertices");
        require(slot == not_listed, "extract_subgraph: a vertex is listed twice");
        slot = i;
    }
    sub.vwgt = filled<weight>(m, 0);
    // Room for every entry of the listed vertices: the two sides of a split together need no
    // more than their parent.
    vertex_id reserve = 0;
    for (vertex_id k = 0; k < m; ++k) {
        const auto [start, end] = entry_range(graph, vertices[k]);
        reserve += end - start;
    }
    sub.adjncy.reserve(reserve);
    sub.adjwgt.reserve(reserve);
    for (vertex_id k = 0; k < m; ++k) {
        const vertex_id u = vertices[k];
        sub.vwgt[k] = vertex_weight(graph, u);
        for (vertex_id e = graph.xadj[u]; e < graph.xadj[u + 1]; ++e) {
            const vertex_id v = graph.adjncy[e];
            if (v < position.size() && position[v] != not_listed) {
                sub.adjncy.push_back(position[v]);
                sub.adjwgt.push_back(edge_weight(graph, e));
            }
        }
        sub.xadj[k + 1] = sub.adjncy.size();
    }
    for (const vertex_id u : vertices) {
        position[u] = not_listed;
    }
    return sub;
}

// A position map for the vertices of `graph`: one slot per vertex that has both of its offsets
// (a listed vertex without them fails in the walk anyway), so it is never larger than xadj.
std::vector<vertex_id> position_map(const Graph& graph) {
    const vertex_id offsets = graph.xadj.empty() ? 0 : graph.xadj.size() - 1;
    return filled<vertex_id>(std::min(graph.n, offsets), not_listed);
}

// The vertices of the starting graph that the listed vertices of a piece are.
std::vector<vertex_id> originals(std::span<const vertex_id> original, const std::vector<vertex_id>& listed) {
    if (original.empty()) {
        return listed;
    }
    std::vector<vertex_id> out = filled<vertex_id>(listed.size(), 0);
    for (std::size_t i = 0; i < listed.size(); ++i) {
        out[i] = original[listed[i]];
    }
    return out;
}

std::vector<part_id> bisect_recursively(const Piece& piece, std::vector<vertex_id>& position, const Bisect& bisect) {
    const Graph& graph = piece.graph;
    const std::uint64_t nparts = piece.nparts;
    const vertex_id n = graph.n;
    if (nparts < 2 || n == 0) {
        return filled<part_id>(n, 0);
    }
    std::vector<part_id> bisection = bisect ? bisect(piece) : grow_bisection(graph);
    if (nparts == 2) {
        return bisection;
    }
    std::vector<vertex_id> left_vertices;
    std::vector<vertex_id> right_vertices;
    for (vertex_id u = 0; u < n; ++u) {
        (bisection[u] == 0 ? left_vertices : right_vertices).push_back(u);
    }
    bisection = {};
    Graph left_graph = extract_with(graph, left_vertices, position);
    const Graph right_graph = extract_with(graph, right_vertices, position);
    const std::uint64_t left_nparts = nparts / 2;
    // Only a bisection of the caller's needs to know where a piece's vertices came from.
    std::vector<vertex_id> left_original = bisect ? originals(piece.original, left_vertices) : std::vector<vertex_id>{};
    const std::vector<part_id> left_part =
        bisect_recursively({left_graph, left_original, piece.first_part, left_nparts}, position, bisect);
    left_graph = Graph{};  // no longer needed while the right side recurses
    left_original = {};
    const std::vector<vertex_id> right_original =
        bisect ? originals(piece.original, right_vertices) : std::vector<vertex_id>{};
    const std::vector<part_id> right_part = bisect_recursively(
        {right_graph, right_original, piece.first_part + left_nparts, nparts - left_nparts}, position, bisect);

    std::vector<part_id> part = filled<part_id>(n, 0);
    for (std::size_t i = 0; i < left_vertices.size(); ++i) {
        part[left_vertices[i]] = left_part[i];
    }
    for (std::size_t i = 0; i < right_vertices.size(); ++i) {
        part[right_vertices[i]] = left_nparts + right_part[i];
    }
    return part;
}

}  // namespace

// A call on its own pays one O(n) fill for its position map, a plain memory pass and no read of
// the graph; recursive_bisection, which extracts many times, shares one map instead.
Graph extract_subgraph(const Graph& graph, std::span<const vertex_id> vertices) {
    if (vertices.empty()) {
        Graph sub;
        sub.xadj = {0};
        return sub;
    }
    std::vector<vertex_id> position = position_map(graph);
    return extract_with(graph, vertices, position);
}

// Both sides of every split are extracted through one position map made here, so the recursion
// allocates it once instead of once per extraction.
std::vector<part_id> recursive_bisection(const Graph& graph, std::uint64_t nparts, const Bisect& bisect) {
    std::vector<vertex_id> position;
    if (nparts > 2 && graph.n > 0) {  // only then is anything extracted
        position = position_map(graph);
    }
    return bisect_recursively({graph, {}, 0, nparts}, position, bisect);
}

}  // namespace kerfa
