// The balanced pipeline's bisections: capped coarsening, grown tries, two-way refinement upwards.
#include "initial/multilevel_bisection.hpp"

#include <algorithm>
#include <cmath>
#include <span>
#include <type_traits>
#include <utility>

#include "coarsening/capped_coarsening.hpp"
#include "core/input_rules.hpp"
#include "core/level.hpp"
#include "core/saturating.hpp"
#include "core/tuning.hpp"
#include "initial/recursive_bisection.hpp"

namespace kerfa {
namespace {

// Seeds spread over the positions by a fixed mixing of the try's number.
std::uint64_t seed_of(std::uint64_t t) {
    std::uint64_t z = (t + 1) * 0x9E3779B97F4A7C15ULL;
    z = (z ^ (z >> 30U)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27U)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31U);
}

// A coarse level's sides may go over their bounds by up to its heaviest vertex: with vertices that
// heavy, keeping the bounds exactly leaves no room for a move in either direction, and the finer
// levels, whose vertices are lighter, bring the sides back within them.
template <class View>
std::array<weight, 2> loosened(const View& view, weight target, weight total, const std::array<weight, 2>& bound) {
    weight heaviest = 0;
    for (std::uint64_t p = 0; p < view.n(); ++p) {
        heaviest = std::max(heaviest, view.vertex_weight(p));
    }
    return {std::max(bound[0], saturating_add(target, heaviest)),
            std::max(bound[1], saturating_add(total - target, heaviest))};
}

// One try at a bisection, and its score on the level it was last refined on.
struct BisectionTry {
    BisectionScore score;
    std::vector<part_id> side;
};

// Keeps the `count` best tries (lowest score, then the earliest), each bisection once.
void keep_best(std::vector<BisectionTry>& tries, std::size_t count) {
    std::stable_sort(tries.begin(), tries.end(),
                     [](const BisectionTry& a, const BisectionTry& b) { return a.score < b.score; });
    std::vector<BisectionTry> kept;
    for (BisectionTry& t : tries) {
        if (kept.size() == count) {
            break;
        }
        if (std::none_of(kept.begin(), kept.end(), [&](const BisectionTry& k) { return k.side == t.side; })) {
            kept.push_back(std::move(t));
        }
    }
    tries = std::move(kept);
}

// The positions with a pin: the vertices that never move.
std::vector<unsigned char> fixed_mask(std::span<const part_id> pins) {
    std::vector<unsigned char> mask;
    if (!pins.empty()) {
        mask = filled<unsigned char>(pins.size(), 0);
        for (std::size_t p = 0; p < pins.size(); ++p) {
            mask[p] = pins[p] != free_vertex ? 1 : 0;
        }
    }
    return mask;
}

// The coarsest graph grown from every seed, each growth refined.
template <class View>
std::vector<BisectionTry> grown_tries(const View& view, std::uint64_t count, weight target, weight total,
                                      const std::array<weight, 2>& bound, const BisectionRules& rules,
                                      BisectionScratch& scratch, std::span<const part_id> pins) {
    std::vector<BisectionTry> tries;
    std::vector<part_id> side = filled<part_id>(view.n(), 1);
    const std::vector<unsigned char> fixed = fixed_mask(pins);
    for (std::uint64_t t = 0; t < count; ++t) {
        grow_region(view, t == 0 ? 0 : seed_of(t), target, bound[0], std::span<part_id>(side), scratch.growth, pins);
        const BisectionScore score = refine_bisection(view, std::span<part_id>(side), {target, total - target}, bound,
                                                      rules.limits, scratch.two_way, nullptr, fixed);
        tries.push_back({score, side});
    }
    return tries;
}

template <class W>
StepScratch<W>& step_scratch(BisectionScratch& scratch) {
    if constexpr (std::is_same_v<W, Narrow>) {
        return scratch.narrow;
    } else if constexpr (std::is_same_v<W, NarrowIds>) {
        return scratch.narrow_ids;
    } else {
        return scratch.wide;
    }
}

template <class W>
std::vector<part_id> bisect_levels(const Graph& graph, weight target, const std::array<weight, 2>& bound,
                                   const BisectionRules& rules, BisectionScratch& scratch,
                                   std::span<const part_id> pins) {
    const std::uint64_t n = graph.n;
    weight total = 0;
    weight heaviest = 0;
    for (vertex_id u = 0; u < n; ++u) {
        total += vertex_weight(graph, u);
        heaviest = std::max(heaviest, vertex_weight(graph, u));
    }
    const std::array<weight, 2> targets{target, total - target};
    const CappedSteps steps{.total = total, .heaviest = heaviest, .cap = std::max<weight>(1, total / balanced::cap_share)};
    std::vector<Level<W>> levels = coarsen_capped<W>(graph, balanced::coarse_target, steps, Placement::in_place,
                                                     step_scratch<W>(scratch), pins);
    if (levels.empty()) {
        std::vector<BisectionTry> tries =
            grown_tries(InputView<false>{graph}, balanced::tries, target, total, bound, rules, scratch, pins);
        keep_best(tries, 1);
        return std::move(tries.front().side);
    }
    std::vector<BisectionTry> tries;
    {
        const LevelView<W> coarsest{levels.back().coarse};
        tries = grown_tries(coarsest, n > balanced::large_graph ? balanced::large_tries : balanced::tries, target,
                            total, loosened(coarsest, target, total, bound), rules, scratch, levels.back().pins);
    }
    // The best few tries go up together while the levels are small: which of them ends best is
    // often not the one that started best.
    keep_best(tries, rules.carried);
    std::vector<part_id> projected;
    while (!levels.empty()) {
        const std::vector<typename W::id> fine_to_coarse = std::move(levels.back().fine_to_coarse);
        levels.pop_back();
        const std::vector<unsigned char> fixed = fixed_mask(levels.empty() ? pins : levels.back().pins);
        const std::uint64_t fine_n = fine_to_coarse.size();
        const std::uint64_t fine_entries = levels.empty() ? graph.adjncy.size() : levels.back().coarse.adj.size();
        if (fine_n > balanced::carried_limit || fine_n + fine_entries > balanced::carried_size) {
            keep_best(tries, 1);
        }
        // The input keeps the bounds themselves; a coarse level, loosened ones.
        const std::array<weight, 2> level_bound =
            levels.empty() ? bound : loosened(LevelView<W>{levels.back().coarse}, target, total, bound);
        for (BisectionTry& t : tries) {
            project<typename W::id>(fine_to_coarse, t.side, projected);
            t.side.swap(projected);
            const std::span<part_id> side(t.side);
            t.score = levels.empty() ? refine_bisection(InputView<false>{graph}, side, targets, level_bound,
                                                        rules.limits, scratch.two_way, nullptr, fixed)
                                     : refine_bisection(LevelView<W>{levels.back().coarse}, side, targets,
                                                        level_bound, rules.limits, scratch.two_way, nullptr, fixed);
        }
    }
    keep_best(tries, 1);
    return std::move(tries.front().side);
}

// The weight side 0 of a bisection into `left` and nparts - left parts is aimed at: its parts'
// share of `total`. Only a place to stop: refinement keeps the bounds, so the rounding of a long
// double will do.
weight share_of(weight total, std::uint64_t left, std::uint64_t nparts) {
    const long double share =
        static_cast<long double>(total) * static_cast<long double>(left) / static_cast<long double>(nparts);
    return static_cast<weight>(share);
}

// The same with each part's share of the weight given (`shares`, by part id): the share of parts
// first .. first + left - 1 among parts first .. first + nparts - 1; by their count where all of
// these have a share of 0.
weight share_of(weight total, std::span<const double> shares, std::uint64_t first, std::uint64_t left,
                std::uint64_t nparts) {
    long double side = 0;
    long double all = 0;
    for (std::uint64_t q = first; q < first + nparts; ++q) {
        all += shares[q];
        side += q < first + left ? shares[q] : 0.0;
    }
    if (all <= 0) {
        return share_of(total, left, nparts);
    }
    return static_cast<weight>(static_cast<long double>(total) * side / all);
}

// The side every vertex of a piece is pinned to: 0 where it is fixed to one of the first `left`
// parts of the piece, 1 where to another, free_vertex where it is free.
std::vector<part_id> side_pins(const Piece& piece, std::span<const part_id> fixed, std::uint64_t left) {
    std::vector<part_id> pins;
    if (fixed.empty()) {
        return pins;
    }
    pins = filled<part_id>(piece.graph.n, free_vertex);
    for (vertex_id u = 0; u < piece.graph.n; ++u) {
        const part_id q = fixed[piece.original.empty() ? u : piece.original[u]];
        if (q != free_vertex) {
            pins[u] = q < piece.first_part + left ? 0 : 1;
        }
    }
    return pins;
}

}  // namespace

