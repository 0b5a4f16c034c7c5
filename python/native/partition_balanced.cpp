// kerfa_tools._native.partition_balanced: the balanced partition, reading kerfa.Graph records through
// the bindings' own argument parsing, conversions and error translation.
#include "partition_balanced.hpp"

#include <array>
#include <cstdint>
#include <string>

#include "arguments.hpp"
#include "balanced_pipeline.hpp"
#include "conversions.hpp"
#include "core/checked.hpp"
#include "errors.hpp"
#include "graph_type.hpp"
#include "process_object.hpp"

namespace kerfa_tools {

namespace {

using kerfa::py::Borrowed;
using kerfa::py::check;
using kerfa::py::Owned;
using kerfa::py::PythonError;

constexpr std::array<const char*, 3> parameters = {"graph", "nparts", "imbalance"};
constexpr kerfa::py::Signature signature = {"partition_balanced()", parameters, 3};

// kerfa.Graph, looked up once: its instances are the records this module reads (this module's own
// copy of the Graph type is never made).
kerfa::py::ProcessObject kerfa_graph_type;

PyObject* graph_class() {
    return kerfa_graph_type.get([] {
        const Owned module = check(PyImport_ImportModule("kerfa"));
        return check(PyObject_GetAttrString(module.get(), "Graph"));
    });
}

double to_double(Borrowed object) {
    const double value = PyFloat_AsDouble(object.get());
    if (value == -1.0 && PyErr_Occurred() != nullptr) {
        throw PythonError{};
    }
    return value;
}

Owned result_tuple(const kerfa::KwayResult& result) {
    Owned edge_cut = kerfa::py::to_int(std::int64_t{result.edge_cut});
    Owned part = kerfa::py::to_list(result.part);
    Owned tuple = check(PyTuple_New(2));
    PyTuple_SET_ITEM(tuple.get(), 0, edge_cut.release());
    PyTuple_SET_ITEM(tuple.get(), 1, part.release());
    return tuple;
}

}  // namespace

// Like kerfa.partition, the call holds the interpreter lock throughout and keeps no state.
PyObject* partition_balanced(PyObject* /*module*/, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    using kerfa::py::convert_argument;
    try {
        std::array<Borrowed, parameters.size()> arguments;
        kerfa::py::parse_arguments(signature, args, nargs, kwnames, arguments);
        const kerfa::Graph& graph = convert_argument("graph", [&]() -> const kerfa::Graph& {
            return kerfa::py::graph_record(arguments[0], graph_class());
        });
        const auto nparts = convert_argument("nparts", [&] { return kerfa::py::to_unsigned(arguments[1]); });
        const double imbalance = convert_argument("imbalance", [&] { return to_double(arguments[2]); });
        const std::string refusal = kerfa::balanced_refusal(graph, nparts, imbalance);
        if (!refusal.empty()) {
            PyErr_SetString(PyExc_ValueError, refusal.c_str());
            throw PythonError{};
        }
        const kerfa::KwayResult result = kerfa::partition_balanced(graph, nparts, imbalance);
        return result_tuple(result).release();
    } catch (...) {
        kerfa::py::translate_exception();
        return nullptr;
    }
}

}  // namespace kerfa_tools
