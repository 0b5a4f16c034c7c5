// The multilevel driver's answers that need no partitioning, and the exact coarsening threshold.
#include "multilevel.hpp"

#include <limits>

#include "core/tuning.hpp"

namespace kerfa {

// Answers requests that need no coarsening and computes where coarsening stops; early_answer hands
// over to each_vertex_alone when parts are no fewer than vertices.
vertex_id coarsening_threshold(std::uint64_t nparts) {
    // Comparing against half the maximum catches the overflow before 2 * nparts can wrap to a
    // small threshold.
    if (nparts > std::numeric_limits<vertex_id>::max() / 2) {
        return std::numeric_limits<vertex_id>::max();
    }
    return 2 * nparts > threshold_floor ? 2 * nparts : threshold_floor;
}

KwayResult each_vertex_alone(const Graph& graph) {
    KwayResult result;
    result.part = filled<part_id>(graph.n, 0);
    for (vertex_id u = 0; u < graph.n; ++u) {
        result.part[u] = u;
    }
    result.edge_cut = edge_cut(graph, result.part);
    return result;
}

std::optional<KwayResult> early_answer(const Graph& graph, std::uint64_t nparts, bool check_first) {
    if (graph.n == 0) {
        return KwayResult{};
    }
    if (nparts < 2) {
        return KwayResult{0, filled<part_id>(graph.n, 0)};
    }
    // The answers above read only n, while each_vertex_alone passes the whole graph to edge_cut.
    if (check_first) {
        require_well_formed(graph);
    }
    if (nparts >= graph.n) {
        return each_vertex_alone(graph);
    }
    return std::nullopt;
}

}  // namespace kerfa
