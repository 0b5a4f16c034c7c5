// The balanced pipeline (kerfa_tools.partition_balanced): a bound on every part's weight, as a policy of the multilevel driver.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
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

// What a balanced call asks for beyond the graph: the number of parts, the allowance over each
// part's share of the weight (0.03 for 3 %), each part's share (`target_weights`, one per part, not
// normalised; empty: equal shares) and the part each vertex is fixed to (`fixed`, one per vertex,
// -1 where it is free; empty: none is fixed).
struct BalancedRequest {
    std::uint64_t nparts = 0;
    double imbalance = 0.03;
    std::vector<double> target_weights;
    std::vector<std::int64_t> fixed;
};

// A request of nparts equal parts within `imbalance`, nothing fixed.
[[nodiscard]] BalancedRequest plain_request(std::uint64_t nparts, double imbalance);

// Why a call is refused, or an empty string: imbalance below 0, not finite, or 1 or more (it is an
// allowance over the average, 0.03 for 3 %; 1.03 there is a ratio given in its place), nparts
// below 1, a negative vertex weight, vertex weights whose sum does not fit in 64 bits, target
// weights that are not nparts finite values of at least 0 with one above 0, or fixed parts that
// are not one per vertex, each -1 or a part below nparts.
[[nodiscard]] std::string balanced_refusal(const Graph& graph, const BalancedRequest& request);
[[nodiscard]] std::string balanced_refusal(const Graph& graph, std::uint64_t nparts, double imbalance);

// The bound every part keeps when it can: ceil((1 + imbalance) * total / nparts), in double
// precision in that order, saturated to int64 (with unit weights, total is n).
[[nodiscard]] weight balanced_bound(weight total, std::uint64_t nparts, double imbalance);

// The bound every part keeps whatever the weights: floor((1 + imbalance) * total / nparts) plus
// the heaviest vertex's weight, saturated (an exact bound would be a bin-packing problem).
[[nodiscard]] weight balanced_fallback_bound(weight total, std::uint64_t nparts, double imbalance, weight heaviest);

// The bound of every part as a call promises it, and what the call does beyond its stages' rules.
//
// Each part has a goal: its share of the total weight W (W / nparts, or W x its target weight over
// their sum). Heavy vertices first: while the heaviest free vertex weighs more than
// ceil((1 + imbalance) x the goal) of the free part with the largest goal (a part with no fixed
// vertex; ties to the lowest id), it takes that part alone, and the goals of the remaining parts
// share the remaining weight as before. Part i then promises at most its bound,
// ceil((1 + imbalance) x goal_i) (the heavy vertex itself for a part it takes), wherever the
// weights allow it; and at most floor((1 + imbalance) x goal_i) plus the heaviest vertex that is
// not heavy (its fallback) whatever the weights, where the fixed vertices leave room: a part whose
// fixed vertices alone weigh more keeps them and receives nothing else that can go elsewhere.
struct BalancedBounds {
    std::vector<double> goal;         // by part id: the weight it aims at
    std::vector<weight> promised;     // ceil((1 + imbalance) x goal), or the heavy vertex's weight
    std::vector<weight> fallback;     // floor((1 + imbalance) x goal) + the heaviest light vertex
    std::vector<weight> stage;        // what the stages keep: the promise, rounded down where that
                                      // is still at least the goal rounded up
    std::vector<part_id> pins;        // per vertex: the part it is fixed to (its own or a heavy
                                      // vertex's), free_vertex where free; empty where none is
    std::vector<unsigned char> alone; // by part: taken by a heavy vertex
    bool heavy = false;               // some vertex takes a part alone
    weight total = 0;
    weight heaviest_light = 0;        // the heaviest vertex that does not take a part alone
    weight heaviest_free = 0;         // the heaviest vertex fixed to no part
};

// The bounds of a call that balanced_refusal does not refuse, on a well-formed graph.
[[nodiscard]] BalancedBounds balanced_bounds(const Graph& graph, const BalancedRequest& request);

