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

// Coarse lists are mostly a handful of entries: insertion sort by `key` below a small size, else
// std::sort. Entries of equal key are summed or do not occur, so any correct sort gives the same
// result.
template <class T, class Key>
void sort_by(std::vector<T>& items, Key key) {
    if (items.size() > 24) {
        std::sort(items.begin(), items.end(), [&](const T& a, const T& b) { return key(a) < key(b); });
        return;
    }
    for (std::size_t i = 1; i < items.size(); ++i) {
        const T item = items[i];
        std::size_t k = i;
        for (; k > 0 && key(items[k - 1]) > key(item); --k) {
            items[k] = items[k - 1];
        }
        items[k] = item;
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
    std::vector<std::pair<vertex_id, weight>> gathered;
};

// Coarse lists gathered from at most this many fine entries are sorted and summed in place.
constexpr std::size_t short_list = 32;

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
        // The flags of the neighbours a few vertices ahead, read before they are needed.
        if (u + 9 < graph.xadj.size()) {  // a record may hold fewer offsets than n + 1
            const vertex_id start = graph.xadj[u + 8];
            const vertex_id end = std::min(graph.xadj[u + 9], start + 16);
            for (vertex_id j = start; j < end && end <= graph.adjncy.size(); ++j) {
                if (graph.adjncy[j] < n) {
                    prefetch(&matched[graph.adjncy[j]]);
                }
            }
        }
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
// ascending fine id within a group), so each coarse vertex's entries are gathered in one go as
// (coarse neighbour, weight) pairs. A short list is sorted by neighbour and equal neighbours are
// summed; a long one is summed in a dense `neighbour_sum` array indexed by coarse id, with `owner`
// marking which coarse vertex a slot currently belongs to and `touched` listing the slots in use,
// so that only they are read back and sorted. A key's sum is the same wrapped total whatever order
// its entries are added in, and each list comes out sorted by neighbour id, so the result equals
// the per-vertex maps' either way. The short path reads nothing per entry but the neighbour's
// coarse id, which matters when neighbour ids do not follow the geometry and nearly every such
// read misses the cache.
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
    std::vector<std::pair<vertex_id, weight>>& gathered = scratch.gathered;
    neighbour_sum.clear();
    owner.clear();
    touched.clear();
    // Room for as many entries as the fine graph has, the most there can be: only the pages
    // actually written take memory.
    std::vector<vertex_id>& adjncy = coarse.adjncy;
    std::vector<weight>& adjwgt = coarse.adjwgt;
    reserve_checked(adjncy, graph.adjncy.size());
    reserve_checked(adjwgt, graph.adjncy.size());
    coarse.xadj = filled<vertex_id>(coarse_n + 1, 0);
    // Reads run ahead of the gathering in three stages: the offsets of the members of the group
    // `far` ahead, their entries `near` ahead, and the coarse ids those entries name `next` ahead.
    // Only valid positions are touched; the gathering itself checks everything as before.
    constexpr vertex_id far = 12;
    constexpr vertex_id near = 6;
    constexpr vertex_id next = 3;
    const auto ahead = [&](vertex_id t, int stage) {
        if (t >= coarse_n) {
            return;
        }
        for (vertex_id k = group_start[t]; k < group_start[t + 1]; ++k) {
            const vertex_id u = members[k];
            if (stage == 0) {
                if (u < graph.xadj.size()) {
                    prefetch(&graph.xadj[u]);
                }
                continue;
            }
            if (u + 1 >= graph.xadj.size()) {
                continue;  // the gathering itself fails on it
            }
            const vertex_id start = graph.xadj[u];
            const vertex_id end = std::min<vertex_id>(graph.xadj[u + 1], start + 16);
            if (start >= end || end > graph.adjncy.size()) {
                continue;
            }
            if (stage == 1) {
                prefetch(&graph.adjncy[start]);
                prefetch(&graph.adjncy[end - 1]);
                if (graph.adjwgt.size() >= end) {
                    prefetch(&graph.adjwgt[start]);
                }
                continue;
            }
            for (vertex_id j = start; j < end; ++j) {
                if (graph.adjncy[j] < n) {
                    prefetch(&fine_to_coarse[graph.adjncy[j]]);
                }
            }
        }
    };
    for (vertex_id t = 0; t < coarse_n; ++t) {
        ahead(t + far, 0);
        ahead(t + near, 1);
        ahead(t + next, 2);
        gathered.clear();
        for (vertex_id k = group_start[t]; k < group_start[t + 1]; ++k) {
            const vertex_id u = members[k];
            const auto [start, end] = entry_range(graph, u);
            for (vertex_id j = start; j < end; ++j) {
                const vertex_id v = graph.adjncy[j];
                if (v >= n) [[unlikely]] {
                    fail_index("fine vertices", v, n);
                }
                const vertex_id cv = fine_to_coarse[v];  // v < n, and the map has n entries (checked above)
                if (cv != t) {  // an entry inside the group, or a self-loop, vanishes
                    gathered.emplace_back(cv, edge_weight(graph, j));
                }
            }
        }
        if (gathered.size() <= short_list) {
            sort_by(gathered, [](const std::pair<vertex_id, weight>& entry) { return entry.first; });
            for (std::size_t i = 0; i < gathered.size();) {
                const vertex_id cv = gathered[i].first;
                weight sum = 0;
                for (; i < gathered.size() && gathered[i].first == cv; ++i) {
                    sum = wrap_add(sum, gathered[i].second);
                }
                adjncy.push_back(cv);
                adjwgt.push_back(sum);
            }
        } else {
            if (owner.empty()) {
                refill<weight>(neighbour_sum, coarse_n, 0);
                refill<vertex_id>(owner, coarse_n, no_vertex);
            }
            // cv < coarse_n: every fine vertex's coarse id was checked above.
            for (const auto& [cv, w] : gathered) {
                if (owner[cv] != t) {
                    owner[cv] = t;
                    neighbour_sum[cv] = 0;
                    touched.push_back(cv);
                }
                neighbour_sum[cv] = wrap_add(neighbour_sum[cv], w);
            }
            sort_by(touched, [](vertex_id id) { return id; });
            for (const vertex_id cv : touched) {
                adjncy.push_back(cv);
                adjwgt.push_back(neighbour_sum[cv]);
            }
            touched.clear();
        }
        coarse.xadj[t + 1] = adjncy.size();
    }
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
std::vector<CoarseLevel> coarsen_explicit(const Graph& graph, vertex_id threshold, vertex_id slow_share, bool& slowed) {
    std::vector<CoarseLevel> levels;
    StepScratch scratch;
    slowed = false;
    const Graph* current = &graph;
    while (current->n > threshold) {
        CoarseLevel level = coarsen_level_with(*current, scratch);
        if (level.coarse_n >= current->n) {
            break;  // no pair formed: the graph no longer shrinks
        }
        const vertex_id pairs = current->n - level.coarse_n;
        levels.push_back(std::move(level));
        current = &levels.back().coarse_graph;  // re-taken after every push: the vector may move
        if (slow_share != 0 && pairs < current->n / slow_share && current->n > threshold) {
            slowed = true;
            break;
        }
    }
    return levels;
}

std::vector<CoarseLevel> coarsen(const Graph& graph, vertex_id threshold) {
    bool slowed = false;
    return coarsen_explicit(graph, threshold, 0, slowed);
}

}  // namespace kerfa
