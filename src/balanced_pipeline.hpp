// The balanced pipeline (kerfa_tools.partition_balanced): a bound on every part's weight, as a policy of the multilevel driver.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "coarsening/capped_coarsening.hpp"
#include "coarsening/hierarchy.hpp"
#include "core/graph.hpp"
#include "core/input_rules.hpp"
#include "core/level.hpp"
#include "core/tuning.hpp"
#include "core/widths.hpp"
#include "multilevel.hpp"
#include "refinement/hill_climbing.hpp"
#include "refinement/kway_refinement.hpp"
#include "refinement/rebalancing.hpp"
#include "refinement/two_way_refinement.hpp"

namespace kerfa {

// Why a call is refused, or an empty string: imbalance below 0, not finite, or 1 or more (it is an
// allowance over the average, 0.03 for 3 %; 1.03 there is a ratio given in its place), nparts
// below 1, a negative vertex weight, or vertex weights whose sum does not fit in 64 bits.
[[nodiscard]] std::string balanced_refusal(const Graph& graph, std::uint64_t nparts, double imbalance);

// The bound every part keeps when it can: ceil((1 + imbalance) * total / nparts), in double
// precision in that order, saturated to int64 (with unit weights, total is n).
[[nodiscard]] weight balanced_bound(weight total, std::uint64_t nparts, double imbalance);

// The bound every part keeps whatever the weights: floor((1 + imbalance) * total / nparts) plus
// the heaviest vertex's weight, saturated (an exact bound would be a bin-packing problem).
[[nodiscard]] weight balanced_fallback_bound(weight total, std::uint64_t nparts, double imbalance, weight heaviest);

// A part id in 0 .. nparts-1 for every vertex and the edge cut. Coarsening caps the weight of every
// pair; the coarsest graph (the input itself when it is small) is split by recursive bisection,
// each bisection a multilevel one of its own aimed at its side's share of the weight; every level
// first moves weight out of the parts over balanced_bound (and, where the weights do not allow
// that, over balanced_fallback_bound), then refines with moves that keep every part within it and
// may raise the cut for a while on the way to a lower one.
// With unit vertex weights every part holds at most balanced_bound vertices, with weights at most
// balanced_fallback_bound. Throws InternalError where balanced_refusal gives a reason or the graph
// is not well formed. Equal inputs give equal results.
[[nodiscard]] KwayResult partition_balanced(const Graph& graph, std::uint64_t nparts, double imbalance);

// The balanced pipeline's rules for partition_multilevel: capped pairs, a multilevel recursive
// bisection with proportional targets, and on every level rebalancing, then two-way passes (two
// parts) or greedy k-way refinement and hill climbing under the bound. Its levels are stored as
// `storage` asks (every storage gives the same answer).
class BalancedPipeline {
public:
    static constexpr bool reads_input_unchecked = true;

    // Throws InternalError where balanced_refusal gives a reason.
    BalancedPipeline(const Graph& graph, std::uint64_t nparts, double imbalance, Storage chosen,
                     KwayStats* call_stats = nullptr);

    Storage storage;
    KwayStats* stats;

    // A part vector by position on the way back, with whether every part is within the bound, and,
    // for two parts, the positions that may lie on the border.
    template <class W>
    struct Uncoarsening {
        std::vector<part_id> part;
        bool within = false;
        RefineWorkspace<W> workspace;
        TwoWayScratch two_way;  // one set for every level of a two-part call
        // Two parts: a vertex has a neighbour across only if its coarse vertex had one, and the
        // two-way passes leave every coarse vertex that has one on their border list (where every
        // entry has its reverse; elsewhere some may be missing: fewer moves under the same bounds).
        // The next level starts from the members of those instead of reading every list.
        std::vector<std::uint64_t> maybe_border;
        bool from_border = false;
    };

    // The bounds and the effort for `graph`, once the driver has checked it: the pipeline reads
    // nothing of the graph before.
    void prepare(const Graph& graph);

    [[nodiscard]] vertex_id threshold(std::uint64_t n, std::uint64_t nparts) const;

    // The input as the coarsest graph.
    [[nodiscard]] KwayResult partition_input(const Graph& graph) const;

    template <class W>
    Hierarchy<W> coarsen(const Graph& graph, vertex_id threshold) const {
        StepScratch<W> scratch;
        Hierarchy<W> hierarchy;
        hierarchy.levels = coarsen_capped<W>(graph, threshold, {.total = total_, .heaviest = heaviest_, .cap = pair_cap_},
                                             storage.first, scratch);
        return hierarchy;
    }

