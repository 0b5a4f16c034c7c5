// The multilevel k-way driver: coarsen, bisect the coarsest graph, refine back level by level.
#include "kway.hpp"

#include <chrono>
#include <limits>
#include <utility>

#include "coarsen.hpp"
#include "hierarchy.hpp"
#include "partition.hpp"
#include "refine.hpp"

namespace kerfa {

namespace {

constexpr std::uint64_t refinement_passes = 10;
constexpr vertex_id threshold_floor = 20;

// max(20, 2 * nparts). Below n for every graph that fits in memory; saturated for a record
// whose n says otherwise, so that the doubling never wraps.
vertex_id coarsening_threshold(std::uint64_t nparts) {
    if (nparts > std::numeric_limits<vertex_id>::max() / 2) {
        return std::numeric_limits<vertex_id>::max();
    }
    return 2 * nparts > threshold_floor ? 2 * nparts : threshold_floor;
}

}  // namespace

KwayResult partition_kway(const Graph& graph, std::uint64_t nparts, KwayStats* stats) {
    const vertex_id n = graph.n;
    if (n == 0) {
        return {};
    }
    if (nparts < 2) {
        return {0, filled<part_id>(n, 0)};
    }
    if (nparts >= n) {
        // Each vertex alone in its own part: only the ids 0 .. n-1, however large nparts is.
        KwayResult result;
        result.part = filled<part_id>(n, 0);
        for (vertex_id u = 0; u < n; ++u) {
            result.part[u] = u;
        }
        result.edge_cut = edge_cut(graph, result.part);
        return result;
    }

    // The levels of coarsen(graph, threshold): explicit ones first, then (when coarsening slows
    // down) a tail holding the remaining levels in one graph edited in place, undone level by level.
    using clock = std::chrono::steady_clock;
    auto mark = clock::now();
    const auto lap = [&](double KwayStats::* field) {
        const auto now = clock::now();
        if (stats != nullptr) {
            stats->*field += std::chrono::duration<double>(now - mark).count();
        }
        mark = now;
    };
    Hierarchy hierarchy = build_hierarchy(graph, coarsening_threshold(nparts),
                                          stats != nullptr ? &stats->tail_coarsen_seconds : nullptr);
    if (stats != nullptr) {
        stats->explicit_levels = hierarchy.levels.size();
        stats->tail_levels = hierarchy.tail.steps.size();
    }
    lap(&KwayStats::coarsen_seconds);
    std::vector<CoarseLevel>& levels = hierarchy.levels;
    std::vector<part_id> part;
    const auto project = [&part](vertex_id finer_n, const std::vector<vertex_id>& fine_to_coarse) {
        std::vector<part_id> projected = filled<part_id>(finer_n, 0);
        for (vertex_id i = 0; i < finer_n; ++i) {
            if (i + 16 < fine_to_coarse.size() && fine_to_coarse[i + 16] < part.size()) {
                prefetch(&part[fine_to_coarse[i + 16]]);
            }
            projected[i] = at(part, at(fine_to_coarse, i, "fine_to_coarse"), "part");
        }
        part = std::move(projected);
    };
    if (hierarchy.has_tail) {
        std::vector<vertex_id> labels;
        {
            const Graph coarsest = tail_graph(hierarchy.tail, labels);
            part = recursive_bisection(coarsest, nparts);
            lap(&KwayStats::initial_seconds);
            refine_kway(coarsest, part, nparts, refinement_passes);
        }
        // Back through the tail's levels to its first graph, the last explicit level's, whose
        // vertex ids are the tail's labels.
        const auto walk_start = clock::now();
        part = refine_through_tail(hierarchy.tail, part, nparts, refinement_passes, 0,
                                   stats != nullptr ? &stats->tail_levels_refined : nullptr);
        if (stats != nullptr) {
            stats->tail_refine_seconds = std::chrono::duration<double>(clock::now() - walk_start).count();
        }
        hierarchy.tail = {};
    } else {
        const Graph& coarsest = levels.empty() ? graph : levels.back().coarse_graph;
        part = recursive_bisection(coarsest, nparts);
        lap(&KwayStats::initial_seconds);
        refine_kway(coarsest, part, nparts, refinement_passes);
    }
    // Coarsest to finest: project through the last level's map onto the next finer graph, drop
    // that level (its graph and map are not needed again), refine on the finer graph.
    while (!levels.empty()) {
        const Graph& finer = levels.size() >= 2 ? levels[levels.size() - 2].coarse_graph : graph;
        project(finer.n, levels.back().fine_to_coarse);
        levels.pop_back();
        refine_kway(finer, part, nparts, refinement_passes);
    }
    lap(&KwayStats::refine_seconds);
    const weight cut = edge_cut(graph, part);
    return {cut, std::move(part)};
}

}  // namespace kerfa
