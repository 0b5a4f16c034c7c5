// partition(graph, nparts): the multilevel driver behind the module's one operation on graphs.
#include "partition_function.hpp"

#include <array>
#include <cstdint>

#include "arguments.hpp"
#include "core/checked.hpp"
#include "conversions.hpp"
#include "errors.hpp"
#include "graph_type.hpp"
#include "exact_pipeline.hpp"

namespace kerfa::py {

namespace {

constexpr std::array<const char*, 2> partition_parameters = {"graph", "nparts"};
constexpr Signature partition_signature = {"partition()", partition_parameters, 2};

// (edge cut, new list of part ids) as a tuple.
Owned result_tuple(const kerfa::KwayResult& result) {
    Owned edge_cut = to_int(std::int64_t{result.edge_cut});
    Owned part = to_list(result.part);
    Owned tuple = check(PyTuple_New(2));
    PyTuple_SET_ITEM(tuple.get(), 0, edge_cut.release());
    PyTuple_SET_ITEM(tuple.get(), 1, part.release());
    return tuple;
}

// The interpreter lock stays held throughout: the record is only read, and the call is short
// enough that handing the lock around would cost more than it gives.
PyObject* partition(PyObject* /*module*/, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    try {
        std::array<Borrowed, partition_parameters.size()> arguments;
        parse_arguments(partition_signature, args, nargs, kwnames, arguments);
        const kerfa::Graph& graph = convert_argument("graph", [&]() -> const kerfa::Graph& {
            return graph_record(arguments[0]);
        });
        const auto nparts = convert_argument("nparts", [&] { return to_unsigned(arguments[1]); });
        const kerfa::KwayResult result = kerfa::partition_kway(graph, nparts);
        try {
            return result_tuple(result).release();
        } catch (const PythonError&) {
            // The partition was computed but cannot be handed over: the interpreter's own error
            // goes to the unraisable hook, and the call ends as a failure of the module.
            PyErr_FormatUnraisable("Exception ignored while building the result of kerfa.partition()");
            kerfa::fail("partition() could not build its result");
        }
    } catch (...) {
        translate_exception();
        return nullptr;
    }
}

constexpr const char* partition_doc =
    "partition(graph, nparts)\n--\n\n"
    "partition(graph, nparts) -> (edge_cut, part)\n\n"
    "Partitions `graph` into `nparts` parts. `part[u]` is the 0-based part\n"
    "ID assigned to vertex `u`.";

PyMethodDef definition = {
    .ml_name = "partition",
    .ml_meth = reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(partition)),
    .ml_flags = METH_FASTCALL | METH_KEYWORDS,
    .ml_doc = partition_doc,
};

}  // namespace

PyMethodDef* partition_definition() noexcept { return &definition; }

}  // namespace kerfa::py
