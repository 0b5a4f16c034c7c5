// The hooks for the tests and the fuzz targets, on the fast path's coarsening step and loop.
#include "test_hooks.hpp"

#include <utility>

#include "coarsening/hierarchy.hpp"
#include "coarsening/step.hpp"
#include "core/input_rules.hpp"
#include "core/level.hpp"

namespace kerfa {

namespace {

// The identity ids 0 .. count-1: the coarse ids of a level in id order.
std::vector<vertex_id> identity_ids(std::uint64_t count) {
    std::vector<vertex_id> ids = filled<vertex_id>(count, 0);
    for (std::uint64_t i = 0; i < count; ++i) {
        ids[i] = i;
    }
    return ids;
}

// The graph is converted before the map is moved out, and the caller must hand over a level it no
// longer needs: afterwards its map is gone.
CoarseLevel to_coarse_level(Level<Wide>&& level) {
    CoarseLevel out;
    out.coarse_n = level.coarse.n;
    out.coarse_graph = to_graph(level.coarse);
    out.fine_to_coarse = std::move(level.fine_to_coarse);
    return out;
}

}  // namespace

Matching match_vertices(const Graph& graph) {
    StepScratch<Wide> scratch;
    Matching matching;
    // The coarse count is the return value, while the map is left in the scratch, so the map can
    // be taken only after this call.
    matching.coarse_n = match(InputView<true>{graph}, scratch);
    matching.fine_to_coarse = std::move(scratch.group);
    return matching;
}

Graph contract(const Graph& graph, std::span<const vertex_id> fine_to_coarse, vertex_id coarse_n) {
    StepScratch<Wide> scratch;
    // With identity ids a group keeps its number as its coarse id: for coarse_n = 3 the ids are 0,
    // 1, 2, and fine vertices mapped to 2 end up in coarse vertex 2.
    return to_graph(contract_with(InputView<true>{graph}, fine_to_coarse, coarse_n, identity_ids(coarse_n), scratch));
}

CoarseLevel coarsen_level(const Graph& graph) {
    StepScratch<Wide> scratch;
    return to_coarse_level(coarsen_step(InputView<true>{graph}, scratch, Placement::in_place));
}

std::vector<CoarseLevel> coarsen(const Graph& graph, vertex_id threshold) {
    std::vector<Level<Wide>> levels;
    // One scratch serves every step of the loop.
    StepScratch<Wide> scratch;
    (void)coarsen_levels(InputView<true>{graph}, threshold, Placement::in_place, ExactSteps{}, scratch, levels);
    std::vector<CoarseLevel> out;
    out.reserve(levels.size());
    // Converted in the order the loop stored them, so each map still leads onto the graph beside
    // it. With no levels the result is empty.
    for (Level<Wide>& level : levels) {
        out.push_back(to_coarse_level(std::move(level)));
    }
    return out;
}

KwayResult partition_kway(const Graph& graph, std::uint64_t nparts, KwayStats* stats, Storage storage) {
    // The part count goes to the pipeline and to the driver below, and both must get the same one.
    ExactPipeline pipeline(nparts, storage, stats);
    return partition_multilevel(graph, nparts, pipeline);
}

KwayResult partition_balanced(const Graph& graph, const BalancedRequest& request, Storage storage) {
    BalancedPipeline pipeline(graph, request, storage);
    // The count is read from the request, which the pipeline also holds, so the two agree.
    return partition_multilevel(graph, request.nparts, pipeline);
}

KwayResult partition_balanced(const Graph& graph, std::uint64_t nparts, double imbalance, Storage storage) {
    return partition_balanced(graph, plain_request(nparts, imbalance), storage);
}

}  // namespace kerfa
