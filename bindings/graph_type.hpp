// The Python type kerfa.Graph: an immutable CSR graph record behind the constructor, n and edge_cut.
#pragma once

#include "core/graph.hpp"
#include "reference.hpp"

namespace kerfa::py {

// The Graph type object, created once per process on first use; throws PythonError if creating
// it fails.
[[nodiscard]] PyObject* graph_type();

// The record of a Graph instance, borrowed for as long as the instance lives; throws PythonError
// with a TypeError if `object` is not a Graph.
[[nodiscard]] const kerfa::Graph& graph_record(Borrowed object);

// The same for the Graph type `type` of another copy of these bindings (the companion's native
// module reads the records of kerfa.Graph, whose instances have this layout).
[[nodiscard]] const kerfa::Graph& graph_record(Borrowed object, PyObject* type);

}  // namespace kerfa::py
