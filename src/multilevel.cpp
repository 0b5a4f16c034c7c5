// The multilevel k-way driver: coarsen, partition the coarsest graph, refine back level by level.
#include "multilevel.hpp"

#include <algorithm>
#include <chrono>
#include <limits>
#include <utility>

#include "coarsening/hierarchy.hpp"
#include "core/input_rules.hpp"
#include "initial/recursive_bisection.hpp"
#include "refinement/kway_refinement.hpp"
#include "refinement/tail_walk.hpp"

namespace kerfa {

vertex_id coarsening_threshold(std::uint64_t nparts) {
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

namespace {

// Adds the seconds from its construction to its end to one field of the statistics; reads no
// clock when none are asked for.
class StageTimer {
public:
    StageTimer(KwayStats* stats, double KwayStats::* field) : stats_(stats), field_(field) {
        if (stats_ != nullptr) {
            start_ = std::chrono::steady_clock::now();
        }
    }
    StageTimer(const StageTimer&) = delete;
    StageTimer& operator=(const StageTimer&) = delete;
    ~StageTimer() {
        if (stats_ != nullptr) {
            stats_->*field_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        }
    }

private:
    KwayStats* stats_;
    double KwayStats::* field_;
    std::chrono::steady_clock::time_point start_;
};

template <class W>
Hierarchy<W> coarsen_hierarchy(const Graph& graph, vertex_id threshold, Placement first, KwayStats* stats) {
    const StageTimer timer(stats, &KwayStats::coarsen_seconds);
    ExplicitLevels<W> explicit_levels = coarsen_explicit<W>(graph, threshold, first);
    Hierarchy<W> hierarchy;
    hierarchy.levels = std::move(explicit_levels.levels);
    if (explicit_levels.stop == CoarseningStop::slowed_down) {
        const StageTimer tail_timer(stats, &KwayStats::tail_coarsen_seconds);
        hierarchy.tail = coarsen_in_place(hierarchy.levels.back().coarse, threshold);
    }
    if (stats != nullptr) {
        stats->step_scratch_bytes = explicit_levels.scratch_bytes;
        stats->explicit_levels = hierarchy.levels.size();
        stats->tail_levels = hierarchy.tail ? steps(*hierarchy.tail) : 0;
        for (const Level<W>& level : hierarchy.levels) {
            stats->level_bytes += bytes_of(level);
        }
        stats->tail_bytes = hierarchy.tail ? bytes_of(*hierarchy.tail) : 0;
    }
    return hierarchy;
}

// A part vector by position on the way back, with what the driver knows besides: the sum of the
// weights of the entries whose ends lie in different parts (cut_sum), which projection keeps and
// refinement reports the change of, and whether the workspace holds the state that refinement
// left on this level.
struct Uncoarsening {
    std::vector<part_id> part;
    weight cut_sum = 0;
    bool workspace_holds_level = false;
};

// Recursive bisection of a level, in id order as the plain driver sees it; then refinement.
template <class W>
Uncoarsening partition_coarsest(const LevelGraph<W>& level, std::uint64_t nparts, RefineWorkspace<W>& workspace,
                                KwayStats* stats) {
    Uncoarsening state;
    state.part = filled<part_id>(level.n, 0);
    {
        const StageTimer timer(stats, &KwayStats::initial_seconds);
        const std::vector<part_id> by_id = recursive_bisection(to_graph(level), nparts);
        for (std::uint64_t p = 0; p < level.n; ++p) {
            state.part[p] = by_id[level.ids[p]];
        }
        state.cut_sum = cut_sum(LevelView<W>{level}, state.part);
    }
    const StageTimer timer(stats, &KwayStats::refine_seconds);
    state.cut_sum = wrap_add(state.cut_sum, refine_level(level, std::span<part_id>(state.part), nparts,
                                                         refinement_passes, workspace));
    state.workspace_holds_level = true;
    return state;
}

// The refined part vector of the last explicit level: the coarsest graph's, carried back through
// the tail when there is one.
template <class W>
Uncoarsening initial_partition(Hierarchy<W>& hierarchy, std::uint64_t nparts, RefineWorkspace<W>& workspace,
                               KwayStats* stats) {
    if (!hierarchy.tail) {
        return partition_coarsest(hierarchy.levels.back().coarse, nparts, workspace, stats);
    }
    Uncoarsening state = partition_coarsest(tail_level(*hierarchy.tail), nparts, workspace, stats);
    const StageTimer timer(stats, &KwayStats::refine_seconds);
    const StageTimer tail_timer(stats, &KwayStats::tail_refine_seconds);
    TailRefinement walked = refine_through_tail(*hierarchy.tail, state.part, nparts, refinement_passes, workspace);
    hierarchy.tail.reset();
    if (stats != nullptr) {
        stats->tail_levels_refined = walked.levels_refined;
    }
    state.part = std::move(walked.part);
    state.cut_sum = wrap_add(state.cut_sum, walked.cut_change);
    state.workspace_holds_level = false;  // it holds a tail level's, or the coarsest one's
    return state;
}

// Coarsest to finest: project through each level's map onto the next finer graph, drop that
// level (its graph and map are not needed again), refine on the finer graph.
template <class W>
Uncoarsening uncoarsen(const Graph& graph, std::vector<Level<W>>& levels, Uncoarsening state, std::uint64_t nparts,
                       RefineWorkspace<W>& workspace, KwayStats* stats) {
    const StageTimer timer(stats, &KwayStats::refine_seconds);
    workspace.reserve(graph.n);
    // Two part vectors, each placed once with room for the input, take turns level by level.
    std::vector<part_id>& part = state.part;
    std::vector<part_id> projected;
    reserve_checked(projected, graph.n);
    reserve_checked(part, graph.n);
    while (!levels.empty()) {
        // Vertices with every neighbour in their own part pass that on to their members, which
        // refinement then gathers only once a neighbour moves.
        mark_interior(levels.back().coarse, std::span<part_id>(part), state.workspace_holds_level ? &workspace : nullptr);
        const std::vector<typename W::id>& fine_to_coarse = levels.back().fine_to_coarse;
        refill<part_id>(projected, fine_to_coarse.size(), 0);
        for (std::uint64_t p = 0; p < fine_to_coarse.size(); ++p) {
            read_ahead(p, distance::far, fine_to_coarse.size(), [&](std::uint64_t i) { prefetch(&part[fine_to_coarse[i]]); });
            projected[p] = part[fine_to_coarse[p]];
        }
        part.swap(projected);
        levels.pop_back();
        const weight change = levels.empty()
                                  ? refine_input(graph, std::span<part_id>(part), nparts, refinement_passes, workspace)
                                  : refine_level(levels.back().coarse, std::span<part_id>(part), nparts,
                                                 refinement_passes, workspace);
        state.cut_sum = wrap_add(state.cut_sum, change);
        state.workspace_holds_level = true;
    }
    if (stats != nullptr) {
        stats->refine_bytes = workspace.bytes() + bytes_of(part) + bytes_of(projected);
    }
    return state;
}

// The input as the coarsest graph: bisection and refinement read it as it is, checked.
KwayResult partition_input(const Graph& graph, std::uint64_t nparts, KwayStats* stats) {
    std::vector<part_id> part;
    {
        const StageTimer timer(stats, &KwayStats::initial_seconds);
        part = recursive_bisection(graph, nparts);
    }
    {
        const StageTimer timer(stats, &KwayStats::refine_seconds);
        refine_kway(graph, part, nparts, refinement_passes);
    }
    const weight cut = edge_cut(graph, part);
    return {cut, std::move(part)};
}

template <class W>
KwayResult multilevel(const Graph& graph, std::uint64_t nparts, Placement first, KwayStats* stats) {
    Hierarchy<W> hierarchy = coarsen_hierarchy<W>(graph, coarsening_threshold(nparts), first, stats);
    if (hierarchy.levels.empty()) {
        return partition_input(graph, nparts, stats);  // the first step formed no pair
    }
    RefineWorkspace<W> workspace;
    Uncoarsening state = initial_partition(hierarchy, nparts, workspace, stats);
    state = uncoarsen(graph, hierarchy.levels, std::move(state), nparts, workspace, stats);
    // The edge cut of the input: the cut sum, which every projection kept and every refinement
    // reported the change of, halved as edge_cut halves it.
    return {state.cut_sum / 2, std::move(state.part)};
}

// The early answers, then the multilevel pipeline in the storage that `choose()` gives, with its
// widths at least those that widths_for asks.
template <class ChooseStorage>
KwayResult partition_with(const Graph& graph, std::uint64_t nparts, KwayStats* stats, ChooseStorage&& choose) {
    const vertex_id n = graph.n;
    if (n == 0) {
        return {};
    }
    if (nparts < 2) {
        return {0, filled<part_id>(n, 0)};
    }
    if (nparts >= n) {
        return each_vertex_alone(graph);
    }
    if (n <= coarsening_threshold(nparts)) {
        return partition_input(graph, nparts, stats);  // no coarsening step runs
    }
    // The first coarsening step reads every list; the plain loops fail there on any graph that
    // require_well_formed refuses, and nowhere on the others.
    require_well_formed(graph);
    raise_allocator_threshold(n * sizeof(part_id));
    const Storage storage = choose();
    return with_widths(storage.widths,
                       [&]<class W>() { return multilevel<W>(graph, nparts, storage.first, stats); });
}

}  // namespace

KwayResult partition_kway(const Graph& graph, std::uint64_t nparts, KwayStats* stats) {
    return partition_with(graph, nparts, stats, [&] { return Storage{widths_for(graph), first_placement(graph)}; });
}

KwayResult partition_kway_stored(const Graph& graph, std::uint64_t nparts, Storage storage, KwayStats* stats) {
    return partition_with(graph, nparts, stats, [&] {
        // A requested width can only widen what the values need.
        return Storage{std::max(storage.widths, widths_for(graph)), storage.first};
    });
}

}  // namespace kerfa
