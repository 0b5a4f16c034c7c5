// Both pipelines' fixed tuning, in one place: the stages, the benchmark and the tests read it from here.
#pragma once

#include <cstdint>

#include "core/graph.hpp"

namespace kerfa {

// ---- The exact pipeline (kerfa.partition): its rules fix these, and every answer depends on them.

// Coarsening goes down to max(threshold_floor, 2 * nparts) vertices (coarsening_threshold),
// every level is refined with up to refinement_passes passes, and refinement keeps every part at
// most ceil(balance_factor x the average part weight) (max_part_weight_for).
inline constexpr vertex_id threshold_floor = 20;
inline constexpr std::uint64_t refinement_passes = 10;
inline constexpr double balance_factor = 1.05;

// ---- Where a call stores its levels (the same answers either way).

// A coarsening step that removes fewer than one vertex in slow_step_share of its level has slowed
// down: the exact pipeline goes on in the in-place tail from there, and the balanced pipeline's
// coarsening stops.
inline constexpr std::uint64_t slow_step_share = 16;
// Inputs with more vertices than this get their first coarse level placed in a breadth-first order.
// Below it the levels' arrays mostly fit in the caches, and the order's own cost outweighs what it
// saves (on shuffled 2D grids: 8 % slower at 10^6 vertices with it, even at 10^7, 22 % faster at
// 2.5 x 10^7).
inline constexpr std::uint64_t breadth_first_vertices = std::uint64_t{1} << 22;

// ---- The balanced pipeline (kerfa_tools.partition_balanced): choices of its own, each measured
// on the benchmark's graphs.
namespace balanced {

// The heaviest pair coarsening may form, as a share of the part bound: coarse vertices stay small
// enough for region growing and refinement to place them where the bound needs them.
inline constexpr weight pair_cap_divisor = 2;

// The k-way coarsening stops at a graph large enough for the initial partition to matter: at least
// `per_part` vertices a part and 1 / (`input_share` x the depth of the recursive bisection) of the
// input, and a graph of up to `whole_graph` vertices is not coarsened at all. The initial
// partition, a recursive bisection whose every bisection is multilevel with refinement that may
// climb through worse cuts, finds better cuts than the k-way refinement of the levels above it, at
// the cost of coarsening its graph once for every level of the recursion: these shares keep that
// cost below the rest of the call's.
inline constexpr std::uint64_t per_part = 100;
inline constexpr std::uint64_t input_share = 20;
inline constexpr std::uint64_t whole_graph = 20000;

// Even coarsening caps each step's pairs at `level_share` times the average vertex weight of its
// fine level.
inline constexpr double level_share = 6.0;

// A bisection's coarsening stops at `coarse_target` vertices, its pairs capped at 1 / `cap_share`
// of the total weight as well.
inline constexpr std::uint64_t coarse_target = 100;
inline constexpr weight cap_share = 40;

// A bisection's coarsest graph is grown from `tries` seeds, or from `large_tries` when the
// bisection's graph has more than `large_graph` vertices: the tries cost the same on every
// coarsest graph of about `coarse_target` vertices, and beside the rest of a large bisection that
// is little, while a large graph has more ways to go wrong (on a 100^3 grid the best of eight
// tries still ends with a step in its plane).
inline constexpr std::uint64_t tries = 8;
inline constexpr std::uint64_t large_tries = 16;
inline constexpr std::uint64_t large_graph = 20000;

// The best few tries (the effort's `carried`) go up the levels together until a level has more than
// `carried_limit` vertices or more than `carried_size` vertices and entries together (the coarse
// levels of a graph with hubs are dense); from there only the best of them does.
inline constexpr std::uint64_t carried_limit = 2000;
inline constexpr std::uint64_t carried_size = 16000;

// A bisection runs up to `bisection_passes` two-way passes on each of its levels (a two-part call's
// own levels run refinement_passes).
inline constexpr std::uint64_t bisection_passes = 8;

// A two-way pass gives up `n / two_way_patience_share` moves after its best state, within
// [two_way_patience_least, two_way_patience_most] (a few dozen moves climb out of a poor state on
// a small graph; past a couple of thousand on a large one a climb rarely comes back down).
inline constexpr std::uint64_t two_way_patience_share = 8;
inline constexpr std::uint64_t two_way_patience_least = 64;
inline constexpr std::uint64_t two_way_patience_most = 2000;

// Hill climbing after the greedy refinement of a level gives up `n / climb_patience_share` moves
// after its best cut, within [climb_patience_least, climb_patience_most]: more on larger levels (on
// grids, whose many equal gains make long plateaus, the longer climbs keep finding lower cuts; on
// meshes they end early). A climbing pass also ends once it has read `climb_work` times the
// level's lists: on dense graphs (the coarse levels of a graph with hubs) every move offers many
// long lists anew.
inline constexpr std::uint64_t climb_patience_share = 64;
inline constexpr std::uint64_t climb_patience_least = 300;
inline constexpr std::uint64_t climb_patience_most = 1000;
inline constexpr std::uint64_t climb_work = 4;

// Rebalancing and hill climbing weigh a vertex with a list longer than `long_list` (a hub) once,
// instead of anew after each move of one of its many neighbours.
inline constexpr std::uint64_t long_list = 256;

// A graph has hubs when the mean square of its list lengths is more than `hub_spread` times their
// squared mean (1 on a grid, about 1.1 on meshes and random geometric graphs, near 3 when a few
// vertices are linked to a large share of the rest).
inline constexpr double hub_spread = 2.0;

// How hard a call works: how many of a bisection's best tries go up its small levels together, how
// long its two-way passes keep at it (entries read a move of their patience), and how many passes
// its hill climbs have. A graph with hubs has dense coarse levels, and every move on it reads long
// lists: its bisections take only their best try up the levels, its two-way passes give up after
// half the reading, and its hill climbs have half the passes. Its cut hardly changes; its time
// about halves.
struct Effort {
    std::uint64_t carried = 4;
    std::uint64_t entries_a_move = 4;
    std::uint64_t climb_passes = 8;
};
inline constexpr Effort usual_effort{};
inline constexpr Effort hub_effort{.carried = 1, .entries_a_move = 2, .climb_passes = 4};

}  // namespace balanced

}  // namespace kerfa
