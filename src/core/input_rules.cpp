// What each stage must prove of a caller's graph: the whole-graph rules and their messages.
#include "core/input_rules.hpp"

#include <string>

namespace kerfa {

namespace {

// Every non-empty list of u < n as the plain loops walk it (xadj must hold n + 1 offsets, which
// the caller checks first). `bad_range(u, start, end)` is called on a list that leaves adjncy,
// `short_weights(u, start, end)` on one that leaves a given adjwgt, and `entry(u, j, v)` on every
// entry of the others: the three say how the stage at hand fails.
template <class BadRange, class ShortWeights, class Entry>
void walk_lists(const Graph& graph, BadRange&& bad_range, ShortWeights&& short_weights, Entry&& entry) {
    const std::uint64_t entries = graph.adjncy.size();
    for (vertex_id u = 0; u < graph.n; ++u) {
        const vertex_id start = graph.xadj[u];
        const vertex_id end = graph.xadj[u + 1];
        if (start == end) {
            continue;  // an empty list, wherever it points: nothing is read
        }
        // An entry walk stops only at `end`; from a larger start it runs off adjncy.
        if (start > end || end > entries) {
            bad_range(u, start, end);
        }
        if (!graph.adjwgt.empty() && end > graph.adjwgt.size()) {
            short_weights(u, start, end);
        }
        for (vertex_id j = start; j < end; ++j) {
            entry(u, j, graph.adjncy[j]);
        }
    }
}

// vwgt, when given, holds a weight for every vertex.
void require_vertex_weights(const Graph& graph) {
    if (!graph.vwgt.empty() && graph.vwgt.size() < graph.n) {
        fail_index("vwgt", graph.vwgt.size(), graph.vwgt.size());
    }
}

[[noreturn]] void fail_part(part_id p, std::uint64_t v, std::uint64_t nparts) {
    fail("part id " + std::to_string(p) + " of vertex " + std::to_string(v) + " not below " + std::to_string(nparts));
}

}  // namespace

void fail_entry_range(const Graph& graph, vertex_id u, vertex_id start, vertex_id end) {
    fail("adjacency of vertex " + std::to_string(u) + " spans entries " + std::to_string(start) + ".." +
         std::to_string(end) + ", outside adjncy of length " + std::to_string(graph.adjncy.size()));
}

std::pair<vertex_id, vertex_id> weight_range(const Graph& graph, vertex_id u) {
    const vertex_id start = at(graph.xadj, u, "xadj");
    const vertex_id end = at(graph.xadj, u + 1, "xadj");
    if (!graph.adjwgt.empty() && start != end && (start > end || end > graph.adjwgt.size())) {
        fail("adjwgt range " + std::to_string(start) + ".." + std::to_string(end) +
             " out of range for adjwgt of length " + std::to_string(graph.adjwgt.size()));
    }
    return {start, end};
}

void require_well_formed(const Graph& graph) {
    const vertex_id n = graph.n;
    (void)at(graph.xadj, n, "xadj");
    require_vertex_weights(graph);
    walk_lists(
        graph, [&](vertex_id u, vertex_id start, vertex_id end) { fail_entry_range(graph, u, start, end); },
        [&](vertex_id, vertex_id, vertex_id end) { fail_index("adjwgt", end - 1, graph.adjwgt.size()); },
        [&](vertex_id u, vertex_id j, vertex_id v) {
            if (v >= n) {
                fail("entry " + std::to_string(j) + " of vertex " + std::to_string(u) + " names vertex " +
                     std::to_string(v) + ", not below n = " + std::to_string(n));
            }
        });
}

std::uint64_t require_refinable(const Graph& graph, std::span<const part_id> part, std::uint64_t nparts) {
    const vertex_id n = graph.n;
    require_vertex_weights(graph);
    for (vertex_id v = 0; v < n; ++v) {
        if (part[v] >= nparts) {
            fail_part(part[v], v, nparts);
        }
    }
    (void)at(graph.xadj, n, "xadj");
    const std::uint64_t entries = graph.adjncy.size();
    vertex_id highest = n - 1;
    walk_lists(
        graph, [&](vertex_id, vertex_id start, vertex_id) { fail_index("adjncy", std::max(start, entries), entries); },
        [&](vertex_id, vertex_id, vertex_id) { fail_index("adjwgt", graph.adjwgt.size(), graph.adjwgt.size()); },
        [&](vertex_id, vertex_id, vertex_id x) {
            if (x >= n) {
                // The plain loop adds to connection[part[x]], part[v] being below nparts.
                const part_id px = at(part, x, "part");
                if (px >= nparts) {
                    fail_part(px, x, nparts);
                }
                highest = std::max(highest, x);
            }
        });
    return highest;
}

}  // namespace kerfa
