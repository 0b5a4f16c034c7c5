// Recursive bisection: the initial partition of the coarsest graph, and subgraph extraction.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "core/graph.hpp"

namespace kerfa {

// The subgraph induced by `vertices` (distinct ids); vertex i of the result is vertices[i].
[[nodiscard]] Graph extract_subgraph(const Graph& graph, std::span<const vertex_id> vertices);

// A piece of a recursive bisection, as one bisection splits it: its graph, the vertex of the graph
// the recursion started from that each of its vertices is (empty: that graph itself), and its
// parts, first_part .. first_part + nparts - 1, side 0 to take the first nparts / 2 of them.
struct Piece {
    const Graph& graph;
    std::span<const vertex_id> original;
    std::uint64_t first_part = 0;
    std::uint64_t nparts = 0;
};

// One bisection of a piece: side 0 or 1 for every vertex of its graph.
using Bisect = std::function<std::vector<part_id>(const Piece& piece)>;

// A part id in 0 .. nparts-1 for every vertex (all 0 when nparts < 2): the graph split in two, the
// first nparts / 2 parts made of side 0's subgraph and the rest of side 1's, recursively. The exact
// pipeline's bisections are grow_bisection's; `bisect`, when given, makes every bisection instead.
[[nodiscard]] std::vector<part_id> recursive_bisection(const Graph& graph, std::uint64_t nparts,
                                                       const Bisect& bisect = {});

}  // namespace kerfa
