// The graphs a partition call builds for itself: vertices at positions in a locality order, each
// with its id beside it, in the narrowest integer types that hold every value exactly.
//
// Positions and ids. Every stage is defined by vertex ids: matching visits ids in ascending order,
// ties go to the lowest id, coarse ids follow the smallest member of each group. None of that
// needs the vertices to be stored in id order, and when the ids do not follow the geometry
// (shuffled meshes, point sets numbered at random) id order makes nearly every read of a
// neighbour's data a cache miss. So a level stores its vertices at positions chosen for locality
// (a breadth-first order of the input, inherited by every coarser level), its lists name
// positions, and `ids` gives the id of the vertex at each position; every tie is still broken by
// id, and each list stays in ascending order of its neighbours' ids, as the id-ordered level's
// list is. The level is the id-ordered one with its vertices renamed: to_graph gives it back.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "core/graph.hpp"
#include "core/widths.hpp"

namespace kerfa {

// One adjacency entry of a level: the neighbour's position and the entry's weight, side by side,
// since every stage reads both.
template <class W>
struct Adjacent {
    typename W::id to;
    typename W::wgt w;
};

// One level: vertices at positions, lists naming positions in ascending order of their ids,
// explicit weights.
template <class W>
struct LevelGraph {
    using id = typename W::id;
    using wgt = typename W::wgt;
    std::uint64_t n = 0;
    std::vector<id> xadj;            // n + 1 offsets
    std::vector<Adjacent<W>> adj;    // the entries
    std::vector<wgt> vwgt;           // one per vertex
    std::vector<id> ids;             // the id of the vertex at each position
};

// The bytes a level takes: its entries are written into room for as many as the finer level had, of
// which only the pages written take memory, so they count by their number.
template <class W>
[[nodiscard]] std::uint64_t bytes_of(const LevelGraph<W>& level) noexcept {
    return bytes_of(level.xadj) + level.adj.size() * sizeof(Adjacent<W>) + bytes_of(level.vwgt) + bytes_of(level.ids);
}

// Read access to a graph by position, as every stage uses it. Offsets, entries and weights come
// out as 64-bit values whatever the storage.
template <class W>
struct LevelView {
    using widths = W;
    static constexpr bool ids_are_positions = false;
    static constexpr bool checked = false;
    const LevelGraph<W>& graph;

    [[nodiscard]] std::uint64_t n() const { return graph.n; }
    [[nodiscard]] std::uint64_t begin(std::uint64_t p) const { return graph.xadj[p]; }
    [[nodiscard]] std::uint64_t end(std::uint64_t p) const { return graph.xadj[p + 1]; }
    [[nodiscard]] std::uint64_t neighbour(std::uint64_t j) const { return graph.adj[j].to; }
    [[nodiscard]] weight edge_weight(std::uint64_t j) const { return graph.adj[j].w; }
    [[nodiscard]] weight vertex_weight(std::uint64_t p) const { return graph.vwgt[p]; }
    [[nodiscard]] std::uint64_t id(std::uint64_t p) const { return graph.ids[p]; }
    [[nodiscard]] std::uint64_t entries() const { return graph.adj.size(); }
    [[nodiscard]] bool has_edge_weights() const { return true; }
    [[nodiscard]] bool has_vertex_weights() const { return true; }
    void prefetch_list(std::uint64_t p) const { prefetch(&graph.xadj[p]); }
    void prefetch_entries(std::uint64_t p) const { prefetch(graph.adj.data() + graph.xadj[p]); }
    // The first few neighbours of p, for reads ahead of their data.
    template <class Read>
    void for_first_neighbours(std::uint64_t p, Read&& read) const {
        const std::uint64_t start = graph.xadj[p];
        const std::uint64_t end = std::min<std::uint64_t>(graph.xadj[p + 1], start + distance::entries);
        for (std::uint64_t j = start; j < end; ++j) {
            read(graph.adj[j].to);
        }
    }
};

// The level in id order, with 64-bit fields: vertex i of the result is the vertex of id i.
template <class W>
[[nodiscard]] Graph to_graph(const LevelGraph<W>& level);

// The sum of the weights of the entries whose two ends have different parts (wrapping), read
// through a view: a LevelView, or an InputView of a graph that require_well_formed accepted, with
// a part id for every vertex. Twice the edge cut of `part`, before the halving toward zero that
// edge_cut does. Contraction keeps it: every entry between two groups adds to exactly one coarse
// entry, and entries inside a group never count. The parts of the neighbours a few vertices on
// are read ahead: where ids do not follow the geometry, each would be a cache miss.
template <class View>
[[nodiscard]] weight cut_sum(const View& view, std::span<const part_id> part) {
    const std::uint64_t n = view.n();
    weight total = 0;
    for (std::uint64_t p = 0; p < n; ++p) {
        read_ahead(p, distance::next, n, [&](std::uint64_t q) {
            view.for_first_neighbours(q, [&](std::uint64_t v) { prefetch(&part[v]); });
        });
        const part_id own = part[p];
        for (std::uint64_t j = view.begin(p); j < view.end(p); ++j) {
            if (part[view.neighbour(j)] != own) {
                total = wrap_add(total, view.edge_weight(j));
            }
        }
    }
    return total;
}

// The part of every position of the next finer graph, into `fine_part` (its storage reused): that of
// its coarse position in `fine_to_coarse`. Every pipeline carries its parts back this way. The
// coarse parts are read ahead: where the coarse positions do not follow the fine ones, each read
// would be a cache miss.
template <class Id>
void project(std::span<const Id> fine_to_coarse, std::span<const part_id> coarse_part, std::vector<part_id>& fine_part) {
    const std::uint64_t n = fine_to_coarse.size();
    refill<part_id>(fine_part, n, 0);
    for (std::uint64_t p = 0; p < n; ++p) {
        read_ahead(p, distance::far, n, [&](std::uint64_t i) { prefetch(&coarse_part[fine_to_coarse[i]]); });
        fine_part[p] = coarse_part[fine_to_coarse[p]];
    }
}

// Whether every position holds the vertex of the same id: so it is on every level of a graph
// whose first coarse level is placed in place.
template <class Id>
[[nodiscard]] bool ids_are_positions(const std::vector<Id>& ids) noexcept {
    for (std::size_t p = 0; p < ids.size(); ++p) {
        if (ids[p] != p) {
            return false;
        }
    }
    return true;
}

// Positions in ascending order of their ids (the inverse of `ids`).
template <class Id>
void positions_by_id(const std::vector<Id>& ids, std::vector<Id>& by_id);

}  // namespace kerfa
