// The Graph type: constructor with its length checks, the n property, edge_cut and the printed form.
#include "graph_type.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "arguments.hpp"
#include "conversions.hpp"
#include "entry.hpp"
#include "process_object.hpp"

namespace kerfa::py {

namespace {

// The instance layout: the object header, then the record, placement-constructed once the
// interpreter has allocated the memory and destroyed in tp_dealloc. The record holds no Python
// references, so the type takes no part in cyclic garbage collection.
struct GraphObject {
    PyObject_HEAD
    kerfa::Graph graph;
};

GraphObject* as_graph_object(PyObject* object) noexcept { return reinterpret_cast<GraphObject*>(object); }

constexpr std::array<const char*, 5> constructor_parameters = {"n", "xadj", "adjncy", "adjwgt", "vwgt"};
constexpr Signature constructor_signature = {"Graph.__new__()", constructor_parameters, 3};
constexpr std::array<const char*, 1> edge_cut_parameters = {"part"};
constexpr Signature edge_cut_signature = {"Graph.edge_cut()", edge_cut_parameters, 1};

[[noreturn]] void value_error(const std::string& message) {
    PyErr_SetString(PyExc_ValueError, message.c_str());
    throw PythonError{};
}

// Absent and None both mean "no weights".
std::optional<std::vector<kerfa::weight>> optional_weights(const char* parameter, Borrowed object) {
    if (!object || Py_IsNone(object.get())) {
        return std::nullopt;
    }
    return convert_argument(parameter, [&] { return to_signed_array(object); });
}

Owned graph_new(PyTypeObject* type, Arguments arguments) {
    const auto n = convert_argument("n", [&] { return to_unsigned(arguments[0]); });
    auto xadj = convert_argument("xadj", [&] { return to_unsigned_array(arguments[1]); });
    auto adjncy = convert_argument("adjncy", [&] { return to_unsigned_array(arguments[2]); });
    auto adjwgt = optional_weights("adjwgt", arguments[3]);
    auto vwgt = optional_weights("vwgt", arguments[4]);

    // The library's own length rules, checked before any record is built: here a broken one
    // is the caller's ValueError rather than an internal error.
    const auto length_of = [](const auto& array) -> std::optional<std::uint64_t> {
        return array ? std::optional<std::uint64_t>(array->size()) : std::nullopt;
    };
    if (const auto mismatch =
            kerfa::length_mismatch(n, xadj.size(), adjncy.size(), length_of(adjwgt), length_of(vwgt))) {
        value_error(kerfa::describe(*mismatch));
    }

    kerfa::Graph graph = kerfa::new_graph(n, std::move(xadj), std::move(adjncy));
    if (adjwgt) {
        graph = kerfa::set_edge_weights(std::move(graph), std::move(*adjwgt));
    }
    if (vwgt) {
        graph = kerfa::set_vertex_weights(std::move(graph), std::move(*vwgt));
    }

    Owned self = check(type->tp_alloc(type, 0));  // on failure the record is released on the way out
    std::construct_at(&as_graph_object(self.get())->graph, std::move(graph));  // moving vectors cannot throw
    return self;
}

void graph_dealloc(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    std::destroy_at(&as_graph_object(self)->graph);
    type->tp_free(self);
    Py_DECREF(type);  // instances of a heap type own a reference to it
}

PyObject* graph_repr(PyObject* self) {
    return guarded([&] {
        const kerfa::Graph& graph = as_graph_object(self)->graph;
        const std::string text =
            "Graph(n=" + std::to_string(graph.n) + ", edges=" + std::to_string(graph.adjncy.size()) + ")";
        return check(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
    });
}

PyObject* graph_get_n(PyObject* self, void* /*closure*/) {
    return guarded([&] { return to_int(std::uint64_t{as_graph_object(self)->graph.n}); });
}

Owned graph_edge_cut(PyObject* self, Arguments arguments) {
    const auto part = convert_argument("part", [&] { return to_unsigned_array(arguments[0]); });
    return to_int(std::int64_t{kerfa::edge_cut(as_graph_object(self)->graph, part)});
}

constexpr const char* graph_doc =
    "Graph(n, xadj, adjncy, adjwgt=None, vwgt=None)\n--\n\n"
    "A graph in Compressed Sparse Row (CSR) format, ready for partitioning.";

constexpr const char* edge_cut_doc =
    "edge_cut($self, part)\n--\n\n"
    "Total weight of edges crossing the given partition assignment.";

// The slot tables are read by PyType_FromSpec only; the method and property tables must outlive
// the type, which lives for the rest of the process.
PyMethodDef graph_methods[] = {
    method<edge_cut_signature, graph_edge_cut>("edge_cut", edge_cut_doc),
    {},
};

PyGetSetDef graph_getset[] = {
    {.name = "n", .get = graph_get_n, .set = nullptr, .doc = nullptr, .closure = nullptr},
    {},
};

PyType_Slot graph_slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(constructor<constructor_signature, graph_new>)},
    {Py_tp_dealloc, reinterpret_cast<void*>(graph_dealloc)},
    {Py_tp_repr, reinterpret_cast<void*>(graph_repr)},
    {Py_tp_doc, const_cast<char*>(graph_doc)},
    {Py_tp_getset, graph_getset},
    {Py_tp_methods, graph_methods},
    {0, nullptr},
};

// No Py_TPFLAGS_BASETYPE: the class cannot be subclassed. Immutable, since one type object
// serves the whole process.
PyType_Spec graph_spec = {
    .name = "kerfa.Graph",
    .basicsize = sizeof(GraphObject),
    .itemsize = 0,
    .flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE,
    .slots = graph_slots,
};

ProcessObject graph_type_object;

}  // namespace

PyObject* graph_type() {
    return graph_type_object.get([] { return check(PyType_FromSpec(&graph_spec)); });
}

const kerfa::Graph& graph_record(Borrowed object) { return graph_record(object, graph_type()); }

const kerfa::Graph& graph_record(Borrowed object, PyObject* type) {
    if (PyObject_TypeCheck(object.get(), reinterpret_cast<PyTypeObject*>(type)) == 0) {
        raise_not_instance(object, type);
    }
    return as_graph_object(object.get())->graph;
}

}  // namespace kerfa::py
