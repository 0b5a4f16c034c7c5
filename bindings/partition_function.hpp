// The module function partition(graph, nparts).
#pragma once

#include "reference.hpp"

namespace kerfa::py {

// The method definition from which the module's execution step creates the built-in function.
[[nodiscard]] PyMethodDef* partition_definition() noexcept;

}  // namespace kerfa::py
