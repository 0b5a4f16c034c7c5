// Test-only extension exposing each library stage on plain lists, for the differential tests.
//
// A graph travels as a tuple (n, xadj, adjncy, adjwgt, vwgt) of an int and four lists of ints;
// an empty weight list means "no weights". Internal errors become kerfa_stages.InternalError.
// Every reference is held by the bindings' owned-reference holder, so that no early exit leaks.
#include "reference.hpp"  // Python.h first, as it asks

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <new>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "coarsening/hierarchy.hpp"
#include "coarsening/step.hpp"
#include "coarsening/tail/undo.hpp"
#include "core/graph.hpp"
#include "core/input_rules.hpp"
#include "initial/recursive_bisection.hpp"
#include "initial/region_growing.hpp"
#include "module_definition.hpp"
#include "exact_pipeline.hpp"
#include "refinement/kway_refinement.hpp"
#include "refinement/tail_walk.hpp"
#include "test_hooks.hpp"

namespace {

using kerfa::Graph;
using kerfa::py::Borrowed;
using kerfa::py::check;
using kerfa::py::Owned;
using kerfa::py::PythonError;

PyObject* internal_error = nullptr;

template <class T>
T to_int(PyObject* object) {
    if constexpr (std::is_signed_v<T>) {
        const long long value = PyLong_AsLongLong(object);
        if (value == -1 && PyErr_Occurred()) throw PythonError{};
        return static_cast<T>(value);
    } else {
        const unsigned long long value = PyLong_AsUnsignedLongLong(object);
        if (value == static_cast<unsigned long long>(-1) && PyErr_Occurred()) throw PythonError{};
        return static_cast<T>(value);
    }
}

// A 1-D buffer of 8-byte integers (numpy int64/uint64 arrays) is copied directly, so the
// benchmarks can hand over graphs of millions of entries.
template <class T>
bool from_buffer(PyObject* object, std::vector<T>& out) {
    if (!PyObject_CheckBuffer(object)) return false;
    Py_buffer view;
    if (PyObject_GetBuffer(object, &view, PyBUF_FORMAT | PyBUF_C_CONTIGUOUS) < 0) {
        PyErr_Clear();
        return false;
    }
    const bool ok = view.ndim == 1 && view.itemsize == 8 && view.format != nullptr &&
                    std::string_view(view.format).find_first_of("qQlL") != std::string_view::npos;
    if (ok) {
        out.resize(static_cast<std::size_t>(view.shape[0]));
        if (!out.empty()) std::memcpy(out.data(), view.buf, out.size() * sizeof(T));
    }
    PyBuffer_Release(&view);
    return ok;
}

template <class T>
std::vector<T> to_vector(PyObject* object) {
    if (std::vector<T> direct; from_buffer(object, direct)) return direct;
    const Owned fast = check(PySequence_Fast(object, "expected a sequence"));
    std::vector<T> out;
    const Py_ssize_t size = PySequence_Fast_GET_SIZE(fast.get());
    out.reserve(static_cast<std::size_t>(size));
    for (Py_ssize_t i = 0; i < size; ++i) out.push_back(to_int<T>(PySequence_Fast_GET_ITEM(fast.get(), i)));
    return out;
}

template <class T>
Owned int_of(T value) {
    if constexpr (std::is_signed_v<T>) {
        return check(PyLong_FromLongLong(static_cast<long long>(value)));
    } else {
        return check(PyLong_FromUnsignedLongLong(static_cast<unsigned long long>(value)));
    }
}

// A new tuple that takes over `items`: each is made (and owned) before the tuple is, so a failure
// in any of them releases the others.
template <class... Items>
Owned tuple_of(Items&&... items) {
    Owned tuple = check(PyTuple_New(static_cast<Py_ssize_t>(sizeof...(items))));
    Py_ssize_t i = 0;
    (PyTuple_SET_ITEM(tuple.get(), i++, items.release()), ...);
    return tuple;
}

// A new list with one item per element, made by `item` (which returns an Owned).
template <class Range, class Item>
Owned list_of(const Range& elements, Item&& item) {
    Owned list = check(PyList_New(static_cast<Py_ssize_t>(std::size(elements))));
    Py_ssize_t i = 0;
    for (const auto& element : elements) {
        // The list owns each item at once; a failure leaves it partly filled, which it frees.
        PyList_SET_ITEM(list.get(), i++, item(element).release());
    }
    return list;
}

template <class T>
Owned to_list(std::span<const T> values) {
    return list_of(values, [](T value) { return int_of(value); });
}

template <class T>
Owned to_list(const std::vector<T>& values) {
    return to_list(std::span<const T>(values));
}

Graph to_graph(PyObject* object) {
    if (!PyTuple_Check(object) || PyTuple_GET_SIZE(object) != 5) {
        PyErr_SetString(PyExc_TypeError, "a graph is a tuple (n, xadj, adjncy, adjwgt, vwgt)");
        throw PythonError{};
    }
    Graph graph;
    graph.n = to_int<std::uint64_t>(PyTuple_GET_ITEM(object, 0));
    graph.xadj = to_vector<std::uint64_t>(PyTuple_GET_ITEM(object, 1));
    graph.adjncy = to_vector<std::uint64_t>(PyTuple_GET_ITEM(object, 2));
    graph.adjwgt = to_vector<std::int64_t>(PyTuple_GET_ITEM(object, 3));
    graph.vwgt = to_vector<std::int64_t>(PyTuple_GET_ITEM(object, 4));
    return graph;
}

Owned from_graph(const Graph& graph) {
    return tuple_of(int_of(graph.n), to_list(graph.xadj), to_list(graph.adjncy), to_list(graph.adjwgt),
                    to_list(graph.vwgt));
}

Owned from_level(const kerfa::CoarseLevel& level) {
    return tuple_of(from_graph(level.coarse_graph), to_list(level.fine_to_coarse), int_of(level.coarse_n));
}

Owned from_levels(const std::vector<kerfa::CoarseLevel>& levels) { return list_of(levels, from_level); }

Owned none() { return Owned::share(Borrowed(Py_None)); }

template <class Body>
PyObject* guarded(PyObject* const* args, Py_ssize_t nargs, Py_ssize_t expected, Body body) {
    if (nargs != expected) {
        PyErr_Format(PyExc_TypeError, "expected %zd arguments, got %zd", expected, nargs);
        return nullptr;
    }
    try {
        return body(args).release();
    } catch (const PythonError&) {
        return nullptr;
    } catch (const kerfa::InternalError& error) {
        PyErr_SetString(internal_error, error.what());
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    }
    return nullptr;
}

#define STAGE(name, count, ...)                                                          \
    PyObject* name(PyObject*, PyObject* const* args, Py_ssize_t nargs) {                 \
        return guarded(args, nargs, count, [](PyObject* const* a) -> Owned __VA_ARGS__); \
    }

STAGE(py_weighted_degree, 2, {
    return int_of(kerfa::weighted_degree(to_graph(a[0]), to_int<std::uint64_t>(a[1])));
})
STAGE(py_edge_cut, 2, {
    const auto part = to_vector<std::uint64_t>(a[1]);
    return int_of(kerfa::edge_cut(to_graph(a[0]), part));
})
STAGE(py_match_vertices, 1, {
    const auto matching = kerfa::match_vertices(to_graph(a[0]));
    return tuple_of(to_list(matching.fine_to_coarse), int_of(matching.coarse_n));
})
STAGE(py_contract, 3, {
    const auto map = to_vector<std::uint64_t>(a[1]);
    return from_graph(kerfa::contract(to_graph(a[0]), map, to_int<std::uint64_t>(a[2])));
})
STAGE(py_coarsen_level, 1, { return from_level(kerfa::coarsen_level(to_graph(a[0]))); })
STAGE(py_coarsen, 2, {
    const auto levels = kerfa::coarsen(to_graph(a[0]), to_int<std::uint64_t>(a[1]));
    return from_levels(levels);
})
// Level sizes only, for measuring hierarchies too large to hand back whole.
STAGE(py_coarsen_sizes, 2, {
    const auto levels = kerfa::coarsen(to_graph(a[0]), to_int<std::uint64_t>(a[1]));
    std::vector<std::uint64_t> sizes;
    for (const auto& level : levels) {
        sizes.push_back(level.coarse_n);
        sizes.push_back(level.coarse_graph.adjncy.size());
    }
    return to_list(sizes);
})
bool same_graph(const Graph& a, const Graph& b) {
    return a.n == b.n && a.xadj == b.xadj && a.adjncy == b.adjncy && a.adjwgt == b.adjwgt && a.vwgt == b.vwgt;
}

// The levels of coarsen(): the first built as the driver builds it (placed in breadth-first
// order), every later one in place by a coarsening tail, each handed back in id order. On the way
// back each undone step must give the level's graph again. `wide` runs the 64-bit storage.
template <class W>
std::vector<kerfa::CoarseLevel> levels_via_tail(const Graph& graph, std::uint64_t threshold) {
    std::vector<kerfa::CoarseLevel> levels;
    if (graph.n <= threshold) {
        return levels;
    }
    kerfa::require_well_formed(graph);
    kerfa::StepScratch<W> scratch;
    kerfa::Level<W> first = kerfa::coarsen_step(kerfa::InputView<false>{graph}, scratch, kerfa::Placement::breadth_first);
    if (first.coarse.n >= graph.n) {
        return levels;
    }
    kerfa::CoarseLevel level0;
    level0.coarse_graph = kerfa::to_graph(first.coarse);
    level0.coarse_n = first.coarse.n;
    for (const auto place : first.fine_to_coarse) {
        level0.fine_to_coarse.push_back(first.coarse.ids[place]);
    }
    levels.push_back(std::move(level0));
    auto tail = kerfa::start_tail(first.coarse);
    while (tail.alive_count > threshold && kerfa::tail_step(tail) > 0) {
        kerfa::CoarseLevel level;
        level.coarse_graph = kerfa::to_graph(kerfa::tail_level(tail));
        level.fine_to_coarse = kerfa::last_step_map(tail);
        level.coarse_n = level.coarse_graph.n;
        levels.push_back(std::move(level));
    }
    for (std::size_t k = levels.size() - 1; k > 0; --k) {
        kerfa::undo_step(tail);
        if (!same_graph(kerfa::to_graph(kerfa::tail_level(tail)), levels[k - 1].coarse_graph)) {
            PyErr_Format(PyExc_AssertionError, "undoing step %zu did not restore its finer level", k);
            throw PythonError{};
        }
    }
    return levels;
}
// Runs `run.template operator()<W>()` with the widths a partition call would use, or the 64-bit ones.
template <class Run>
Owned with_widths(const Graph& graph, bool wide, Run&& run) {
    switch (wide ? kerfa::WidthChoice::wide : kerfa::widths_for(graph)) {
        case kerfa::WidthChoice::narrow:
            return run.template operator()<kerfa::Narrow>();
        case kerfa::WidthChoice::narrow_ids:
            return run.template operator()<kerfa::NarrowIds>();
        case kerfa::WidthChoice::wide:
            break;
    }
    return run.template operator()<kerfa::Wide>();
}
STAGE(py_coarsen_via_tail, 3, {
    const Graph graph = to_graph(a[0]);
    const auto threshold = to_int<std::uint64_t>(a[1]);
    return with_widths(graph, to_int<std::uint64_t>(a[2]) != 0,
                       [&]<class W>() { return from_levels(levels_via_tail<W>(graph, threshold)); });
})
// (explicit levels, tail steps, seconds) of building the hierarchy, for the benchmarks.
STAGE(py_hierarchy_profile, 2, {
    const Graph graph = to_graph(a[0]);
    const auto threshold = to_int<std::uint64_t>(a[1]);
    kerfa::require_well_formed(graph);
    const auto start = std::chrono::steady_clock::now();
    const auto [levels, stop, scratch_bytes] =
        kerfa::coarsen_explicit<kerfa::Wide>(graph, threshold, kerfa::automatic_storage(graph).first);
    std::uint64_t tail_steps = 0;
    if (stop == kerfa::CoarseningStop::slowed_down) {
        tail_steps = kerfa::steps(kerfa::coarsen_in_place(levels.back().coarse, threshold));
    }
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    return check(Py_BuildValue("(KKd)", static_cast<unsigned long long>(levels.size()),
                               static_cast<unsigned long long>(tail_steps), seconds.count()));
})
// The driver's walk back through a coarsening tail, refining every `full_every`-th level in full
// (0: only where needed). Returns the part vector of the tail's first graph in id order, or None
// without a tail.
template <class W>
Owned tail_partition(const Graph& graph, std::uint64_t nparts, std::uint64_t full_every) {
    const std::uint64_t threshold = kerfa::coarsening_threshold(nparts);
    if (graph.n <= threshold) {
        return none();
    }
    kerfa::require_well_formed(graph);
    auto [levels, stop, scratch_bytes] = kerfa::coarsen_explicit<W>(graph, threshold, kerfa::Placement::breadth_first);
    if (stop != kerfa::CoarseningStop::slowed_down) {
        return none();
    }
    auto tail = kerfa::coarsen_in_place(levels.back().coarse, threshold);
    const auto coarsest = kerfa::tail_level(tail);
    const auto by_id = kerfa::recursive_bisection(kerfa::to_graph(coarsest), nparts);
    std::vector<kerfa::part_id> part(coarsest.n);
    for (std::uint64_t p = 0; p < coarsest.n; ++p) {
        part[p] = by_id[coarsest.ids[p]];
    }
    kerfa::RefineWorkspace<W> workspace;
    kerfa::refine_level(coarsest, std::span<kerfa::part_id>(part), nparts, kerfa::refinement_passes, workspace);
    const auto first = kerfa::refine_through_tail(tail, part, nparts, kerfa::refinement_passes, workspace, full_every).part;
    const auto& start = levels.back().coarse;
    std::vector<kerfa::part_id> in_id_order(start.n);
    for (std::uint64_t p = 0; p < start.n; ++p) {
        in_id_order[start.ids[p]] = first[p];
    }
    return to_list(in_id_order);
}
STAGE(py_tail_partition, 4, {
    const Graph graph = to_graph(a[0]);
    const auto nparts = to_int<std::uint64_t>(a[1]);
    const auto full_every = to_int<std::uint64_t>(a[2]);
    return with_widths(graph, to_int<std::uint64_t>(a[3]) != 0,
                       [&]<class W>() { return tail_partition<W>(graph, nparts, full_every); });
})
// Seconds per stage of one partition_kway call, for the benchmarks, with the seconds of that same
// call as a whole ("call seconds", which the stages add up to at most) and of handing the graph
// over beforehand ("convert seconds"), so that every stage figure sits next to its own total.
STAGE(py_partition_profile, 2, {
    using clock = std::chrono::steady_clock;
    const auto convert_start = clock::now();
    const Graph graph = to_graph(a[0]);
    const auto nparts = to_int<std::uint64_t>(a[1]);
    const auto call_start = clock::now();
    kerfa::KwayStats stats;
    const auto result = kerfa::partition_kway(graph, nparts, &stats);
    const std::chrono::duration<double> call_seconds = clock::now() - call_start;
    const std::chrono::duration<double> convert_seconds = call_start - convert_start;
    (void)result;
    return check(Py_BuildValue(
        "{s:d,s:d,s:d,s:d,s:d,s:d,s:d,s:K,s:K,s:K,s:K,s:K,s:K,s:K}", "convert seconds", convert_seconds.count(),
        "call seconds", call_seconds.count(), "coarsen seconds", stats.coarsen_seconds, "tail coarsen seconds",
        stats.tail_coarsen_seconds, "initial seconds", stats.initial_seconds, "refine seconds", stats.refine_seconds,
        "tail refine seconds", stats.tail_refine_seconds, "explicit levels",
        static_cast<unsigned long long>(stats.explicit_levels), "tail levels",
        static_cast<unsigned long long>(stats.tail_levels), "tail levels refined",
        static_cast<unsigned long long>(stats.tail_levels_refined), "level bytes",
        static_cast<unsigned long long>(stats.level_bytes), "step scratch bytes",
        static_cast<unsigned long long>(stats.step_scratch_bytes), "tail bytes",
        static_cast<unsigned long long>(stats.tail_bytes), "refine bytes",
        static_cast<unsigned long long>(stats.refine_bytes)));
})
STAGE(py_grow_bisection, 1, { return to_list(kerfa::grow_bisection(to_graph(a[0]))); })
STAGE(py_extract_subgraph, 2, {
    const auto vertices = to_vector<std::uint64_t>(a[1]);
    return from_graph(kerfa::extract_subgraph(to_graph(a[0]), vertices));
})
STAGE(py_recursive_bisection, 2, {
    return to_list(kerfa::recursive_bisection(to_graph(a[0]), to_int<std::uint64_t>(a[1])));
})
STAGE(py_max_part_weight, 2, {
    return int_of(kerfa::max_part_weight_for(to_int<std::int64_t>(a[0]), to_int<std::uint64_t>(a[1])));
})
STAGE(py_refine_kway, 4, {
    auto part = to_vector<std::uint64_t>(a[1]);
    kerfa::refine_kway(to_graph(a[0]), part, to_int<std::uint64_t>(a[2]), to_int<std::uint64_t>(a[3]));
    return to_list(part);
})
STAGE(py_partition_kway, 2, {
    const auto result = kerfa::partition_kway(to_graph(a[0]), to_int<std::uint64_t>(a[1]));
    return tuple_of(int_of(result.edge_cut), to_list(result.part));
})
// partition_kway with the 64-bit storage and the breadth-first placement forced, whatever the graph
// would get.
STAGE(py_partition_kway_wide, 2, {
    const kerfa::Storage storage{kerfa::WidthChoice::wide, kerfa::Placement::breadth_first};
    const auto result = kerfa::partition_kway(to_graph(a[0]), to_int<std::uint64_t>(a[1]), nullptr, storage);
    return tuple_of(int_of(result.edge_cut), to_list(result.part));
})

// The driver's tuning as the library fixes it, for tests that compose the stages by hand.
STAGE(py_coarsening_threshold, 1, { return int_of(kerfa::coarsening_threshold(to_int<std::uint64_t>(a[0]))); })

#define ENTRY(name)                                                                             \
    {.ml_name = #name, .ml_meth = reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(py_##name)), \
     .ml_flags = METH_FASTCALL, .ml_doc = nullptr}
PyMethodDef methods[] = {
    ENTRY(weighted_degree),     ENTRY(edge_cut),          ENTRY(match_vertices),
    ENTRY(contract),            ENTRY(coarsen_level),     ENTRY(coarsen),
    ENTRY(coarsen_sizes),       ENTRY(coarsen_via_tail),  ENTRY(hierarchy_profile),
    ENTRY(tail_partition),      ENTRY(partition_profile), ENTRY(grow_bisection),
    ENTRY(extract_subgraph),    ENTRY(recursive_bisection), ENTRY(max_part_weight),
    ENTRY(refine_kway),         ENTRY(partition_kway),    ENTRY(partition_kway_wide),
    ENTRY(coarsening_threshold),
    {},
};

int exec_module(PyObject* module) {
    try {
        internal_error = check(PyErr_NewException("kerfa_stages.InternalError", nullptr, nullptr)).release();
        kerfa::py::check_status(PyModule_AddObjectRef(module, "InternalError", internal_error));
        // The library's tuning, for the tests and the benchmark, which never copy it.
        kerfa::py::check_status(
            PyModule_Add(module, "refinement_passes", int_of(kerfa::refinement_passes).release()));
        kerfa::py::check_status(PyModule_Add(module, "threshold_floor", int_of(kerfa::threshold_floor).release()));
        kerfa::py::check_status(PyModule_Add(module, "balance_factor", PyFloat_FromDouble(kerfa::balance_factor)));
        return 0;
    } catch (const PythonError&) {
        return -1;
    }
}

kerfa::py::ModuleDefinition definition(
    {.name = "kerfa_stages", .doc = "Library stages, for tests only.", .methods = methods, .exec = exec_module});

}  // namespace

PyMODINIT_FUNC PyInit_kerfa_stages() { return definition.init(); }
