// The balanced pipeline's bisection: capped coarsening, grown tries, two-way refinement upwards.
#include "balanced_bisection.hpp"

#include <algorithm>
#include <limits>
#include <span>
#include <type_traits>
#include <utility>

#include "core/balance_policy.hpp"
#include "core/input_rules.hpp"
#include "core/level.hpp"

namespace kerfa {
namespace {

// Coarsening (coarsen_evenly) stops at a step that removes fewer than one vertex in `slow_share`,
// and caps each step's pairs at `level_share` times the average vertex weight of its fine level.
constexpr std::uint64_t slow_share = 16;
constexpr double level_share = 6.0;
// A bisection's coarsening stops at this many vertices, its pairs capped at 1 / `cap_share` of the
// total weight as well.
constexpr std::uint64_t coarse_target = 100;
constexpr weight cap_share = 40;

// The coarsest graph is grown from this many seeds, or from `large_tries` when the bisection's graph
// has more than `large_graph` vertices: the tries cost the same on every coarsest graph of about
// `coarse_target` vertices, and beside the rest of a large bisection that is little, while a
// large graph has more ways to go wrong (on a 100^3 grid the best of eight tries still ends with
// a step in its plane).
constexpr std::uint64_t tries = 8;
constexpr std::uint64_t large_tries = 16;
constexpr std::uint64_t large_graph = 20000;
// The best few tries (the work's `carried`) go up the levels together until a level has more than
// `carried_limit` vertices or more than `carried_size` vertices and entries together (the coarse
// levels of a graph with hubs are dense); from there only the best of them does.
constexpr std::uint64_t carried_limit = 2000;
constexpr std::uint64_t carried_size = 16000;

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
    return {std::max(bound[0], target + heaviest), std::max(bound[1], total - target + heaviest)};
}

// A bisection and its score on the level it was last refined on.
struct Candidate {
    BisectionScore score;
    std::vector<part_id> side;
};

// Keeps the `count` best candidates (lowest score, then the earliest), each bisection once.
void keep_best(std::vector<Candidate>& candidates, std::size_t count) {
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.score < b.score; });
    std::vector<Candidate> kept;
    for (Candidate& c : candidates) {
        if (kept.size() == count) {
            break;
        }
        if (std::none_of(kept.begin(), kept.end(), [&](const Candidate& k) { return k.side == c.side; })) {
            kept.push_back(std::move(c));
        }
    }
    candidates = std::move(kept);
}

// The coarsest graph grown from every seed, each growth refined.
template <class View>
std::vector<Candidate> grown_tries(const View& view, std::uint64_t count, weight target, weight total,
                                   const std::array<weight, 2>& bound, BisectionWork& work) {
    std::vector<Candidate> candidates;
    std::vector<part_id> side = filled<part_id>(view.n(), 1);
    for (std::uint64_t t = 0; t < count; ++t) {
        grow_region(view, t == 0 ? 0 : seed_of(t), target, bound[0], std::span<part_id>(side), work.growth);
        const BisectionScore score =
            refine_bisection(view, std::span<part_id>(side), {target, total - target}, bound, work.limits,
                             work.refinement);
        candidates.push_back({score, side});
    }
    return candidates;
}

template <class W>
StepScratch<W>& step_scratch(BisectionWork& work) {
    if constexpr (std::is_same_v<W, Narrow>) {
        return work.narrow;
    } else if constexpr (std::is_same_v<W, NarrowIds>) {
        return work.narrow_ids;
    } else {
        return work.wide;
    }
}

