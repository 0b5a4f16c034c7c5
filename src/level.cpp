// Widths of a call's own graphs, the well-formedness check of the input, and levels in id order.
#include "level.hpp"

#include <string>

namespace kerfa {

namespace {

// Picks the storage widths a graph's sizes and weights allow, rejects an input whose arrays don't
// agree, and turns a level back into a plain graph. A level stores its vertices by position, with
// a separate list giving each position's id, so the conversion inverts that list first and then
// walks the ids in order. The cut, by contrast, is summed directly over positions.
constexpr std::uint64_t int32_limit = std::numeric_limits<std::int32_t>::max();

// Whether the absolute values of `weights` sum to at most int32's largest value.
bool fits_int32(const std::vector<weight>& weights) {
    std::uint64_t sum = 0;
    for (const weight w : weights) {
        // |w| as an unsigned value: exact for the smallest int64 too.
        const std::uint64_t magnitude = w < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(w) : static_cast<std::uint64_t>(w);
        // The sum never passes the limit, so the difference can't wrap below zero. After a weight
        // of 2147483647, a further 1 or -1 exceeds the remaining 0 and fails. Summing magnitudes
        // means that no subset of the weights, whatever their signs, can leave the int32 range.
        if (magnitude > int32_limit - sum) {
            return false;
        }
        sum += magnitude;
    }
    return true;
}

}  // namespace

WidthChoice widths_for(const Graph& graph, bool force_wide) {
    // Positions, offsets and ids below the 32-bit maximum, which stays free as a sentinel.
    constexpr std::uint64_t id_limit = std::numeric_limits<std::uint32_t>::max() - 1;
    if (force_wide || graph.n > id_limit || graph.adjncy.size() > id_limit) {
        return WidthChoice::wide;
    }
    // Without weights every entry and every vertex weighs 1.
    const bool edges_fit = graph.adjwgt.empty() ? graph.adjncy.size() <= int32_limit : fits_int32(graph.adjwgt);
    const bool vertices_fit = graph.vwgt.empty() ? graph.n <= int32_limit : fits_int32(graph.vwgt);
    // Weights that are too large widen only the weights: 2000000000 and 1000000000 each fit int32,
    // but their sum doesn't, so the ids alone stay narrow.
    return edges_fit && vertices_fit ? WidthChoice::narrow : WidthChoice::narrow_ids;
}

// The check on the last offset covers every offset the loop reads, which is why those reads are
// unchecked.
void require_well_formed(const Graph& graph) {
    const vertex_id n = graph.n;
    (void)at(graph.xadj, n, "xadj");
    if (!graph.vwgt.empty() && graph.vwgt.size() < n) {
        fail_index("vwgt", graph.vwgt.size(), graph.vwgt.size());
    }
    const std::uint64_t entries = graph.adjncy.size();
    for (vertex_id u = 0; u < n; ++u) {
        const vertex_id start = graph.xadj[u];
        const vertex_id end = graph.xadj[u + 1];
        if (start == end) {
            continue;  // an empty list, wherever it points
        }
        if (start > end || end > entries) {
            fail_entry_range(graph, u, start, end);
        }
        // Empty lists are already skipped and start is below end here, so end - 1 can't wrap.
        if (!graph.adjwgt.empty() && end > graph.adjwgt.size()) {
            fail_index("adjwgt", end - 1, graph.adjwgt.size());
        }
        for (vertex_id j = start; j < end; ++j) {
            if (graph.adjncy[j] >= n) {
                fail("entry " + std::to_string(j) + " of vertex " + std::to_string(u) + " names vertex " +
                     std::to_string(graph.adjncy[j]) + ", not below n = " + std::to_string(n));
            }
        }
    }
}

// Inverts ids, which must hold each of 0 .. size-1 once: {2, 0, 1} gives {1, 2, 0}.
template <class Id>
void positions_by_id(const std::vector<Id>& ids, std::vector<Id>& by_id) {
    refill<Id>(by_id, ids.size(), 0);
    for (std::size_t p = 0; p < ids.size(); ++p) {
        by_id[ids[p]] = static_cast<Id>(p);
    }
}

template <class W>
Graph to_graph(const LevelGraph<W>& level) {
    using id = typename W::id;
    std::vector<id> by_id;
    positions_by_id(level.ids, by_id);
    Graph graph;
    graph.n = level.n;
    graph.xadj = filled<vertex_id>(level.n + 1, 0);
    reserve_checked(graph.adjncy, level.adj.size());
    reserve_checked(graph.adjwgt, level.adj.size());
    reserve_checked(graph.vwgt, level.n);
    for (vertex_id i = 0; i < level.n; ++i) {
        const id p = by_id[i];
        graph.vwgt.push_back(level.vwgt[p]);
        for (std::uint64_t j = level.xadj[p]; j < level.xadj[p + 1]; ++j) {
            // Neighbours are stored as positions and must be mapped to ids; their order within a
            // list is kept.
            graph.adjncy.push_back(level.ids[level.adj[j].to]);
            graph.adjwgt.push_back(level.adj[j].w);
        }
        graph.xadj[i + 1] = graph.adjncy.size();
    }
    return graph;
}

// The part array is indexed by position, not by id. Each stored entry counts, so an edge of weight
// 3 listed from both ends adds 6.
template <class W>
weight cut_sum(const LevelGraph<W>& level, std::span<const part_id> part) {
    weight total = 0;
    for (std::uint64_t p = 0; p < level.n; ++p) {
        for (std::uint64_t j = level.xadj[p]; j < level.xadj[p + 1]; ++j) {
            if (part[p] != part[level.adj[j].to]) {
                total = wrap_add(total, level.adj[j].w);
            }
        }
    }
    return total;
}

// The template bodies live here, so a width used from another source file needs its instantiation
// in this list to link.
template weight cut_sum(const LevelGraph<Narrow>&, std::span<const part_id>);
template weight cut_sum(const LevelGraph<NarrowIds>&, std::span<const part_id>);
template weight cut_sum(const LevelGraph<Wide>&, std::span<const part_id>);
template void positions_by_id(const std::vector<std::uint32_t>&, std::vector<std::uint32_t>&);
template void positions_by_id(const std::vector<std::uint64_t>&, std::vector<std::uint64_t>&);
template Graph to_graph(const LevelGraph<Narrow>&);
template Graph to_graph(const LevelGraph<NarrowIds>&);
template Graph to_graph(const LevelGraph<Wide>&);

}  // namespace kerfa