std::vector<part_id> bisect_multilevel(const Graph& graph, weight target, const std::array<weight, 2>& bound,
                                       const BisectionRules& rules, BisectionScratch& scratch,
                                       std::span<const part_id> pins) {
    if (graph.n == 0) {
        return {};
    }
    return with_widths(std::max(rules.widths, widths_for(graph)),
                       [&]<class W>() { return bisect_levels<W>(graph, target, bound, rules, scratch, pins); });
}

std::uint64_t bisection_depth(std::uint64_t nparts) {
    std::uint64_t depth = 0;
    for (std::uint64_t k = 1; k < nparts; k *= 2) {
        ++depth;
    }
    return depth;
}

std::vector<part_id> bisect_recursively_balanced(const Graph& graph, std::uint64_t nparts, double imbalance,
                                                 const BisectionRules& rules, const PartGoals& goals) {
    const std::uint64_t depth = bisection_depth(nparts);
    const double each = depth > 0 ? std::pow(1.0 + imbalance, 1.0 / static_cast<double>(depth)) - 1.0 : imbalance;
    const double allowance = 1.0 + each;
    BisectionScratch scratch;
    return recursive_bisection(graph, nparts, [&](const Piece& piece) {
        const Graph& sub = piece.graph;
        weight total = 0;
        for (vertex_id u = 0; u < sub.n; ++u) {
            total = wrap_add(total, vertex_weight(sub, u));
        }
        const std::uint64_t left = piece.nparts / 2;
        const weight target = goals.shares.empty() ? share_of(total, left, piece.nparts)
                                                   : share_of(total, goals.shares, piece.first_part, left, piece.nparts);
        const std::array<weight, 2> bound{saturated(std::floor(allowance * static_cast<double>(target))),
                                          saturated(std::floor(allowance * static_cast<double>(total - target)))};
        return bisect_multilevel(sub, target, bound, rules, scratch, side_pins(piece, goals.fixed, left));
    });
}

}  // namespace kerfa