template <class W>
std::vector<part_id> bisect_levels(const Graph& graph, weight target, const std::array<weight, 2>& bound,
                                   BisectionWork& work) {
    const std::uint64_t n = graph.n;
    weight total = 0;
    weight heaviest = 0;
    for (vertex_id u = 0; u < n; ++u) {
        total += vertex_weight(graph, u);
        heaviest = std::max(heaviest, vertex_weight(graph, u));
    }
    const std::array<weight, 2> targets{target, total - target};
    std::vector<Level<W>> levels = coarsen_evenly<W>(graph, coarse_target, total, heaviest,
                                                     std::max<weight>(1, total / cap_share), Placement::in_place,
                                                     step_scratch<W>(work));
    if (levels.empty()) {
        std::vector<Candidate> candidates = grown_tries(InputView<false>{graph}, tries, target, total, bound, work);
        keep_best(candidates, 1);
        return std::move(candidates.front().side);
    }
    std::vector<Candidate> candidates;
    {
        const LevelView<W> coarsest{levels.back().coarse};
        candidates = grown_tries(coarsest, n > large_graph ? large_tries : tries, target, total,
                                 loosened(coarsest, target, total, bound), work);
    }
    // The best few tries go up together while the levels are small: which of them ends best is
    // often not the one that started best.
    keep_best(candidates, work.carried);
    std::vector<part_id> projected;
    while (!levels.empty()) {
        const std::vector<typename W::id> fine_to_coarse = std::move(levels.back().fine_to_coarse);
        levels.pop_back();
        const std::uint64_t fine_n = fine_to_coarse.size();
        const std::uint64_t fine_entries = levels.empty() ? graph.adjncy.size() : levels.back().coarse.adj.size();
        if (fine_n > carried_limit || fine_n + fine_entries > carried_size) {
            keep_best(candidates, 1);
        }
        // The input keeps the bounds themselves; a coarse level, loosened ones.
        const std::array<weight, 2> level_bound =
            levels.empty() ? bound : loosened(LevelView<W>{levels.back().coarse}, target, total, bound);
        for (Candidate& c : candidates) {
            refill<part_id>(projected, fine_n, 0);
            for (std::uint64_t p = 0; p < fine_n; ++p) {
                projected[p] = c.side[fine_to_coarse[p]];
            }
            c.side.swap(projected);
            const std::span<part_id> side(c.side);
            c.score = levels.empty() ? refine_bisection(InputView<false>{graph}, side, targets, level_bound,
                                                        work.limits, work.refinement)
                                     : refine_bisection(LevelView<W>{levels.back().coarse}, side, targets,
                                                        level_bound, work.limits, work.refinement);
        }
    }
    keep_best(candidates, 1);
    std::vector<part_id> side = std::move(candidates.front().side);
    return side;
}

// `level_share` times the average of `total` over `n` vertices, saturated.
weight even_cap(weight total, std::uint64_t n) {
    return saturated(level_share * static_cast<double>(total) / static_cast<double>(n));
}

// Twice a vertex weight, saturated: a single vertex may weigh nearly all of 2^63 - 1.
weight two_of(weight w) {
    constexpr weight heaviest_weight = std::numeric_limits<weight>::max();
    return w > heaviest_weight / 2 ? heaviest_weight : 2 * w;
}

}  // namespace

weight saturated(double value) {
    constexpr double two_to_63 = 9223372036854775808.0;
    if (value >= two_to_63) {
        return std::numeric_limits<weight>::max();
    }
    return static_cast<weight>(value);
}

template <class W>
std::vector<Level<W>> coarsen_evenly(const Graph& graph, std::uint64_t threshold, weight total, weight heaviest,
                                     weight cap, Placement first, StepScratch<W>& scratch) {
    std::vector<Level<W>> levels;
    BalancePolicy step;  // coarsening reads only its pair cap
    std::uint64_t current_n = graph.n;
    while (current_n > threshold) {
        step.pair_cap = std::min(cap, std::max(even_cap(total, current_n), two_of(heaviest)));
        Level<W> level = levels.empty()
                             ? coarsen_step(InputView<false>{graph}, scratch, first, &step)
                             : coarsen_step(LevelView<W>{levels.back().coarse}, scratch, Placement::in_place, &step);
        const std::uint64_t coarse_n = level.coarse.n;
        if (coarse_n >= current_n) {
            break;  // no pair formed: the graph no longer shrinks
        }
        levels.push_back(std::move(level));
        if ((current_n - coarse_n) * slow_share < current_n) {
            break;
        }
        current_n = coarse_n;
    }
    return levels;
}

template std::vector<Level<Narrow>> coarsen_evenly(const Graph&, std::uint64_t, weight, weight, weight, Placement,
                                                   StepScratch<Narrow>&);
template std::vector<Level<NarrowIds>> coarsen_evenly(const Graph&, std::uint64_t, weight, weight, weight,
                                                      Placement, StepScratch<NarrowIds>&);
template std::vector<Level<Wide>> coarsen_evenly(const Graph&, std::uint64_t, weight, weight, weight, Placement,
                                                 StepScratch<Wide>&);

std::vector<part_id> bisect_multilevel(const Graph& graph, weight target, const std::array<weight, 2>& bound,
                                       BisectionWork& work) {
    if (graph.n == 0) {
        return {};
    }
    return with_widths(std::max(work.least, widths_for(graph)),
                       [&]<class W>() { return bisect_levels<W>(graph, target, bound, work); });
}

}  // namespace kerfa
