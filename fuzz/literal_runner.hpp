// The literal pipeline's entry point for the differential harness, compiled apart in
// literal_runner.cpp (the header's types are shared; its loops run only from there).
#pragma once

#include <cstdint>

#include "core/graph.hpp"
#include "literal_pipeline.hpp"

namespace kerfa::literal {

[[nodiscard]] Result run_partition_kway(const Graph& graph, std::uint64_t nparts);

}  // namespace kerfa::literal