    // The coarsest level's recursive bisection (of its id-ordered graph), settled.
    template <class W>
    Uncoarsening<W> initial_partition(Hierarchy<W>& hierarchy) const {
        const LevelGraph<W>& coarsest = hierarchy.levels.back().coarse;
        Uncoarsening<W> state;
        {
            const StageTimer timer(stats, &KwayStats::initial_seconds);
            const std::vector<part_id> by_id = initial_parts(to_graph(coarsest));
            state.part = filled<part_id>(coarsest.n, 0);
            for (std::uint64_t p = 0; p < coarsest.n; ++p) {
                state.part[p] = by_id[coarsest.ids[p]];
            }
        }
        const StageTimer timer(stats, &KwayStats::refine_seconds);
        refine(coarsest, state);
        return state;
    }

    // Interior vertices pass that on to their members, which refinement then gathers only once a
    // neighbour moves; rebalancing reads plain part ids, so only where it will not run.
    template <class W>
    void before_projection(const LevelGraph<W>& coarse, Uncoarsening<W>& state) const {
        if (state.within && nparts_ != 2) {
            mark_interior<W>(coarse, std::span<part_id>(state.part), nullptr);
        }
    }
    template <class W, class Id>
    void after_projection(const std::vector<Id>& fine_to_coarse, Uncoarsening<W>& state) const {
        state.from_border = state.within && nparts_ == 2;
        if (state.from_border) {
            state.maybe_border.clear();
            for (std::uint64_t p = 0; p < fine_to_coarse.size(); ++p) {
                if (state.two_way.listed[fine_to_coarse[p]] != 0) {
                    append(state.maybe_border, p);
                }
            }
        }
    }

    template <class W>
    void refine(const LevelGraph<W>& level, Uncoarsening<W>& state) const {
        settle(LevelView<W>{level}, state, [&] {
            (void)refine_level(level, std::span<part_id>(state.part), nparts_, refinement_passes, state.workspace,
                               constraints());
        });
    }
    template <class W>
    void refine(const Graph& graph, Uncoarsening<W>& state) const {
        settle(InputView<false>{graph}, state, [&] {
            (void)refine_input(graph, std::span<part_id>(state.part), nparts_, refinement_passes, state.workspace,
                               constraints());
        });
    }

    template <class W>
    KwayResult result(const Graph& graph, Uncoarsening<W>&& state) const {
        const weight cut = cut_sum(InputView<false>{graph}, state.part) / 2;  // halved as edge_cut halves
        return {cut, std::move(state.part)};
    }

private:
    [[nodiscard]] std::vector<part_id> initial_parts(const Graph& graph) const;

    // One level's work once its parts are known: weight out of the parts over the bound (only where
    // the level before left some: projection keeps every part's weight), then, for two parts, passes
    // of two-way moves that may climb through worse cuts, for more, greedy refinement (`refine_kway`)
    // and hill climbing. Leaves in state.within whether every part is within the bound.
    template <class View, class W, class Refine>
    void settle(const View& view, Uncoarsening<W>& state, Refine&& refine_kway) const {
        const std::span<part_id> part(state.part);
        const std::vector<std::uint64_t>* maybe_border = state.from_border ? &state.maybe_border : nullptr;
        if (!state.within) {
            state.within = rebalance(view, part, nparts_, constraints(), fallbacks_, heaviest_);
            maybe_border = nullptr;  // rebalancing moved vertices the projection knew nothing of
        }
        if (nparts_ == 2) {
            const weight first = total_ / 2;
            const BisectionScore score =
                refine_bisection(view, part, {first, total_ - first}, {bounds_[0], bounds_[1]},
                                 {refinement_passes, effort_.entries_a_move}, state.two_way, maybe_border);
            state.within = score.over == 0;
            return;
        }
        refine_kway();
        // A vertex that refinement never gathered has every neighbour in its own part.
        std::vector<std::uint64_t> border;
        for (std::uint64_t p = 0; p < view.n(); ++p) {
            if (!state.workspace.connections.waiting(p)) {
                border.push_back(p);
            }
        }
        climb(view, part, nparts_, constraints(), climb_limits(view.n()), std::move(border));
    }

    [[nodiscard]] ClimbLimits climb_limits(std::uint64_t n) const;
    [[nodiscard]] MoveConstraints constraints() const { return {.part_bound = bounds_, .fixed = {}}; }

    std::uint64_t nparts_;
    double imbalance_;
    weight total_ = 0;
    weight heaviest_ = 0;
    std::vector<weight> bounds_;     // the bound the stages keep on every part, the same at every level
    std::vector<weight> fallbacks_;  // the bounds where the weights leave no room for bounds_
    weight pair_cap_ = 0;
    balanced::Effort effort_;
};

}  // namespace kerfa