// A part id in 0 .. nparts-1 for every vertex and the edge cut. Coarsening caps the weight of every
// pair and keeps vertices fixed to different parts apart; the coarsest graph (the input itself when
// it is small) is split by recursive bisection, each bisection a multilevel one of its own aimed at
// its side's goal; every level first moves weight out of the parts over their bounds (and, where
// the weights do not allow that, over their fallbacks), then refines with moves that keep every
// part within its bound and may raise the cut for a while on the way to a lower one. Fixed vertices
// end in their parts; no part with a goal above 0 ends without a vertex of positive weight when at
// least nparts free vertices weigh more than 0 (and their weights allow it). Throws InternalError
// where balanced_refusal gives a reason or the graph is not well formed. Equal inputs give equal
// results.
[[nodiscard]] KwayResult partition_balanced(const Graph& graph, const BalancedRequest& request);
[[nodiscard]] KwayResult partition_balanced(const Graph& graph, std::uint64_t nparts, double imbalance);

// The balanced pipeline's rules for partition_multilevel: capped pairs, a multilevel recursive
// bisection with proportional targets, and on every level rebalancing, then two-way passes (two
// parts) or greedy k-way refinement and hill climbing under the bounds, fixed vertices where they
// are. Its levels are stored as `storage` asks (every storage gives the same answer).
class BalancedPipeline {
public:
    static constexpr bool reads_input_unchecked = true;

    // Throws InternalError where balanced_refusal gives a reason.
    BalancedPipeline(const Graph& graph, BalancedRequest request, Storage chosen, KwayStats* call_stats = nullptr);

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
        std::vector<unsigned char> fixed;  // the current level's fixed positions, where any is
    };

    // Everything in part 0 for one part; for at least as many parts as vertices, each vertex alone,
    // a fixed one in its part and the others in the free parts of the largest goals. Checks the graph.
    [[nodiscard]] std::optional<KwayResult> early_answer(const Graph& graph, std::uint64_t nparts);

    // The bounds, the pins and the effort for `graph`, once the driver has checked it.
    void prepare(const Graph& graph);

    [[nodiscard]] vertex_id threshold(std::uint64_t n, std::uint64_t nparts) const;

    // The input as the coarsest graph.
    [[nodiscard]] KwayResult partition_input(const Graph& graph) const;

    template <class W>
    Hierarchy<W> coarsen(const Graph& graph, vertex_id threshold) const {
        StepScratch<W> scratch;
        Hierarchy<W> hierarchy;
        hierarchy.levels =
            coarsen_capped<W>(graph, threshold, {.total = bounds_.total, .heaviest = bounds_.heaviest_light, .cap = pair_cap_},
                              storage.first, scratch, bounds_.pins);
        return hierarchy;
    }

    // The coarsest level's recursive bisection (of its id-ordered graph), settled.
    template <class W>
    Uncoarsening<W> initial_partition(Hierarchy<W>& hierarchy) const {
        const Level<W>& coarsest = hierarchy.levels.back();
        const std::uint64_t n = coarsest.coarse.n;
        Uncoarsening<W> state;
        {
            const StageTimer timer(stats, &KwayStats::initial_seconds);
            std::vector<part_id> pins_by_id;
            if (!coarsest.pins.empty()) {
                pins_by_id = filled<part_id>(n, free_vertex);
                for (std::uint64_t p = 0; p < n; ++p) {
                    pins_by_id[coarsest.coarse.ids[p]] = coarsest.pins[p];
                }
            }
            const std::vector<part_id> by_id = initial_parts(to_graph(coarsest.coarse), pins_by_id);
            state.part = filled<part_id>(n, 0);
            for (std::uint64_t p = 0; p < n; ++p) {
                state.part[p] = by_id[coarsest.coarse.ids[p]];
            }
        }
        const StageTimer timer(stats, &KwayStats::refine_seconds);
        refine(coarsest, state);
        return state;
    }

    // Interior vertices pass that on to their members, which refinement then gathers only once a
    // neighbour moves; rebalancing reads plain part ids, so only where it will not run.
    template <class W>
    void before_projection(const Level<W>& coarse, Uncoarsening<W>& state) const {
        if (state.within && nparts_ != 2) {
            mark_interior<W>(coarse.coarse, std::span<part_id>(state.part), nullptr);
        }
    }
    template <class W>
    void after_projection(const Level<W>& coarse, Uncoarsening<W>& state) const {
        state.from_border = state.within && nparts_ == 2;
        if (state.from_border) {
            state.maybe_border.clear();
            for (std::uint64_t p = 0; p < coarse.fine_to_coarse.size(); ++p) {
                if (state.two_way.listed[coarse.fine_to_coarse[p]] != 0) {
                    append(state.maybe_border, p);
                }
            }
        }
    }

    template <class W>
    void refine(const Level<W>& level, Uncoarsening<W>& state) const {
        fixed_positions(level.pins, state.fixed);
        settle(LevelView<W>{level.coarse}, state, [&] {
            (void)refine_level(level.coarse, std::span<part_id>(state.part), nparts_, refinement_passes,
                               state.workspace, constraints(state));
        });
    }
    template <class W>
    void refine(const Graph& graph, Uncoarsening<W>& state) const {
        fixed_positions(bounds_.pins, state.fixed);
        settle(InputView<false>{graph}, state, [&] {
            (void)refine_input(graph, std::span<part_id>(state.part), nparts_, refinement_passes, state.workspace,
                               constraints(state));
        });
    }

    // The input's parts, with every part that has a goal above 0 given a vertex of positive weight
    // where the free vertices allow it, and their edge cut.
    template <class W>
    KwayResult result(const Graph& graph, Uncoarsening<W>&& state) const {
        fill_empty_parts(InputView<false>{graph}, std::span<part_id>(state.part), nparts_, constraints(state),
                         bounds_.goal);
        const weight cut = cut_sum(InputView<false>{graph}, state.part) / 2;  // halved as edge_cut halves
        return {cut, std::move(state.part)};
    }

