// The exact pipeline (kerfa.partition): the design's rules, bit for bit, as a policy of the multilevel driver.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "coarsening/hierarchy.hpp"
#include "core/graph.hpp"
#include "core/input_rules.hpp"
#include "core/level.hpp"
#include "core/tuning.hpp"
#include "core/widths.hpp"
#include "initial/recursive_bisection.hpp"
#include "multilevel.hpp"
#include "refinement/kway_refinement.hpp"
#include "refinement/tail_walk.hpp"

namespace kerfa {

// A part id in 0 .. nparts-1 for every vertex (only the ids below n when nparts >= n) and its edge
// cut: heavy-edge matching down to coarsening_threshold(nparts) vertices, recursive bisection by
// region growing, greedy k-way refinement on every level. Throws InternalError where the plain
// loops would fail on a graph that is not well formed. Equal inputs give equal results.
[[nodiscard]] KwayResult partition_kway(const Graph& graph, std::uint64_t nparts, KwayStats* stats = nullptr);

// The exact pipeline's rules for partition_multilevel: pairs of any weight, the in-place tail where
// coarsening slows down, recursive bisection by region growing, and refine_kway's rules on every
// level, each level refined from the state the one before left. Only the storage of its levels is
// its own (every storage gives the same answer).
class ExactPipeline {
public:
    static constexpr bool reads_input_unchecked = false;

    ExactPipeline(std::uint64_t nparts, Storage chosen, KwayStats* call_stats)
        : storage(chosen), stats(call_stats), nparts_(nparts) {}

    Storage storage;
    KwayStats* stats;

    // A part vector by position on the way back, with what the driver knows besides: the sum of the
    // weights of the entries whose ends lie in different parts (cut_sum), which projection keeps and
    // refinement reports the change of, and whether the workspace holds the state that refinement
    // left on this level.
    template <class W>
    struct Uncoarsening {
        std::vector<part_id> part;
        weight cut_sum = 0;
        bool workspace_holds_level = false;
        RefineWorkspace<W> workspace;
    };

    [[nodiscard]] static std::optional<KwayResult> early_answer(const Graph& graph, std::uint64_t nparts) {
        return kerfa::early_answer(graph, nparts, false);
    }

    void prepare(const Graph& /*graph*/) const {}

    [[nodiscard]] vertex_id threshold(std::uint64_t /*n*/, std::uint64_t nparts) const {
        return coarsening_threshold(nparts);
    }

    // The input as the coarsest graph: bisection and refinement read it as it is, checked.
    KwayResult partition_input(const Graph& graph) const {
        std::vector<part_id> part;
        {
            const StageTimer timer(stats, &KwayStats::initial_seconds);
            part = recursive_bisection(graph, nparts_);
        }
        {
            const StageTimer timer(stats, &KwayStats::refine_seconds);
            refine_kway(graph, part, nparts_, refinement_passes);
        }
        const weight cut = edge_cut(graph, part);
        return {cut, std::move(part)};
    }

    // The explicit levels while each step removes a good share of the vertices, then the tail.
    template <class W>
    Hierarchy<W> coarsen(const Graph& graph, vertex_id threshold) const {
        ExplicitLevels<W> explicit_levels = coarsen_explicit<W>(graph, threshold, storage.first);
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

    // The refined part vector of the last explicit level: the coarsest graph's, carried back through
    // the tail when there is one.
    template <class W>
    Uncoarsening<W> initial_partition(Hierarchy<W>& hierarchy) const {
        if (!hierarchy.tail) {
            return partition_coarsest<W>(hierarchy.levels.back().coarse);
        }
        Uncoarsening<W> state = partition_coarsest<W>(tail_level(*hierarchy.tail));
        const StageTimer timer(stats, &KwayStats::refine_seconds);
        const StageTimer tail_timer(stats, &KwayStats::tail_refine_seconds);
        TailRefinement walked =
            refine_through_tail(*hierarchy.tail, state.part, nparts_, refinement_passes, state.workspace);
        hierarchy.tail.reset();
        if (stats != nullptr) {
            stats->tail_levels_refined = walked.levels_refined;
        }
        state.part = std::move(walked.part);
        state.cut_sum = wrap_add(state.cut_sum, walked.cut_change);
        state.workspace_holds_level = false;  // it holds a tail level's, or the coarsest one's
        return state;
    }

    // Vertices with every neighbour in their own part pass that on to their members, which
    // refinement then gathers only once a neighbour moves.
    template <class W>
    void before_projection(const Level<W>& coarse, Uncoarsening<W>& state) const {
        mark_interior(coarse.coarse, std::span<part_id>(state.part),
                      state.workspace_holds_level ? &state.workspace : nullptr);
    }
    template <class W>
    void after_projection(const Level<W>& /*coarse*/, Uncoarsening<W>& /*state*/) const {}

    template <class W>
    void refine(const Level<W>& level, Uncoarsening<W>& state) const {
        carry(state,
              refine_level(level.coarse, std::span<part_id>(state.part), nparts_, refinement_passes, state.workspace));
    }
    template <class W>
    void refine(const Graph& graph, Uncoarsening<W>& state) const {
        carry(state, refine_input(graph, std::span<part_id>(state.part), nparts_, refinement_passes, state.workspace));
    }

    // The edge cut of the input: the cut sum, which every projection kept and every refinement
    // reported the change of, halved as edge_cut halves it.
    template <class W>
    KwayResult result(const Graph& /*graph*/, Uncoarsening<W>&& state) const {
        return {state.cut_sum / 2, std::move(state.part)};
    }

private:
    // Recursive bisection of a level, in id order as the plain driver sees it; then refinement.
    template <class W>
    Uncoarsening<W> partition_coarsest(const LevelGraph<W>& level) const {
        Uncoarsening<W> state;
        state.part = filled<part_id>(level.n, 0);
        {
            const StageTimer timer(stats, &KwayStats::initial_seconds);
            const std::vector<part_id> by_id = recursive_bisection(to_graph(level), nparts_);
            for (std::uint64_t p = 0; p < level.n; ++p) {
                state.part[p] = by_id[level.ids[p]];
            }
            state.cut_sum = cut_sum(LevelView<W>{level}, state.part);
        }
        const StageTimer timer(stats, &KwayStats::refine_seconds);
        state.cut_sum = wrap_add(state.cut_sum, refine_level(level, std::span<part_id>(state.part), nparts_,
                                                             refinement_passes, state.workspace));
        state.workspace_holds_level = true;
        return state;
    }

    template <class W>
    static void carry(Uncoarsening<W>& state, weight cut_change) {
        state.cut_sum = wrap_add(state.cut_sum, cut_change);
        state.workspace_holds_level = true;
    }

    std::uint64_t nparts_;
};

}  // namespace kerfa
