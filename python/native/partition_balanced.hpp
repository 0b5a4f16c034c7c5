// kerfa_tools._native.partition_balanced: the balanced partition of a kerfa.Graph record.
#pragma once

#include "reference.hpp"

namespace kerfa_tools {

// The method definition of partition_balanced(graph, nparts, imbalance): the record's balanced
// partition as (edge_cut, part), ValueError for what balanced_refusal names.
[[nodiscard]] PyMethodDef partition_balanced_method() noexcept;

}  // namespace kerfa_tools