private:
    [[nodiscard]] std::vector<part_id> initial_parts(const Graph& graph, std::span<const part_id> pins) const;

    // The positions of a level with a pin, as a mask (left empty where none has one).
    static void fixed_positions(const std::vector<part_id>& pins, std::vector<unsigned char>& fixed) {
        fixed.clear();
        if (!pins.empty()) {
            refill<unsigned char>(fixed, pins.size(), 0);
            for (std::size_t p = 0; p < pins.size(); ++p) {
                fixed[p] = pins[p] != free_vertex ? 1 : 0;
            }
        }
    }

    // One level's work once its parts are known: weight out of the parts over their bounds (only
    // where the level before left some: projection keeps every part's weight), then, for two parts,
    // passes of two-way moves that may climb through worse cuts, for more, greedy refinement
    // (`refine_kway`) and hill climbing. Leaves in state.within whether every part is within its
    // bound.
    template <class View, class W, class Refine>
    void settle(const View& view, Uncoarsening<W>& state, Refine&& refine_kway) const {
        const std::span<part_id> part(state.part);
        const std::vector<std::uint64_t>* maybe_border = state.from_border ? &state.maybe_border : nullptr;
        if (!state.within) {
            state.within = rebalance(view, part, nparts_, constraints(state), bounds_.fallback, bounds_.heaviest_free);
            maybe_border = nullptr;  // rebalancing moved vertices the projection knew nothing of
        }
        if (nparts_ == 2) {
            const BisectionScore score =
                refine_bisection(view, part, two_way_target_, {bounds_.stage[0], bounds_.stage[1]},
                                 {refinement_passes, effort_.entries_a_move}, state.two_way, maybe_border, state.fixed);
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
        climb(view, part, nparts_, constraints(state), climb_limits(view.n()), std::move(border));
    }

    [[nodiscard]] ClimbLimits climb_limits(std::uint64_t n) const;
    [[nodiscard]] bool equal_goals() const { return request_.target_weights.empty() && !bounds_.heavy; }
    template <class W>
    [[nodiscard]] MoveConstraints constraints(const Uncoarsening<W>& state) const {
        return {.part_bound = bounds_.stage, .fixed = state.fixed};
    }

    BalancedRequest request_;
    std::uint64_t nparts_;
    BalancedBounds bounds_;
    std::array<weight, 2> two_way_target_{};  // two parts: the weight each side aims at
    weight pair_cap_ = 0;
    balanced::Effort effort_;
};

}  // namespace kerfa
