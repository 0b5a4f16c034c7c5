// What each stage must prove of a caller's graph before it reads it, in one place.
//
// A graph record reaches the pipeline with only its lengths checked (graph.hpp): its offsets may
// decrease or point past adjncy, its entries may name vertices at or past n, and adjwgt and vwgt
// may be shorter than a stage reads. The plain loops walk the list of u from xadj[u] until they
// meet xadj[u + 1], reading every entry on the way, so on such a graph they fail at the first read
// outside an array, and only there: equal offsets are an empty list wherever they point, and a
// list that is never walked is never checked. Each stage reads a different part of the record,
// so each has its own rule below, and each rule fails on exactly the graphs on which that stage's
// plain loops fail (with an InternalError naming what failed), and on no other:
//
//  - entry_range: one list, as any walk of it reads it (adjncy; adjwgt is read by edge_weight).
//  - weight_range: one list's weights, as weighted_degree sums them (adjwgt only).
//  - InputView<true>: every read of a stage that walks the record itself (the id-ordered stages,
//    region growing's transpose), each through the checked accessors.
//  - require_well_formed: everything the first coarsening step reads, which is every offset,
//    every entry and every weight; a graph it accepts cannot fail anywhere in the pipeline, so
//    the fast path reads it through InputView<false>, unchecked.
//  - require_refinable: everything refinement of a caller's part vector reads: what
//    require_well_formed asks, except that an entry may name a vertex past n as long as `part`
//    gives it a part id below nparts (the plain loop adds to the connection of that part).
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <utility>

#include "core/checked.hpp"
#include "core/graph.hpp"
#include "core/widths.hpp"

namespace kerfa {

[[noreturn]] void fail_entry_range(const Graph& graph, vertex_id u, vertex_id start, vertex_id end);

// The entries of u as a checked range [start, end). A walk that stops only when it meets `end`
// runs off the end of adjncy when the offsets decrease or point past it, so both cases fail here,
// before the walk, exactly as that walk would fail; equal offsets are an empty list wherever
// they point.
[[nodiscard]] inline std::pair<vertex_id, vertex_id> entry_range(const Graph& graph, vertex_id u) {
    const vertex_id start = at(graph.xadj, u, "xadj");
    const vertex_id end = at(graph.xadj, u + 1, "xadj");
    if (start != end && (start > end || end > graph.adjncy.size())) [[unlikely]] {
        fail_entry_range(graph, u, start, end);
    }
    return {start, end};
}

// The offsets of u as weighted_degree reads them. Without edge weights it only counts the
// entries (end - start, wrapping as the plain count does) and reads nothing else; with them it
// sums adjwgt over a non-empty range, which must then lie inside adjwgt (adjncy is not read).
[[nodiscard]] std::pair<vertex_id, vertex_id> weight_range(const Graph& graph, vertex_id u);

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

// Fails, as refinement's plain loops would, unless every read of refining `part` (at least n
// entries, n > 0) on `graph` is in range: the part ids of the vertices below n are below nparts,
// and the lists are as require_well_formed asks, except that an entry naming a vertex x at or past
// n needs part[x] to exist and be below nparts. The plain loops read every vertex's entries in the
// first step of the first pass, and every later read repeats one of those, so nothing is written
// before this check. Returns the highest vertex id that occurs.
[[nodiscard]] std::uint64_t require_refinable(const Graph& graph, std::span<const part_id> part, std::uint64_t nparts);

}  // namespace kerfa
