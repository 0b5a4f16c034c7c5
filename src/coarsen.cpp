// Coarsening: heavy-edge matching, contraction into a coarser graph, and the level hierarchy.
#include "coarsen.hpp"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <string>
#include <utility>

namespace kerfa {

namespace {

constexpr vertex_id no_vertex = std::numeric_limits<vertex_id>::max();

// Coarse lists are mostly a handful of ids: insertion sort below a small size, else std::sort.
// The ids of one list are distinct, so any correct sort gives the same order.
void sort_ids(std::vector<vertex_id>& ids) {
    if (ids.size() > 24) {
        std::sort(ids.begin(), ids.end());
        return;
    }
    for (std::size_t i = 1; i < ids.size(); ++i) {
        const vertex_id id = ids[i];
        std::size_t k = i;
        for (; k > 0 && ids[k - 1] > id; --k) {
            ids[k] = ids[k - 1];
        }
        ids[k] = id;
    }
}

// Arrays a coarsening step uses only while it runs. One set serves every step of a `coarsen`
// call: the levels that stay alive grow the heap, so scratch freed and allocated anew per step
// would have to come from fresh pages each time.
struct StepScratch {
    std::vector<unsigned char> matched;
    std::vector<vertex_id> group_start;
    std::vector<vertex_id> members;
    std::vector<vertex_id> owner;
    std::vector<vertex_id> touched;
    std::vector<weight> neighbour_sum;
    std::vector<vertex_id> adjncy;
    std::vector<weight> adjwgt;
};

// `array` = `count` copies of `value`, reusing its storage; sizes are checked like `filled`.
template <class T>
void refill(std::vector<T>& array, std::uint64_t count, T value) {
    if (count > std::numeric_limits<std::size_t>::max() / sizeof(T)) [[unlikely]] {
        fail("array of " + std::to_string(count) + " elements is too large");
    }
    array.assign(static_cast<std::size_t>(count), value);
}

// Greedy heavy-edge matching in ascending vertex order: one pass over the vertices and their
// entries, one flag per vertex. Every vertex below u is already matched when u is visited, so the
// partner of u is always above it and coarse ids come out in the order of each group's smallest
// vertex without any renumbering.
Matching match_with(const Graph& graph, StepScratch& scratch) {
    const vertex_id n = graph.n;
    Matching matching;
    matching.fine_to_coarse = filled<vertex_id>(n, 0);
    std::vector<unsigned char>& matched = scratch.matched;
    refill<unsigned char>(matched, n, 0);
    for (vertex_id u = 0; u < n; ++u) {
        if (matched[u] != 0) {
            continue;
        }
        const auto [start, end] = entry_range(graph, u);
        vertex_id candidate = no_vertex;
        weight best_weight = -1;
        for (vertex_id j = start; j < end; ++j) {
            const vertex_id v = graph.adjncy[j];
            if (v == u || at(matched, v, "matched") != 0) {
                continue;
            }
            // Strictly heavier only: the first of equal entries wins, negative entries never do.
            const weight w = edge_weight(graph, j);
            if (w > best_weight) {
                best_weight = w;
                candidate = v;
            }
        }
        matching.fine_to_coarse[u] = matching.coarse_n;
        matched[u] = 1;
        if (candidate != no_vertex) {
            matching.fine_to_coarse[candidate] = matching.coarse_n;
            matched[candidate] = 1;
        }
        ++matching.coarse_n;
    }
    return matching;
}

// Contraction without hash maps. The fine vertices are bucketed by coarse id (a counting sort,
// ascending fine id within a group), so each coarse vertex's entries are gathered in one go into a
// dense `neighbour_sum` array indexed by coarse id; `owner` marks which coarse vertex a slot
// currently belongs to, and `touched` lists the slots in use so that only they are read back and
// sorted. A key's sum is the same wrapped total whatever order its entries are added in, and each
// list is sorted by neighbour id before it is written, so the result equals the per-vertex maps'.
// Cost: linear in n + coarse_n + entries, plus one sort per coarse list.
Graph contract_with(const Graph& graph, std::span<const vertex_id> fine_to_coarse, vertex_id coarse_n,
                    StepScratch& scratch) {
    const vertex_id n = graph.n;
    Graph coarse;
    coarse.n = coarse_n;

    // Vertex weights; this also proves every fine_to_coarse[u], u < n, below coarse_n.
    coarse.vwgt = filled<weight>(coarse_n, 0);
    std::vector<vertex_id>& group_start = scratch.group_start;
    refill<vertex_id>(group_start, coarse_n + 1, 0);
    for (vertex_id u = 0; u < n; ++u) {
        const vertex_id cu = at(fine_to_coarse, u, "fine_to_coarse");
        weight& slot = at(coarse.vwgt, cu, "coarse vwgt");
        slot = wrap_add(slot, vertex_weight(graph, u));
        ++group_start[cu + 1];
    }
    for (vertex_id c = 0; c < coarse_n; ++c) {
        group_start[c + 1] += group_start[c];
    }
    // Members of each group, ascending: a counting sort that advances group_start[c] to the
    // start of group c + 1, then shifts the starts back into place.
    std::vector<vertex_id>& members = scratch.members;
    refill<vertex_id>(members, n, 0);
    for (vertex_id u = 0; u < n; ++u) {
        members[group_start[fine_to_coarse[u]]++] = u;
    }
    for (vertex_id c = coarse_n; c > 0; --c) {
        group_start[c] = group_start[c - 1];
    }
    group_start[0] = 0;

    std::vector<weight>& neighbour_sum = scratch.neighbour_sum;
    std::vector<vertex_id>& owner = scratch.owner;
    std::vector<vertex_id>& touched = scratch.touched;
    refill<weight>(neighbour_sum, coarse_n, 0);
    refill<vertex_id>(owner, coarse_n, no_vertex);
    touched.clear();
    // The lists are gathered in scratch and copied out at their exact size: every level stays
    // alive until the driver is done.
    std::vector<vertex_id>& adjncy = scratch.adjncy;
    std::vector<weight>& adjwgt = scratch.adjwgt;
    adjncy.clear();
    adjwgt.clear();
    coarse.xadj = filled<vertex_id>(coarse_n + 1, 0);
    for (vertex_id t = 0; t < coarse_n; ++t) {
        for (vertex_id k = group_start[t]; k < group_start[t + 1]; ++k) {
            const vertex_id u = members[k];
            const auto [start, end] = entry_range(graph, u);
            for (vertex_id j = start; j < end; ++j) {
                const vertex_id v = graph.adjncy[j];
                if (v >= n) [[unlikely]] {
                    fail_index("fine vertices", v, n);
                }
                const vertex_id cv = fine_to_coarse[v];  // v < n, and the map has n entries (checked above)
                if (cv == t) {
                    continue;  // inside the group, or a self-loop
                }
                // cv < coarse_n: every fine vertex's coarse id was checked above.
                if (owner[cv] != t) {
                    owner[cv] = t;
                    neighbour_sum[cv] = 0;
                    touched.push_back(cv);
                }
                neighbour_sum[cv] = wrap_add(neighbour_sum[cv], edge_weight(graph, j));
            }
        }
        sort_ids(touched);
        for (const vertex_id cv : touched) {
            adjncy.push_back(cv);
            adjwgt.push_back(neighbour_sum[cv]);
        }
        touched.clear();
        coarse.xadj[t + 1] = adjncy.size();
    }
    coarse.adjncy.assign(adjncy.begin(), adjncy.end());
    coarse.adjwgt.assign(adjwgt.begin(), adjwgt.end());
    return coarse;
}

CoarseLevel coarsen_level_with(const Graph& graph, StepScratch& scratch) {
    Matching matching = match_with(graph, scratch);
    CoarseLevel level;
    level.coarse_graph = contract_with(graph, matching.fine_to_coarse, matching.coarse_n, scratch);
    level.fine_to_coarse = std::move(matching.fine_to_coarse);
    level.coarse_n = matching.coarse_n;
    return level;
}

}  // namespace

Matching match_vertices(const Graph& graph) {
    StepScratch scratch;
    return match_with(graph, scratch);
}

Graph contract(const Graph& graph, std::span<const vertex_id> fine_to_coarse, vertex_id coarse_n) {
    StepScratch scratch;
    return contract_with(graph, fine_to_coarse, coarse_n, scratch);
}

CoarseLevel coarsen_level(const Graph& graph) {
    StepScratch scratch;
    return coarsen_level_with(graph, scratch);
}

// No graph is ever modified, so the loop reads the input and then each new level's graph in
// place instead of keeping a copy of the current graph.
std::vector<CoarseLevel> coarsen(const Graph& graph, vertex_id threshold) {
    std::vector<CoarseLevel> levels;
    StepScratch scratch;
    const Graph* current = &graph;
    while (current->n > threshold) {
        CoarseLevel level = coarsen_level_with(*current, scratch);
        if (level.coarse_n >= current->n) {
            break;  // no pair formed: the graph no longer shrinks
        }
        levels.push_back(std::move(level));
        current = &levels.back().coarse_graph;  // re-taken after every push: the vector may move
    }
    return levels;
}

}  // namespace kerfa
