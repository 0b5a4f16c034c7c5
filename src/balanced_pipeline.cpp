// The balanced pipeline: its refusals and bounds, its thresholds and effort, and its entry.
#include "balanced_pipeline.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>

#include "core/saturating.hpp"
#include "initial/multilevel_bisection.hpp"

namespace kerfa {

namespace {

// A graph has hubs when its list lengths spread widely (balanced::hub_spread).
bool has_hubs(const Graph& graph) {
    if (graph.n == 0) {
        return false;
    }
    double squares = 0;
    for (vertex_id u = 0; u < graph.n; ++u) {
        const auto length = static_cast<double>(graph.xadj[u + 1] - graph.xadj[u]);
        squares += length * length;
    }
    const double mean = static_cast<double>(graph.xadj[graph.n] - graph.xadj[0]) / static_cast<double>(graph.n);
    return squares / static_cast<double>(graph.n) > balanced::hub_spread * mean * mean;
}

}  // namespace

std::string balanced_refusal(const Graph& graph, std::uint64_t nparts, double imbalance) {
    if (!std::isfinite(imbalance) || imbalance < 0) {
        return "imbalance must be a finite number of at least 0, got " + std::to_string(imbalance);
    }
    if (imbalance >= 1) {
        std::array<char, 32> shown{};  // the shortest text that reads back as the value: 1.03, not 1.030000
        const auto end = std::to_chars(shown.data(), shown.data() + shown.size(), imbalance).ptr;
        return "imbalance must be below 1, got " + std::string(shown.data(), end) +
               ": it is an allowance over the average part weight (0.03 for 3 %), and a value such as 1.03 looks "
               "like a ratio (the largest part over the average, which is 1 + the allowance)";
    }
    if (nparts < 1) {
        return "nparts must be at least 1, got 0";
    }
    weight total = 0;
    for (std::uint64_t u = 0; u < graph.vwgt.size() && u < graph.n; ++u) {
        const weight w = graph.vwgt[u];
        if (w < 0) {
            return "vertex weights must not be negative: vertex " + std::to_string(u) + " weighs " + std::to_string(w);
        }
        if (w > std::numeric_limits<weight>::max() - total) {
            return "the vertex weights sum to more than 2^63 - 1";
        }
        total += w;
    }
    return {};
}

weight balanced_bound(weight total, std::uint64_t nparts, double imbalance) {
    return saturated(std::ceil((1.0 + imbalance) * static_cast<double>(total) / static_cast<double>(nparts)));
}

weight balanced_fallback_bound(weight total, std::uint64_t nparts, double imbalance, weight heaviest) {
    const weight share =
        saturated(std::floor((1.0 + imbalance) * static_cast<double>(total) / static_cast<double>(nparts)));
    return saturating_add(share, heaviest);
}

BalancedPipeline::BalancedPipeline(const Graph& graph, std::uint64_t nparts, double imbalance, Storage chosen,
                                   KwayStats* call_stats)
    : storage(chosen), stats(call_stats), nparts_(nparts), imbalance_(imbalance) {
    const std::string refusal = balanced_refusal(graph, nparts, imbalance);
    if (!refusal.empty()) {
        fail(refusal);
    }
}

void BalancedPipeline::prepare(const Graph& graph) {
    for (vertex_id u = 0; u < graph.n; ++u) {
        const weight w = vertex_weight(graph, u);
        total_ += w;
        heaviest_ = std::max(heaviest_, w);
    }
    // The bound the stages keep: the promised one rounded down, though never below the average
    // rounded up, which every partition of unit weights can keep.
    const auto parts = static_cast<weight>(nparts_);
    const weight rounded_down =
        saturated(std::floor((1.0 + imbalance_) * static_cast<double>(total_) / static_cast<double>(nparts_)));
    const weight average_up = total_ / parts + (total_ % parts != 0 ? 1 : 0);
    const weight bound = std::min(balanced_bound(total_, nparts_, imbalance_), std::max(rounded_down, average_up));
    bounds_ = filled<weight>(nparts_, bound);
    pair_cap_ = std::max<weight>(1, bound / balanced::pair_cap_divisor);
    fallbacks_ = filled<weight>(nparts_, balanced_fallback_bound(total_, nparts_, imbalance_, heaviest_));
    effort_ = has_hubs(graph) ? balanced::hub_effort : balanced::usual_effort;
}

vertex_id BalancedPipeline::threshold(std::uint64_t n, std::uint64_t nparts) const {
    const std::uint64_t depth = std::max<std::uint64_t>(1, bisection_depth(nparts));
    return std::max<std::uint64_t>({coarsening_threshold(nparts), balanced::per_part * nparts,
                                    std::min(n, balanced::whole_graph), n / (balanced::input_share * depth)});
}

KwayResult BalancedPipeline::partition_input(const Graph& graph) const {
    Uncoarsening<Wide> state;
    {
        const StageTimer timer(stats, &KwayStats::initial_seconds);
        state.part = initial_parts(graph);
    }
    {
        const StageTimer timer(stats, &KwayStats::refine_seconds);
        refine(graph, state);
    }
    return result(graph, std::move(state));
}

std::vector<part_id> BalancedPipeline::initial_parts(const Graph& graph) const {
    const BisectionRules rules{.widths = storage.widths,
                               .carried = effort_.carried,
                               .limits = {.passes = balanced::bisection_passes, .entries_a_move = effort_.entries_a_move}};
    return bisect_recursively_balanced(graph, nparts_, imbalance_, rules);
}

ClimbLimits BalancedPipeline::climb_limits(std::uint64_t n) const {
    return {.passes = effort_.climb_passes,
            .patience = std::clamp<std::uint64_t>(n / balanced::climb_patience_share, balanced::climb_patience_least,
                                                  balanced::climb_patience_most),
            .work = balanced::climb_work};
}

KwayResult partition_balanced(const Graph& graph, std::uint64_t nparts, double imbalance) {
    BalancedPipeline pipeline(graph, nparts, imbalance, automatic_storage(graph));
    return partition_multilevel(graph, nparts, pipeline);
}

}  // namespace kerfa
