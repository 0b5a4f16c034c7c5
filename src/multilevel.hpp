// The multilevel driver of both pipelines: coarsen, partition the coarsest graph, refine back level by level.
//
// The exact pipeline (exact_pipeline.hpp) and the balanced one (balanced_pipeline.hpp) are policies
// of this one driver. A pipeline supplies each step as a member:
//
//   reads_input_unchecked      true where its stages read the caller's graph through unchecked
//                              views from the start (it checks the graph in its early answers)
//   early_answer(graph, nparts) the answers that need no partitioning (early_answer below)
//   storage                    the storage of its levels (Storage)
//   stats                      where the stages' times go, or nullptr
//   prepare(graph)             what it needs of the graph, once no early answer applies
//   threshold(n, nparts)       the coarsening threshold; a graph at or below it is partitioned whole
//   partition_input(graph)     the answer for a graph partitioned whole
//   coarsen<W>(graph, t)       the hierarchy of levels down to t vertices
//   initial_partition(h)       the parts of the last explicit level of h, refined: an Uncoarsening<W>
//   before_projection(level, state), after_projection(level, state)
//                              what it carries with the parts from a level to the next finer one
//   refine(level, state), refine(graph, state)
//                              refinement of the next finer level (a Level<W>), or of the input
//   result(graph, state)       the answer from the input's parts
//
// Uncoarsening<W> holds at least `part` (the part of every position of the current level) and the
// refinement scratch `workspace` that every level uses in turn.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "coarsening/hierarchy.hpp"
#include "coarsening/step.hpp"
#include "core/graph.hpp"
#include "core/input_rules.hpp"
#include "core/level.hpp"
#include "core/widths.hpp"

namespace kerfa {

struct KwayResult {
    weight edge_cut = 0;
    std::vector<part_id> part;
};

// Where one call spent its time, for the benchmarks.
struct KwayStats {
    double coarsen_seconds = 0;
    double tail_coarsen_seconds = 0;  // the part of coarsen_seconds spent in the in-place tail
    double initial_seconds = 0;       // recursive bisection of the coarsest graph
    double refine_seconds = 0;        // refinement and projection, all levels
    double tail_refine_seconds = 0;   // the part of refine_seconds spent walking back the tail
    std::uint64_t explicit_levels = 0;
    std::uint64_t tail_levels = 0;
    std::uint64_t tail_levels_refined = 0;  // tail levels refined in full on their explicit graph
    // The room the call's main structures took, in bytes, each at its largest. The levels and the
    // tail are alive together at the end of coarsening, which is when the call's memory peaks; the
    // step scratch only until the last explicit level is made, refinement's state after.
    std::uint64_t level_bytes = 0;         // the explicit levels: graphs, ids and fine_to_coarse maps
    std::uint64_t step_scratch_bytes = 0;  // what a coarsening step uses while it runs
    std::uint64_t tail_bytes = 0;          // the tail's lists, indices and steps, after coarsening
    std::uint64_t refine_bytes = 0;        // refinement's state and the part vectors, on the input
};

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

// max(threshold_floor, 2 * nparts), saturated where the doubling would wrap: the exact pipeline's
// coarsening threshold, and the least of the balanced pipeline's.
[[nodiscard]] vertex_id coarsening_threshold(std::uint64_t nparts);

// The answer when there are at least as many parts as vertices: each vertex alone in its own
// part, so only the ids 0 .. n-1 occur however large nparts is.
[[nodiscard]] KwayResult each_vertex_alone(const Graph& graph);

// The answers that need no partitioning, tested in this order: an empty graph gives no parts,
// fewer than two parts put every vertex in part 0, and at least as many parts as vertices put
// each vertex alone. With `check_first` the graph must be well formed before that last answer
// (require_well_formed). None for every other request.
[[nodiscard]] std::optional<KwayResult> early_answer(const Graph& graph, std::uint64_t nparts, bool check_first);

namespace driver {

// Coarsest to finest: project through each level's map onto the next finer graph, drop that
// level (its graph and map are not needed again), refine on the finer graph.
template <class W, class Pipeline, class State>
void uncoarsen(const Graph& graph, std::vector<Level<W>>& levels, State& state, Pipeline& pipeline) {
    const StageTimer timer(pipeline.stats, &KwayStats::refine_seconds);
    state.workspace.reserve(graph.n);
    // Two part vectors, each placed once with room for the input, take turns level by level.
    std::vector<part_id> projected;
    reserve_checked(projected, graph.n);
    reserve_checked(state.part, graph.n);
    while (!levels.empty()) {
        pipeline.before_projection(levels.back(), state);
        project<typename W::id>(levels.back().fine_to_coarse, state.part, projected);
        state.part.swap(projected);
        pipeline.after_projection(levels.back(), state);
        levels.pop_back();
        if (levels.empty()) {
            pipeline.refine(graph, state);
        } else {
            pipeline.refine(levels.back(), state);
        }
    }
    if (pipeline.stats != nullptr) {
        pipeline.stats->refine_bytes = state.workspace.bytes() + bytes_of(state.part) + bytes_of(projected);
    }
}

template <class W, class Pipeline>
KwayResult multilevel(const Graph& graph, vertex_id threshold, Pipeline& pipeline) {
    Hierarchy<W> hierarchy;
    {
        const StageTimer timer(pipeline.stats, &KwayStats::coarsen_seconds);
        hierarchy = pipeline.template coarsen<W>(graph, threshold);
    }
    if (hierarchy.levels.empty()) {
        return pipeline.partition_input(graph);  // the first step formed no pair
    }
    auto state = pipeline.initial_partition(hierarchy);
    uncoarsen(graph, hierarchy.levels, state, pipeline);
    return pipeline.result(graph, std::move(state));
}

}  // namespace driver

// The answer of `pipeline` for `graph` in `nparts` parts: the early answers, then the graph
// partitioned whole when it is small, else the multilevel pipeline in the widths its storage asks
// and at least those widths_for(graph) gives.
template <class Pipeline>
KwayResult partition_multilevel(const Graph& graph, std::uint64_t nparts, Pipeline& pipeline) {
    if (std::optional<KwayResult> answer = pipeline.early_answer(graph, nparts)) {
        return std::move(*answer);
    }
    raise_allocator_threshold(graph.n * sizeof(part_id));
    pipeline.prepare(graph);
    const vertex_id threshold = pipeline.threshold(graph.n, nparts);
    if (graph.n <= threshold) {
        return pipeline.partition_input(graph);  // no coarsening step runs
    }
    if constexpr (!Pipeline::reads_input_unchecked) {
        // The first coarsening step reads every list; the plain loops fail there on any graph that
        // require_well_formed refuses, and nowhere on the others.
        require_well_formed(graph);
    }
    return with_widths(std::max(pipeline.storage.widths, widths_for(graph)),
                       [&]<class W>() { return driver::multilevel<W>(graph, threshold, pipeline); });
}

}  // namespace kerfa
