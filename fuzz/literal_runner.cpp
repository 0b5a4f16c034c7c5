// The literal pipeline in a unit of its own, built without coverage instrumentation or
// AddressSanitizer: it is the reference, not the code under test, and it is by far the slower side.
#include "literal_runner.hpp"

#include "literal_pipeline.hpp"

namespace kerfa::literal {

Result run_partition_kway(const Graph& graph, std::uint64_t nparts) { return partition_kway(graph, nparts); }

}  // namespace kerfa::literal
