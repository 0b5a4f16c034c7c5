// kerfa_tools._native.partition_balanced: the balanced partition, reading kerfa.Graph records through
// the bindings' own entry shell, argument parsing and conversions.
#include "partition_balanced.hpp"

#include <array>
#include <string>

#include "arguments.hpp"
#include "balanced_pipeline.hpp"
#include "conversions.hpp"
#include "entry.hpp"
#include "graph_type.hpp"
#include "process_object.hpp"

namespace kerfa_tools {

namespace {

using kerfa::py::Arguments;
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

// Like kerfa.partition, the call holds the interpreter lock throughout and keeps no state.
Owned partition_balanced(PyObject* /*module*/, Arguments arguments) {
    using kerfa::py::convert_argument;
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
    return kerfa::py::result_tuple(result);
}

}  // namespace

PyMethodDef partition_balanced_method() noexcept {
    return kerfa::py::method<signature, partition_balanced>(
        "partition_balanced",
        "partition_balanced(graph, nparts, imbalance)\n--\n\n"
        "The balanced partition of a kerfa.Graph; kerfa_tools.partition_balanced documents it.");
}

}  // namespace kerfa_tools
