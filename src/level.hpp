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
//
// Widths. Sums are taken in 64 bits with wrap-around, as the design fixes them. Stored values are
// narrower where that is provably exact: positions, offsets and ids in 32 bits when the input's
// vertex and entry counts fit; weights in 32 bits when the sum of the absolute values of the
// input's edge weights and that of its vertex weights both fit in int32. Every weight the library
// stores is the sum of a set of input entries' weights (coarse entries, connections, internal
// weights), or of input vertices' weights (coarse vertices, parts), so its absolute value is at
// most that sum: no 64-bit sum wraps, and the narrow value equals it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "graph.hpp"

namespace kerfa {

template <class Id, class Wgt>
struct Widths {
    using id = Id;
    using wgt = Wgt;
};
using Narrow = Widths<std::uint32_t, std::int32_t>;
using NarrowIds = Widths<std::uint32_t, std::int64_t>;
using Wide = Widths<std::uint64_t, std::int64_t>;

enum class WidthChoice : std::uint8_t { narrow, narrow_ids, wide };

// The narrowest widths that hold every value of a partition call on `graph` exactly (see above);
// `force_wide` is the tests' way to run the wide instantiation on small graphs.
[[nodiscard]] WidthChoice widths_for(const Graph& graph, bool force_wide = false);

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

// The caller's graph, whose positions are its ids. `checked` reads through the bounds-checked
// accessors, failing exactly where the plain loops do; unchecked reads are for a graph that
// require_well_formed has accepted.
template <bool Checked>
struct InputView {
    using widths = Wide;
    static constexpr bool ids_are_positions = true;
    static constexpr bool checked = Checked;
    const Graph& graph;

    [[nodiscard]] std::uint64_t n() const { return graph.n; }
    [[nodiscard]] std::uint64_t begin(std::uint64_t p) const {
        if constexpr (checked) {
            return entry_range(graph, p).first;
        } else {
            return graph.xadj[p];
        }
    }
    [[nodiscard]] std::uint64_t end(std::uint64_t p) const {
        if constexpr (checked) {
            return entry_range(graph, p).second;
        } else {
            return graph.xadj[p + 1];
        }
    }
    [[nodiscard]] std::uint64_t neighbour(std::uint64_t j) const {
        const vertex_id v = graph.adjncy[j];  // j lies in a checked range
        if constexpr (checked) {
            if (v >= graph.n) [[unlikely]] {
                fail_index("fine vertices", v, graph.n);
            }
        }
        return v;
    }
    [[nodiscard]] weight edge_weight(std::uint64_t j) const {
        if constexpr (checked) {
            return kerfa::edge_weight(graph, j);
        } else {
            return graph.adjwgt.empty() ? weight{1} : graph.adjwgt[j];
        }
    }
    [[nodiscard]] weight vertex_weight(std::uint64_t p) const {
        if constexpr (checked) {
            return kerfa::vertex_weight(graph, p);
        } else {
            return graph.vwgt.empty() ? weight{1} : graph.vwgt[p];
        }
    }
    [[nodiscard]] std::uint64_t id(std::uint64_t p) const { return p; }
    [[nodiscard]] std::uint64_t entries() const { return graph.adjncy.size(); }
    [[nodiscard]] bool has_edge_weights() const { return !graph.adjwgt.empty(); }
    [[nodiscard]] bool has_vertex_weights() const { return !graph.vwgt.empty(); }
    // Reads ahead never fail: they look only at offsets and entries the record holds.
    void prefetch_list(std::uint64_t p) const {
        if (p < graph.xadj.size()) {
            prefetch(&graph.xadj[p]);
        }
    }
    void prefetch_entries(std::uint64_t p) const {
        if (p + 1 < graph.xadj.size() && graph.xadj[p] < graph.adjncy.size()) {
            prefetch(&graph.adjncy[graph.xadj[p]]);
            if (graph.xadj[p] < graph.adjwgt.size()) {
                prefetch(&graph.adjwgt[graph.xadj[p]]);
            }
        }
    }
    template <class Read>
    void for_first_neighbours(std::uint64_t p, Read&& read) const {
        if (p + 1 >= graph.xadj.size()) {
            return;
        }
        const std::uint64_t start = graph.xadj[p];
        const std::uint64_t end = std::min<std::uint64_t>(graph.xadj[p + 1], start + distance::entries);
        for (std::uint64_t j = start; j < end && end <= graph.adjncy.size(); ++j) {
            if (graph.adjncy[j] < graph.n) {
                read(graph.adjncy[j]);
            }
        }
    }
};

// Fails, as the plain loops of the first coarsening step would, unless every offset, entry and
// weight that a stage reads is in range: xadj holds n + 1 offsets, every non-empty list lies
// inside adjncy (and adjwgt) and names vertices below n, and vwgt is empty or holds n weights.
// Such a graph cannot fail anywhere in the pipeline.
void require_well_formed(const Graph& graph);

// The level in id order, with 64-bit fields: vertex i of the result is the vertex of id i.
template <class W>
[[nodiscard]] Graph to_graph(const LevelGraph<W>& level);

// The sum of the weights of the entries whose two ends have different parts (wrapping): twice the
// edge cut of `part`, before the halving. Contraction keeps it: every entry between two groups adds
// to exactly one coarse entry, and entries inside a group never count.
template <class W>
[[nodiscard]] weight cut_sum(const LevelGraph<W>& level, std::span<const part_id> part);

// Positions in ascending order of their ids (the inverse of `ids`).
template <class Id>
void positions_by_id(const std::vector<Id>& ids, std::vector<Id>& by_id);

}  // namespace kerfa
