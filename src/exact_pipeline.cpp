// The exact pipeline's entry: the multilevel driver under the exact rules, in the storage a call chooses.
#include "exact_pipeline.hpp"

namespace kerfa {

KwayResult partition_kway(const Graph& graph, std::uint64_t nparts, KwayStats* stats) {
    ExactPipeline pipeline(nparts, automatic_storage(graph), stats);
    return partition_multilevel(graph, nparts, pipeline);
}

}  // namespace kerfa
