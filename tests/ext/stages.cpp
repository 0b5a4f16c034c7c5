// Test-only extension exposing each library stage on plain lists, for the differential tests.
//
// A graph travels as a tuple (n, xadj, adjncy, adjwgt, vwgt) of an int and four lists of ints;
// an empty weight list means "no weights". Internal errors become kerfa_stages.InternalError.
// Every function goes through the bindings' entry shell, and every reference is held by their
// owned-reference holder, so that no early exit leaks.
#include "reference.hpp"  // Python.h first, as it asks

#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "arguments.hpp"
#include "coarsening/hierarchy.hpp"
#include "coarsening/step.hpp"
#include "coarsening/tail/undo.hpp"
#include "conversions.hpp"
#include "core/graph.hpp"
#include "core/input_rules.hpp"
#include "entry.hpp"
#include "initial/recursive_bisection.hpp"
#include "initial/region_growing.hpp"
#include "module_definition.hpp"
#include "exact_pipeline.hpp"
#include "process_object.hpp"
#include "refinement/kway_refinement.hpp"
#include "refinement/tail_walk.hpp"
#include "test_hooks.hpp"

namespace {

namespace py = kerfa::py;
using kerfa::Graph;
using kerfa::py::Arguments;
using kerfa::py::Borrowed;
using kerfa::py::check;
using kerfa::py::Owned;
using kerfa::py::Passing;
using kerfa::py::PythonError;
using kerfa::py::Signature;

// The module's own internal-error class, an Exception (unlike kerfa's), made once: the
// differential tests catch it beside the literal reference's own error.
py::ProcessObject internal_error;

PyObject* stage_internal_error() {
    return internal_error.get([] { return check(PyErr_NewException("kerfa_stages.InternalError", nullptr, nullptr)); });
}

// An int argument, read as the C API reads one.
template <class T>
T to_int(Borrowed object) {
    if constexpr (std::is_signed_v<T>) {
        return static_cast<T>(py::long_as_signed(object));
    } else {
        return static_cast<T>(py::long_as_unsigned(object));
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
std::vector<T> to_vector(Borrowed object) {
    if (std::vector<T> direct; from_buffer(object.get(), direct)) return direct;
    const Owned fast = check(PySequence_Fast(object.get(), "expected a sequence"));
    std::vector<T> out;
    const Py_ssize_t size = PySequence_Fast_GET_SIZE(fast.get());
    out.reserve(static_cast<std::size_t>(size));
    for (Py_ssize_t i = 0; i < size; ++i) out.push_back(to_int<T>(Borrowed(PySequence_Fast_GET_ITEM(fast.get(), i))));
    return out;
}

Graph to_graph(Borrowed argument) {
    PyObject* object = argument.get();
    if (!PyTuple_Check(object) || PyTuple_GET_SIZE(object) != 5) {
        PyErr_SetString(PyExc_TypeError, "a graph is a tuple (n, xadj, adjncy, adjwgt, vwgt)");
        throw PythonError{};
    }
    Graph graph;
    graph.n = to_int<std::uint64_t>(Borrowed(PyTuple_GET_ITEM(object, 0)));
    graph.xadj = to_vector<std::uint64_t>(Borrowed(PyTuple_GET_ITEM(object, 1)));
    graph.adjncy = to_vector<std::uint64_t>(Borrowed(PyTuple_GET_ITEM(object, 2)));
    graph.adjwgt = to_vector<std::int64_t>(Borrowed(PyTuple_GET_ITEM(object, 3)));
    graph.vwgt = to_vector<std::int64_t>(Borrowed(PyTuple_GET_ITEM(object, 4)));
    return graph;
}

// The results, through the bindings' conversions (int_of keeps the name apart from to_int<T>,
// which reads an argument).
Owned int_of(std::uint64_t value) { return py::to_int(value); }
Owned int_of(std::int64_t value) { return py::to_int(value); }
using py::to_list;
using py::tuple_of;

Owned from_graph(const Graph& graph) {
    return tuple_of(int_of(graph.n), to_list(graph.xadj), to_list(graph.adjncy), to_list(graph.adjwgt),
                    to_list(graph.vwgt));
}

Owned from_level(const kerfa::CoarseLevel& level) {
    return tuple_of(from_graph(level.coarse_graph), to_list(level.fine_to_coarse), int_of(level.coarse_n));
}

Owned from_levels(const std::vector<kerfa::CoarseLevel>& levels) { return py::list_of(levels, from_level); }

// One stage function, by position only, through the bindings' entry shell: its name, its
// parameters' names (a parenthesised list) and its body, which reads the arguments as `a`.
#define STAGE_PARAMETERS(...) __VA_ARGS__
#define STAGE(name, parameters, ...)                                                                   \
    constexpr auto name##_parameters = std::to_array<const char*>({STAGE_PARAMETERS parameters});     \
    constexpr Signature name##_signature = {#name, name##_parameters, name##_parameters.size(),      \
                                            Passing::position_only_counted};                         \
    Owned py_##name(PyObject* /*module*/, Arguments a) __VA_ARGS__

STAGE(weighted_degree, ("graph", "vertex"), {
    return int_of(kerfa::weighted_degree(to_graph(a[0]), to_int<std::uint64_t>(a[1])));
})
STAGE(edge_cut, ("graph", "part"), {
    const auto part = to_vector<std::uint64_t>(a[1]);
    return int_of(kerfa::edge_cut(to_graph(a[0]), part));
})
STAGE(match_vertices, ("graph"), {
    const auto matching = kerfa::match_vertices(to_graph(a[0]));
    return tuple_of(to_list(matching.fine_to_coarse), int_of(matching.coarse_n));
})
STAGE(contract, ("graph", "fine_to_coarse", "coarse_n"), {
    const auto map = to_vector<std::uint64_t>(a[1]);
    return from_graph(kerfa::contract(to_graph(a[0]), map, to_int<std::uint64_t>(a[2])));
})
STAGE(coarsen_level, ("graph"), { return from_level(kerfa::coarsen_level(to_graph(a[0]))); })
STAGE(coarsen, ("graph", "threshold"), {
    const auto levels = kerfa::coarsen(to_graph(a[0]), to_int<std::uint64_t>(a[1]));
    return from_levels(levels);
})
// Level sizes only, for measuring hierarchies too large to hand back whole.
STAGE(coarsen_sizes, ("graph", "threshold"), {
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
STAGE(coarsen_via_tail, ("graph", "threshold", "wide"), {
    const Graph graph = to_graph(a[0]);
    const auto threshold = to_int<std::uint64_t>(a[1]);
    return with_widths(graph, to_int<std::uint64_t>(a[2]) != 0,
                       [&]<class W>() { return from_levels(levels_via_tail<W>(graph, threshold)); });
})
// (explicit levels, tail steps, seconds) of building the hierarchy, for the benchmarks.
STAGE(hierarchy_profile, ("graph", "threshold"), {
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
        return py::none();
    }
    kerfa::require_well_formed(graph);
    auto [levels, stop, scratch_bytes] = kerfa::coarsen_explicit<W>(graph, threshold, kerfa::Placement::breadth_first);
    if (stop != kerfa::CoarseningStop::slowed_down) {
        return py::none();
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
STAGE(tail_partition, ("graph", "nparts", "full_every", "wide"), {
    const Graph graph = to_graph(a[0]);
    const auto nparts = to_int<std::uint64_t>(a[1]);
    const auto full_every = to_int<std::uint64_t>(a[2]);
    return with_widths(graph, to_int<std::uint64_t>(a[3]) != 0,
                       [&]<class W>() { return tail_partition<W>(graph, nparts, full_every); });
})
// Seconds per stage of one partition_kway call, for the benchmarks, with the seconds of that same
// call as a whole ("call seconds", which the stages add up to at most) and of handing the graph
// over beforehand ("convert seconds"), so that every stage figure sits next to its own total.
STAGE(partition_profile, ("graph", "nparts"), {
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
STAGE(grow_bisection, ("graph"), { return to_list(kerfa::grow_bisection(to_graph(a[0]))); })
STAGE(extract_subgraph, ("graph", "vertices"), {
    const auto vertices = to_vector<std::uint64_t>(a[1]);
    return from_graph(kerfa::extract_subgraph(to_graph(a[0]), vertices));
})
STAGE(recursive_bisection, ("graph", "nparts"), {
    return to_list(kerfa::recursive_bisection(to_graph(a[0]), to_int<std::uint64_t>(a[1])));
})
STAGE(max_part_weight, ("total", "nparts"), {
    return int_of(kerfa::max_part_weight_for(to_int<std::int64_t>(a[0]), to_int<std::uint64_t>(a[1])));
})
STAGE(refine_kway, ("graph", "part", "nparts", "max_passes"), {
    auto part = to_vector<std::uint64_t>(a[1]);
    kerfa::refine_kway(to_graph(a[0]), part, to_int<std::uint64_t>(a[2]), to_int<std::uint64_t>(a[3]));
    return to_list(part);
})
STAGE(partition_kway, ("graph", "nparts"), {
    const auto result = kerfa::partition_kway(to_graph(a[0]), to_int<std::uint64_t>(a[1]));
    return py::result_tuple(result);
})
// partition_kway with the 64-bit storage and the breadth-first placement forced, whatever the graph
// would get.
STAGE(partition_kway_wide, ("graph", "nparts"), {
    const kerfa::Storage storage{kerfa::WidthChoice::wide, kerfa::Placement::breadth_first};
    const auto result = kerfa::partition_kway(to_graph(a[0]), to_int<std::uint64_t>(a[1]), nullptr, storage);
    return py::result_tuple(result);
})

// The driver's tuning as the library fixes it, for tests that compose the stages by hand.
STAGE(coarsening_threshold, ("nparts"), { return int_of(kerfa::coarsening_threshold(to_int<std::uint64_t>(a[0]))); })

#define ENTRY(name) py::method<name##_signature, py_##name, stage_internal_error>(#name, nullptr)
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
    return py::guarded_status<stage_internal_error>([&] {
        // The internal-error class is a process-wide object of the main interpreter.
        py::require_main_interpreter(module);
        py::check_status(PyModule_AddObjectRef(module, "InternalError", stage_internal_error()));
        // The library's tuning, for the tests and the benchmark, which never copy it.
        py::check_status(PyModule_Add(module, "refinement_passes", int_of(kerfa::refinement_passes).release()));
        py::check_status(PyModule_Add(module, "threshold_floor", int_of(kerfa::threshold_floor).release()));
        py::check_status(PyModule_Add(module, "balance_factor", PyFloat_FromDouble(kerfa::balance_factor)));
    });
}

kerfa::py::ModuleDefinition definition(
    {.name = "kerfa_stages", .doc = "Library stages, for tests only.", .methods = methods, .exec = exec_module});

}  // namespace

PyMODINIT_FUNC PyInit_kerfa_stages() { return definition.init(); }
