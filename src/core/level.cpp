// A call's own graphs: levels in id order, their cut sum, positions by id.
#include "core/level.hpp"

#include <string>

namespace kerfa {

// Inverts a permutation: `ids` must hold each of 0 .. size-1 once, as its values index `by_id`
// unchecked. {2, 0, 1} gives {1, 2, 0}.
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
    // Visiting vertices by id lets plain appends put each weight and list at its id's place.
    for (vertex_id i = 0; i < level.n; ++i) {
        const id p = by_id[i];
        graph.vwgt.push_back(level.vwgt[p]);
        for (std::uint64_t j = level.xadj[p]; j < level.xadj[p + 1]; ++j) {
            // Entries name positions, so each is translated to an id; their order, ascending by
            // id, carries over.
            graph.adjncy.push_back(level.ids[level.adj[j].to]);
            graph.adjwgt.push_back(level.adj[j].w);
        }
        // End of list i and start of the next; an empty list repeats the offset before it.
        graph.xadj[i + 1] = graph.adjncy.size();
    }
    return graph;
}

// The header only declares these templates, so a new width needs its instantiation here to link.
// Narrow and NarrowIds share the 32-bit one.
template void positions_by_id(const std::vector<std::uint32_t>&, std::vector<std::uint32_t>&);
template void positions_by_id(const std::vector<std::uint64_t>&, std::vector<std::uint64_t>&);
template Graph to_graph(const LevelGraph<Narrow>&);
template Graph to_graph(const LevelGraph<NarrowIds>&);
template Graph to_graph(const LevelGraph<Wide>&);

}  // namespace kerfa
