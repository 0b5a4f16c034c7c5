// kerfa_tools._native.partition_balanced: the balanced partition of a kerfa.Graph record.
#pragma once

#include "reference.hpp"

namespace kerfa_tools {

// partition_balanced(graph, nparts, imbalance), a METH_FASTCALL | METH_KEYWORDS function: the
// record's balanced partition as (edge_cut, part), ValueError for what balanced_refusal names.
PyObject* partition_balanced(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

}  // namespace kerfa_tools
