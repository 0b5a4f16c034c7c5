// The balanced pipeline: its refusals and bounds, heavy and fixed vertices, thresholds and effort, and its entry.
#include "balanced_pipeline.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <numeric>

#include "core/saturating.hpp"
#include "initial/multilevel_bisection.hpp"

namespace kerfa {

namespace {

// A graph has hubs when its list lengths spread widely (balanced::hub_spread).
bool has_hubs(const Graph& graph) {
    if (graph.n == 0) {
        return false;
    }
    // The test compares the mean squared length with the squared mean length. The ratio is 1 when
    // all lengths are equal and grows with a few long lists: lengths 1, 1, 1 and 5 have mean 2 and
    // mean square 7, so 1.75.
    double squares = 0;
    for (vertex_id u = 0; u < graph.n; ++u) {
        const auto length = static_cast<double>(graph.xadj[u + 1] - graph.xadj[u]);
        squares += length * length;
    }
    const double mean = static_cast<double>(graph.xadj[graph.n] - graph.xadj[0]) / static_cast<double>(graph.n);
    // The mean is multiplied over, not divided by, so a graph without edges compares 0 with 0 and
    // has no hubs.
    return squares / static_cast<double>(graph.n) > balanced::hub_spread * mean * mean;
}

// The shortest text that reads back as the value: 1.03, not 1.030000.
std::string shown(double value) {
    std::array<char, 32> text{};
    // to_chars without a precision picks the shortest round-trip form and writes no terminator, so
    // the string is cut at the returned end.
    const auto end = std::to_chars(text.data(), text.data() + text.size(), value).ptr;
    return {text.data(), end};
}

// An empty string means no objection, and an empty list of targets is one of the accepted forms:
// it asks for equal parts.
std::string targets_refusal(const BalancedRequest& request) {
    const std::vector<double>& targets = request.target_weights;
    if (targets.empty()) {
        return {};
    }
    if (targets.size() != request.nparts) {
        return "target_weights must hold one share per part: " + std::to_string(targets.size()) + " for nparts " +
               std::to_string(request.nparts);
    }
    for (std::size_t q = 0; q < targets.size(); ++q) {
        // A NaN compares false with 0 and would pass the second test alone, hence isfinite.
        if (!std::isfinite(targets[q]) || targets[q] < 0) {
            return "target_weights must be finite and at least 0: part " + std::to_string(q) + " has " +
                   shown(targets[q]);
        }
    }
    // plain_goals divides by the sum of the targets, so at least one has to be above 0.
    if (std::none_of(targets.begin(), targets.end(), [](double t) { return t > 0; })) {
        return "target_weights must give some part a share above 0: all are 0";
    }
    return {};
}

std::string fixed_refusal(const Graph& graph, const BalancedRequest& request) {
    const std::vector<std::int64_t>& fixed = request.fixed;
    if (fixed.empty()) {
        return {};
    }
    if (fixed.size() != graph.n) {
        return "fixed must hold one part (or -1) per vertex: " + std::to_string(fixed.size()) + " for " +
               std::to_string(graph.n) + " vertices";
    }
    for (std::size_t u = 0; u < fixed.size(); ++u) {
        // The sign is tested before the cast, because -1 as an unsigned number would be above any
        // nparts. With nparts 4 the accepted values are -1 to 3.
        if (fixed[u] < -1 || (fixed[u] >= 0 && static_cast<std::uint64_t>(fixed[u]) >= request.nparts)) {
            return "fixed parts must be -1 (free) or below nparts " + std::to_string(request.nparts) + ": vertex " +
                   std::to_string(u) + " is fixed to " + std::to_string(fixed[u]);
        }
    }
    return {};
}

// The goals before heavy vertices: W / nparts each, or W x each target over their sum.
std::vector<double> plain_goals(weight total, const BalancedRequest& request) {
    const auto k = static_cast<std::size_t>(request.nparts);
    if (request.target_weights.empty()) {
        return std::vector<double>(k, static_cast<double>(total) / static_cast<double>(k));
    }
    const double sum = std::accumulate(request.target_weights.begin(), request.target_weights.end(), 0.0);
    std::vector<double> goal(k);
    for (std::size_t q = 0; q < k; ++q) {
        // Targets are relative and need not sum to 1: a total of 100 with targets 1 and 3 gives
        // goals 25 and 75.
        goal[q] = static_cast<double>(total) * (request.target_weights[q] / sum);
    }
    return goal;
}

// ceil and floor of (1 + imbalance) x goal, saturated.
weight ceil_bound(double goal, double imbalance) { return saturated(std::ceil((1.0 + imbalance) * goal)); }
// Rounding down can give one less than ceil_bound: a goal of 10 at imbalance 0.03 allows 10.3, so
// 10 here and 11 there.
weight floor_bound(double goal, double imbalance) { return saturated(std::floor((1.0 + imbalance) * goal)); }

// Every vertex's weight in decreasing order (ties to the lowest id), the free ones only.
std::vector<vertex_id> free_by_weight(const Graph& graph, const std::vector<part_id>& pins) {
    std::vector<vertex_id> order;
    for (vertex_id u = 0; u < graph.n; ++u) {
        // Empty pins stand for a graph with no pinned vertex, here and in the functions below.
        if (pins.empty() || pins[u] == free_vertex) {
            order.push_back(u);
        }
    }
    // The ids were pushed in increasing order, so a stable sort is what settles equal weights by
    // the lowest id.
    std::stable_sort(order.begin(), order.end(),
                     [&](vertex_id a, vertex_id b) { return vertex_weight(graph, a) > vertex_weight(graph, b); });
    return order;
}

// The heavy vertices, each alone in the free part of the largest goal while it weighs more than
// that part's promise; the goals of the rest scaled to the weight left. Returns whether any was.
bool place_heavy(const Graph& graph, double imbalance, BalancedBounds& bounds, std::vector<bool>& taken) {
    const std::size_t k = bounds.goal.size();
    std::vector<bool> has_fixed(k, false);
    // A part that already holds a fixed vertex cannot be given to a heavy vertex alone, so it is
    // left out of the candidates.
    for (const part_id q : bounds.pins) {
        if (q != free_vertex) {
            has_fixed[q] = true;
        }
    }
    std::vector<std::size_t> candidates;  // the free parts, the largest goal first (ties to the lowest id)
    for (std::size_t q = 0; q < k; ++q) {
        if (!has_fixed[q] && bounds.goal[q] > 0) {
            candidates.push_back(q);
        }
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [&](std::size_t a, std::size_t b) { return bounds.goal[a] > bounds.goal[b]; });
    // The loop overwrites goals with vertex weights, while the proportions of the remaining parts
    // must still come from the goals as they were.
    const std::vector<double> plain = bounds.goal;
    double plain_left = std::accumulate(plain.begin(), plain.end(), 0.0);
    weight left = bounds.total;
    bool any = false;
    std::size_t next = 0;
    // The list is built once, before the loop pins anything, so the pins added below do not change
    // which vertices are visited.
    for (const vertex_id u : free_by_weight(graph, bounds.pins)) {
        if (next == candidates.size() || candidates.size() - next == 1 || plain_left <= 0) {
            break;  // the last part takes the rest
        }
        const std::size_t q = candidates[next];
        // The goal shrinks as heavy vertices leave. With weights 50 and five times 10 in 4 parts
        // at 0.03, the first goal is 25 with a bound of 26, so 50 is placed alone. The next goal
        // is 50 x 25 / 75 = 16.67 with a bound of 18, and 10 fits under it.
        const double goal = static_cast<double>(left) * (plain[q] / plain_left);
        const weight w = vertex_weight(graph, u);
        // The vertices come in decreasing weight and this part stays the next candidate, so once
        // one vertex fits, the lighter ones after it fit too.
        if (w <= ceil_bound(goal, imbalance)) {
            break;
        }
        if (bounds.pins.empty()) {
            bounds.pins = filled<part_id>(graph.n, free_vertex);
        }
        bounds.pins[u] = q;
        taken[q] = true;
        // The goal becomes the vertex's own weight, which balanced_bounds later turns into the
        // part's bounds.
        bounds.goal[q] = static_cast<double>(w);
        left -= w;
        plain_left -= plain[q];
        ++next;
        any = true;
    }
    if (any) {
        // Parts with fixed vertices are rescaled as well: they were no candidates, but they share
        // the weight that is left.
        for (std::size_t q = 0; q < k; ++q) {
            if (!taken[q]) {
                bounds.goal[q] = plain_left > 0 ? static_cast<double>(left) * (plain[q] / plain_left) : 0.0;
            }
        }
    }
    return any;
}

}  // namespace

// Target weights and fixed vertices keep the request's defaults, so the short overloads run
// through the same code as a full request.
BalancedRequest plain_request(std::uint64_t nparts, double imbalance) {
    BalancedRequest request;
    request.nparts = nparts;
    request.imbalance = imbalance;
    return request;
}

// The checks run in order and the first reason found is returned. The nparts check comes before
// those of targets and fixed parts, which compare against it.
std::string balanced_refusal(const Graph& graph, const BalancedRequest& request) {
    const double imbalance = request.imbalance;
    if (!std::isfinite(imbalance) || imbalance < 0) {
        return "imbalance must be a finite number of at least 0, got " + std::to_string(imbalance);
    }
    if (imbalance >= 1) {
        return "imbalance must be below 1, got " + shown(imbalance) +
               ": it is an allowance over the average part weight (0.03 for 3 %), and a value such as 1.03 looks "
               "like a ratio (the largest part over the average, which is 1 + the allowance)";
    }
    if (request.nparts < 1) {
        return "nparts must be at least 1, got 0";
    }
    weight total = 0;
    // The loop is limited by both sizes because the graph's form is checked only later, in
    // early_answer. A graph without stored weights skips it.
    for (std::uint64_t u = 0; u < graph.vwgt.size() && u < graph.n; ++u) {
        const weight w = graph.vwgt[u];
        if (w < 0) {
            return "vertex weights must not be negative: vertex " + std::to_string(u) + " weighs " + std::to_string(w);
        }
        // The room left is compared instead of the sum, since the addition itself could overflow.
        // The total is not negative here, so the subtraction cannot.
        if (w > std::numeric_limits<weight>::max() - total) {
            return "the vertex weights sum to more than 2^63 - 1";
        }
        total += w;
    }
    if (std::string refusal = targets_refusal(request); !refusal.empty()) {
        return refusal;
    }
    return fixed_refusal(graph, request);
}

std::string balanced_refusal(const Graph& graph, std::uint64_t nparts, double imbalance) {
    return balanced_refusal(graph, plain_request(nparts, imbalance));
}

// For 10 unit vertices in 3 parts at 0.03, 10.3 / 3 = 3.43 rounds up to 4. nparts must be at least
// 1, which balanced_refusal checks.
weight balanced_bound(weight total, std::uint64_t nparts, double imbalance) {
    return saturated(std::ceil((1.0 + imbalance) * static_cast<double>(total) / static_cast<double>(nparts)));
}

weight balanced_fallback_bound(weight total, std::uint64_t nparts, double imbalance, weight heaviest) {
    const weight share =
        saturated(std::floor((1.0 + imbalance) * static_cast<double>(total) / static_cast<double>(nparts)));
    return saturating_add(share, heaviest);
}

// The order matters: the total gives the plain goals, place_heavy then changes goals and pins, and
// the heaviest weights and bounds are read from the result. The request must have passed
// balanced_refusal, or the sum below could overflow and fixed parts could lie out of range.
BalancedBounds balanced_bounds(const Graph& graph, const BalancedRequest& request) {
    const std::uint64_t k = request.nparts;
    const double imbalance = request.imbalance;
    BalancedBounds bounds;
    for (vertex_id u = 0; u < graph.n; ++u) {
        bounds.total += vertex_weight(graph, u);
    }
    if (!request.fixed.empty()) {
        bounds.pins = filled<part_id>(graph.n, free_vertex);
        for (vertex_id u = 0; u < graph.n; ++u) {
            if (request.fixed[u] >= 0) {
                bounds.pins[u] = static_cast<part_id>(request.fixed[u]);
            }
        }
        // A list that fixes nothing is dropped, so such a request is handled just like one without
        // the list.
        if (std::all_of(bounds.pins.begin(), bounds.pins.end(), [](part_id q) { return q == free_vertex; })) {
            bounds.pins.clear();
        }
    }
    bounds.goal = plain_goals(bounds.total, request);
    std::vector<bool> taken(k, false);
    const bool heavy = place_heavy(graph, imbalance, bounds, taken);
    bounds.heavy = heavy;
    bounds.alone.resize(k);
    for (std::uint64_t q = 0; q < k; ++q) {
        bounds.alone[q] = taken[q] ? 1 : 0;
    }
    for (vertex_id u = 0; u < graph.n; ++u) {
        const bool free = bounds.pins.empty() || bounds.pins[u] == free_vertex;
        // Only vertices pinned to a taken part are left out, and those are the ones place_heavy
        // put there. A vertex the caller fixed still counts here, but not in heaviest_free.
        if (free || !taken[bounds.pins[u]]) {
            bounds.heaviest_light = std::max(bounds.heaviest_light, vertex_weight(graph, u));
        }
        if (free) {
            bounds.heaviest_free = std::max(bounds.heaviest_free, vertex_weight(graph, u));
        }
    }
    bounds.promised.resize(k);
    bounds.fallback.resize(k);
    bounds.stage.resize(k);
    // This branch needs goals that are still equal, so one placed heavy vertex is enough to send
    // every part through the loop below.
    if (request.target_weights.empty() && !heavy) {
        // Equal goals: every part has the same bounds, in the form the doc string gives.
        const weight total = bounds.total;
        const auto parts = static_cast<weight>(k);
        const weight promised = balanced_bound(total, k, imbalance);
        const weight rounded_down =
            saturated(std::floor((1.0 + imbalance) * static_cast<double>(total) / static_cast<double>(k)));
        // The average is rounded up in integers by its remainder, which avoids both rounding in
        // double precision and the overflow of adding parts - 1 first.
        const weight average_up = total / parts + (total % parts != 0 ? 1 : 0);
        std::fill(bounds.promised.begin(), bounds.promised.end(), promised);
        // The stage bound is tighter than the promise where there is room: 100 in 4 parts at 0.03
        // gives promised 26 and stage 25. It does not go below the average rounded up: 10 in 3
        // parts rounds down to 3, but three parts of 3 hold only 9, so it is 4.
        std::fill(bounds.stage.begin(), bounds.stage.end(), std::min(promised, std::max(rounded_down, average_up)));
        std::fill(bounds.fallback.begin(), bounds.fallback.end(),
                  balanced_fallback_bound(total, k, imbalance, bounds.heaviest_light));
        return bounds;
    }
    for (std::uint64_t q = 0; q < k; ++q) {
        if (taken[q]) {
            const auto w = static_cast<weight>(bounds.goal[q]);  // the heavy vertex's weight, exactly
            // All three bounds equal the heavy vertex's weight, which leaves no allowance for
            // further weight in its part.
            bounds.promised[q] = w;
            bounds.stage[q] = w;
            bounds.fallback[q] = w;
            continue;
        }
        const double goal = bounds.goal[q];
        bounds.promised[q] = ceil_bound(goal, imbalance);
        // This is the same rule with the part's own goal: 16.67 at 0.03 allows 17.17, so the
        // promise is 18 and the stage bound max(17, 17) = 17.
        bounds.stage[q] = std::min(bounds.promised[q], std::max(floor_bound(goal, imbalance), saturated(std::ceil(goal))));
        bounds.fallback[q] = saturating_add(floor_bound(goal, imbalance), bounds.heaviest_light);
    }
    return bounds;
}

BalancedPipeline::BalancedPipeline(const Graph& graph, BalancedRequest request, Storage chosen, KwayStats* call_stats)
    : storage(chosen), stats(call_stats), request_(std::move(request)), nparts_(request_.nparts) {
    // The check reads request_, since the parameter has been moved from. For the same reason
    // nparts_ is taken from request_, which must be declared before it.
    const std::string refusal = balanced_refusal(graph, request_);
    if (!refusal.empty()) {
        fail(refusal);
    }
}

std::optional<KwayResult> BalancedPipeline::early_answer(const Graph& graph, std::uint64_t nparts) {
    if (graph.n == 0 || nparts < 2) {
        // The qualified name is needed because the member function hides the free function of the
        // same name.
        return kerfa::early_answer(graph, nparts, false);
    }
    // The form is checked before the shortcuts below and before a larger graph goes on to the
    // pipeline.
    require_well_formed(graph);
    // With fewer parts than vertices some part must take several, so there is no early answer and
    // the pipeline has to run.
    if (nparts < graph.n) {
        return std::nullopt;
    }
    if (request_.fixed.empty() && request_.target_weights.empty()) {
        return each_vertex_alone(graph);  // no part weighs more than its one vertex
    }
    // Each vertex alone: the fixed ones in their parts, the free ones in the parts with no fixed
    // vertex, the largest target first (ties to the lowest id).
    std::vector<bool> used(nparts, false);
    // All fixed parts are marked before any free vertex is placed, so a free vertex cannot take a
    // part that a later vertex is fixed to.
    for (const std::int64_t q : request_.fixed) {
        if (q >= 0) {
            used[static_cast<std::size_t>(q)] = true;
        }
    }
    std::vector<part_id> order(nparts);
    std::iota(order.begin(), order.end(), part_id{0});
    if (!request_.target_weights.empty()) {
        std::stable_sort(order.begin(), order.end(), [&](part_id a, part_id b) {
            return request_.target_weights[a] > request_.target_weights[b];
        });
    }
    KwayResult result;
    result.part = filled<part_id>(graph.n, 0);
    std::size_t next = 0;
    for (vertex_id u = 0; u < graph.n; ++u) {
        if (!request_.fixed.empty() && request_.fixed[u] >= 0) {
            result.part[u] = static_cast<part_id>(request_.fixed[u]);
            continue;
        }
        // An unused part is always left, because each vertex uses up at most one and there are at
        // least as many parts as vertices. With 4 parts, targets 1, 1, 5, 3 and the first of three
        // vertices fixed to part 2, the order is 2, 3, 0, 1 and the free vertices get parts 3 and
        // 0.
        while (used[order[next]]) {
            ++next;
        }
        result.part[u] = order[next];
        used[order[next]] = true;
    }
    result.edge_cut = edge_cut(graph, result.part);
    return result;
}

void BalancedPipeline::prepare(const Graph& graph) {
    // The bounds come first: the pair cap and the two-way target below are derived from them.
    bounds_ = balanced_bounds(graph, request_);
    // Pairs stay within a share of the smallest bound of a part that takes more than one vertex.
    weight smallest = 0;
    for (std::uint64_t q = 0; q < nparts_; ++q) {
        // A smallest of 0 means none found yet. Parts given to one heavy vertex and parts with
        // goal 0 are passed over, as their bounds would shrink the cap for everyone.
        if (bounds_.alone[q] == 0 && bounds_.goal[q] > 0 && (smallest == 0 || bounds_.stage[q] < smallest)) {
            smallest = bounds_.stage[q];
        }
    }
    // The cap is at least 1, also when the bound is below the divisor or no part qualified.
    pair_cap_ = std::max<weight>(1, smallest / balanced::pair_cap_divisor);
    if (nparts_ == 2) {
        // The second side takes the remainder, so both targets sum to the total exactly: 7 splits
        // into 3 and 4. The goal is a double that may round above the total, and the min keeps the
        // second target from going negative.
        const weight first = equal_goals() ? bounds_.total / 2
                                           : std::min(bounds_.total, saturated(std::floor(bounds_.goal[0])));
        two_way_target_ = {first, bounds_.total - first};
    }
    effort_ = has_hubs(graph) ? balanced::hub_effort : balanced::usual_effort;
}

vertex_id BalancedPipeline::threshold(std::uint64_t n, std::uint64_t nparts) const {
    // A depth of at least 1 keeps the division below defined.
    const std::uint64_t depth = std::max<std::uint64_t>(1, bisection_depth(nparts));
    // The largest of the four wins. A graph of at most whole_graph vertices gets a threshold of at
    // least its own size and so needs no coarsening.
    return std::max<std::uint64_t>({coarsening_threshold(nparts), balanced::per_part * nparts,
                                    std::min(n, balanced::whole_graph), n / (balanced::input_share * depth)});
}

// The input is split and refined directly, with no levels in between, so the pins, which are
// indexed by input vertex, apply as they are.
KwayResult BalancedPipeline::partition_input(const Graph& graph) const {
    Uncoarsening<Wide> state;
    {
        const StageTimer timer(stats, &KwayStats::initial_seconds);
        state.part = initial_parts(graph, bounds_.pins);
    }
    {
        const StageTimer timer(stats, &KwayStats::refine_seconds);
        refine(graph, state);
    }
    return result(graph, std::move(state));
}

// The pins are a parameter because they must be indexed by the vertices of the graph passed in,
// which need not be the input. The effort and the goals are set by prepare, which has to run
// first.
std::vector<part_id> BalancedPipeline::initial_parts(const Graph& graph, std::span<const part_id> pins) const {
    const BisectionRules rules{.widths = storage.widths,
                               .carried = effort_.carried,
                               .limits = {.passes = balanced::bisection_passes, .entries_a_move = effort_.entries_a_move}};
    // Equal goals aim each bisection by its parts' count.
    return bisect_recursively_balanced(
        graph, nparts_, request_.imbalance, rules,
        {.shares = equal_goals() ? std::span<const double>{} : std::span<const double>(bounds_.goal), .fixed = pins});
}

// Patience grows with the level's size but is held between a least and a most value, so small
// levels still get some and large ones do not run on.
ClimbLimits BalancedPipeline::climb_limits(std::uint64_t n) const {
    return {.passes = effort_.climb_passes,
            .patience = std::clamp<std::uint64_t>(n / balanced::climb_patience_share, balanced::climb_patience_least,
                                                  balanced::climb_patience_most),
            .work = balanced::climb_work};
}

KwayResult partition_balanced(const Graph& graph, const BalancedRequest& request) {
    // The constructor throws on a refused request, so partition_multilevel only sees a pipeline
    // whose request passed.
    BalancedPipeline pipeline(graph, request, automatic_storage(graph));
    return partition_multilevel(graph, request.nparts, pipeline);
}

KwayResult partition_balanced(const Graph& graph, std::uint64_t nparts, double imbalance) {
    return partition_balanced(graph, plain_request(nparts, imbalance));
}

}  // namespace kerfa
