// kerfa_tools._balanced: the companion's native module, holding the balanced partition.
#include <array>
#include <cstdint>
#include <string>

#include "arguments.hpp"
#include "balanced.hpp"
#include "core/checked.hpp"
#include "conversions.hpp"
#include "errors.hpp"
#include "graph_type.hpp"
#include "process_object.hpp"
#include "reference.hpp"

namespace kerfa::py {

namespace {

constexpr std::array<const char*, 3> parameters = {"graph", "nparts", "imbalance"};
// All three parameters are required, so after a successful parse no slot is empty. The passing
// mode is left at its default, by position or keyword.
constexpr Signature signature = {"partition_balanced()", parameters, 3};

// kerfa.Graph, looked up once: its instances are the records this module reads.
ProcessObject kerfa_graph_type;

// The import happens when a call first needs the class, not while this module is being loaded.
PyObject* graph_class() {
    return kerfa_graph_type.get([] {
        const Owned module = check(PyImport_ImportModule("kerfa"));
        return check(PyObject_GetAttrString(module.get(), "Graph"));
    });
}

double to_double(Borrowed object) {
    const double value = PyFloat_AsDouble(object.get());
    // -1.0 is also a legitimate value, so only a pending exception tells a failed conversion from
    // a real -1.0.
    if (value == -1.0 && PyErr_Occurred() != nullptr) {
        throw PythonError{};
    }
    return value;
}

// Both items are made before the tuple, so a failure at any step releases what already exists.
// `PyTuple_SET_ITEM` takes over a reference, hence each `release`.
Owned result_tuple(const kerfa::KwayResult& result) {
    Owned edge_cut = to_int(std::int64_t{result.edge_cut});
    Owned part = to_list(result.part);
    Owned tuple = check(PyTuple_New(2));
    PyTuple_SET_ITEM(tuple.get(), 0, edge_cut.release());
    PyTuple_SET_ITEM(tuple.get(), 1, part.release());
    return tuple;
}

// Like kerfa.partition, the call holds the interpreter lock throughout and keeps no state.
PyObject* partition_balanced(PyObject* /*module*/, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    // No C++ exception may cross into the interpreter's C code, so every failure ends in the catch
    // below, which returns null.
    try {
        std::array<Borrowed, parameters.size()> arguments;
        parse_arguments(signature, args, nargs, kwnames, arguments);
        // The explicit return type keeps this a reference; a plain lambda would return the graph
        // by value and copy it.
        const kerfa::Graph& graph = convert_argument("graph", [&]() -> const kerfa::Graph& {
            return graph_record(arguments[0], graph_class());
        });
        // Arguments are converted in parameter order, so with several bad ones the note names the
        // first.
        const auto nparts = convert_argument("nparts", [&] { return to_unsigned(arguments[1]); });
        const double imbalance = convert_argument("imbalance", [&] { return to_double(arguments[2]); });
        // An empty string means the inputs are accepted; any other text becomes the ValueError's
        // message, before partitioning starts.
        const std::string refusal = kerfa::balanced_refusal(graph, nparts, imbalance);
        if (!refusal.empty()) {
            PyErr_SetString(PyExc_ValueError, refusal.c_str());
            throw PythonError{};
        }
        const kerfa::KwayResult result = kerfa::partition_balanced(graph, nparts, imbalance);
        return result_tuple(result).release();
    } catch (...) {
        translate_exception();
        return nullptr;
    }
}

// The interpreter picks the call signature from the flags, so they must match the function's real
// parameters; the cast hides a mismatch from the compiler.
PyMethodDef methods[] = {
    {"partition_balanced", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(partition_balanced)),
     METH_FASTCALL | METH_KEYWORDS,
     "partition_balanced(graph, nparts, imbalance)\n--\n\n"
     "The balanced partition of a kerfa.Graph; kerfa_tools.partition_balanced documents it."},
    {nullptr, nullptr, 0, nullptr},
};

// Declares that the module works without the interpreter lock, so importing it on a free-threaded
// build does not switch the lock on.
PyModuleDef_Slot slots[] = {
    {Py_mod_gil, Py_MOD_GIL_NOT_USED},
    {0, nullptr},
};

// A size of 0 means no per-module state. The definition must outlive the module, as must the two
// tables it points to, so all are static.
PyModuleDef definition = {
    .m_base = PyModuleDef_HEAD_INIT,
    .m_name = "kerfa_tools._balanced",
    .m_doc = "The native half of kerfa_tools.partition_balanced.",
    .m_size = 0,
    .m_methods = methods,
    .m_slots = slots,
    .m_traverse = nullptr,
    .m_clear = nullptr,
    .m_free = nullptr,
};

}  // namespace

}  // namespace kerfa::py

// NOLINTNEXTLINE(bugprone-reserved-identifier): CPython names the entry point of a module _balanced so
PyMODINIT_FUNC PyInit__balanced() { return PyModuleDef_Init(&kerfa::py::definition); }
