// kerfa_tools._native.partition_balanced: the balanced partition, reading kerfa.Graph records through
// the bindings' own entry shell, argument parsing and conversions.
#include "partition_balanced.hpp"

#include <array>
#include <string>
#include <vector>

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

constexpr std::array<const char*, 5> parameters = {"graph", "nparts", "imbalance", "target_weights", "fixed"};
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

// A sequence of floats (anything float() takes), each read by PyFloat_AsDouble; None is none.
std::vector<double> to_doubles(Borrowed object) {
    std::vector<double> values;
    if (object.get() == nullptr || object.get() == Py_None) {
        return values;
    }
    const Owned items = check(PySequence_Fast(object.get(), "a sequence of numbers is required"));
    const Py_ssize_t count = PySequence_Fast_GET_SIZE(items.get());
    values.reserve(static_cast<std::size_t>(count));
    for (Py_ssize_t i = 0; i < count; ++i) {
        values.push_back(to_double(Borrowed(PySequence_Fast_GET_ITEM(items.get(), i))));
    }
    return values;
}

// Like kerfa.partition, the call holds the interpreter lock throughout and keeps no state.
Owned partition_balanced(PyObject* /*module*/, Arguments arguments) {
    using kerfa::py::convert_argument;
    const kerfa::Graph& graph = convert_argument("graph", [&]() -> const kerfa::Graph& {
        return kerfa::py::graph_record(arguments[0], graph_class());
    });
    kerfa::BalancedRequest request;
    request.nparts = convert_argument("nparts", [&] { return kerfa::py::to_unsigned(arguments[1]); });
    request.imbalance = convert_argument("imbalance", [&] { return to_double(arguments[2]); });
    request.target_weights = convert_argument("target_weights", [&] { return to_doubles(arguments[3]); });
    if (arguments[4].get() != nullptr && arguments[4].get() != Py_None) {
        request.fixed = convert_argument("fixed", [&] { return kerfa::py::to_signed_array(arguments[4]); });
    }
    const std::string refusal = kerfa::balanced_refusal(graph, request);
    if (!refusal.empty()) {
        PyErr_SetString(PyExc_ValueError, refusal.c_str());
        throw PythonError{};
    }
    const kerfa::KwayResult result = kerfa::partition_balanced(graph, request);
    return kerfa::py::result_tuple(result);
}

}  // namespace

PyMethodDef partition_balanced_method() noexcept {
    return kerfa::py::method<signature, partition_balanced>(
        "partition_balanced",
        "partition_balanced(graph, nparts, imbalance, target_weights=None, fixed=None)\n--\n\n"
        "The balanced partition of a kerfa.Graph; kerfa_tools.partition_balanced documents it.");
}

}  // namespace kerfa_tools
