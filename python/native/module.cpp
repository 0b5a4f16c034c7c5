// kerfa_tools._native: the companion's native module, the graph file format's fast reader and writer,
// the builders' one pass from sorted keys to offsets, and the balanced partition.
#include <cerrno>
#include <cstdio>
#include <optional>
#include <span>
#include <string_view>
#include <sys/stat.h>

#include "errors.hpp"
#include "graph_file.hpp"
#include "module_definition.hpp"
#include "partition_balanced.hpp"
#include "reference.hpp"

namespace kerfa_tools {

namespace {

using kerfa::py::check;
using kerfa::py::check_status;
using kerfa::py::Owned;
using kerfa::py::PythonError;

// The interpreter's lock released for the scope: the parsing and the checks touch no Python object.
class ReleasedInterpreter {
public:
    ReleasedInterpreter() : state_(PyEval_SaveThread()) {}
    ~ReleasedInterpreter() { PyEval_RestoreThread(state_); }
    ReleasedInterpreter(const ReleasedInterpreter&) = delete;
    ReleasedInterpreter& operator=(const ReleasedInterpreter&) = delete;

private:
    PyThreadState* state_;
};

// A buffer export of a C-contiguous int64 array (writable when asked), released with the scope.
class Int64Buffer {
public:
    Int64Buffer(PyObject* object, const char* name, bool writable = false) {
        check_status(PyObject_GetBuffer(object, &view_, PyBUF_C_CONTIGUOUS | PyBUF_FORMAT | (writable ? PyBUF_WRITABLE : 0)));
        const std::string_view format = view_.format == nullptr ? "B" : view_.format;
        if (view_.itemsize != 8 || view_.ndim != 1 || (format != "l" && format != "q" && format != "=q" && format != "<q")) {
            PyBuffer_Release(&view_);
            PyErr_Format(PyExc_TypeError, "%s must be a one-dimensional C-contiguous int64 array", name);
            throw PythonError{};
        }
    }
    ~Int64Buffer() { PyBuffer_Release(&view_); }
    Int64Buffer(const Int64Buffer&) = delete;
    Int64Buffer& operator=(const Int64Buffer&) = delete;

    [[nodiscard]] std::span<const std::int64_t> values() const {
        return {static_cast<const std::int64_t*>(view_.buf), static_cast<std::size_t>(view_.len / 8)};
    }
    // For a buffer asked for as writable.
    [[nodiscard]] std::span<std::int64_t> writable_values() const {
        return {static_cast<std::int64_t*>(view_.buf), static_cast<std::size_t>(view_.len / 8)};
    }

private:
    Py_buffer view_{};
};

// The path argument as the file system's bytes.
Owned path_bytes(PyObject* path) {
    PyObject* converted = nullptr;
    if (PyUnicode_FSConverter(path, static_cast<void*>(&converted)) == 0) {
        throw PythonError{};
    }
    return Owned::steal(converted);
}

[[noreturn]] void raise_os_error(PyObject* path) {
    PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, path);
    throw PythonError{};
}

// A fresh bytearray of `count` int64 values (not zeroed: the reader writes every one), or None for
// an array the file does not hold.
Owned int64_array(std::uint64_t count, bool present, std::span<std::int64_t>& values) {
    if (!present) {
        values = {};
        return Owned::share(kerfa::py::Borrowed(Py_None));
    }
    Owned array = check(PyByteArray_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(count * 8)));
    // bytearray's storage comes from the allocator, aligned for any scalar
    values = {reinterpret_cast<std::int64_t*>(PyByteArray_AS_STRING(array.get())), count};  // NOLINT(*-reinterpret-cast)
    advise_huge_pages(values.data(), count * 8);
    return array;
}

// Every entry point's one exit on failure: the Python error stays as set, allocation failure becomes
// MemoryError, anything else the internal error.
PyObject* translate() noexcept {
    kerfa::py::translate_exception();
    return nullptr;
}

// A non-negative int argument.
std::uint64_t unsigned_argument(PyObject* value) {
    const unsigned long long result = PyLong_AsUnsignedLongLong(value);
    if (PyErr_Occurred() != nullptr) {
        throw PythonError{};
    }
    return result;
}

PyObject* read_graph(PyObject* /*module*/, PyObject* path) {
    try {
        const Owned name = path_bytes(path);
        File file(std::fopen(PyBytes_AS_STRING(name.get()), "rb"));
        if (!file) {
            raise_os_error(path);
        }
        struct stat status {};
        if (fstat(fileno(file.get()), &status) != 0) {
            raise_os_error(path);
        }
        GraphFileReader reader(std::move(file), static_cast<std::uint64_t>(status.st_size));
        std::optional<Header> header;
        {
            const ReleasedInterpreter released;
            header = reader.header();
        }
        if (!header) {
            if (reader.failed_read()) {
                raise_os_error(path);
            }
            Py_RETURN_NONE;
        }
        GraphSpans spans;
        const Owned xadj = int64_array(header->n + 1, true, spans.xadj);
        const Owned adjncy = int64_array(2 * header->m, true, spans.adjncy);
        const Owned adjwgt = int64_array(2 * header->m, header->has_adjwgt, spans.adjwgt);
        const Owned vwgt = int64_array(header->n, header->has_vwgt, spans.vwgt);
        bool read = false;
        {
            const ReleasedInterpreter released;
            read = reader.body(*header, spans);
        }
        if (!read) {
            if (reader.failed_read()) {
                raise_os_error(path);
            }
            Py_RETURN_NONE;
        }
        const Owned n = check(PyLong_FromUnsignedLongLong(header->n));
        return check(PyTuple_Pack(5, n.get(), xadj.get(), adjncy.get(), adjwgt.get(), vwgt.get())).release();
    } catch (...) {
        return translate();
    }
}

PyObject* write_graph(PyObject* /*module*/, PyObject* const* args, Py_ssize_t nargs) {
    try {
        if (nargs != 6) {
            PyErr_SetString(PyExc_TypeError, "write_graph takes (path, n, xadj, adjncy, adjwgt, vwgt)");
            return nullptr;
        }
        const unsigned long long n = PyLong_AsUnsignedLongLong(args[1]);
        if (PyErr_Occurred() != nullptr) {
            throw PythonError{};
        }
        const Int64Buffer xadj(args[2], "xadj");
        const Int64Buffer adjncy(args[3], "adjncy");
        const std::optional<Int64Buffer> adjwgt =
            Py_IsNone(args[4]) ? std::nullopt : std::optional<Int64Buffer>(std::in_place, args[4], "adjwgt");
        const std::optional<Int64Buffer> vwgt =
            Py_IsNone(args[5]) ? std::nullopt : std::optional<Int64Buffer>(std::in_place, args[5], "vwgt");
        const GraphView graph{.n = n,
                              .xadj = xadj.values(),
                              .adjncy = adjncy.values(),
                              .adjwgt = adjwgt ? adjwgt->values() : std::span<const Weight>{},
                              .vwgt = vwgt ? vwgt->values() : std::span<const Weight>{},
                              .has_adjwgt = adjwgt.has_value(),
                              .has_vwgt = vwgt.has_value()};
        bool valid = false;
        {
            const ReleasedInterpreter released;
            valid = graph_is_valid(graph);
        }
        if (!valid) {
            Py_RETURN_FALSE;
        }
        const Owned name = path_bytes(args[0]);
        File file(std::fopen(PyBytes_AS_STRING(name.get()), "wb"));
        if (!file) {
            raise_os_error(args[0]);
        }
        bool written = false;
        {
            const ReleasedInterpreter released;
            written = write_graph_file(file.get(), graph);
            written = std::fclose(file.release()) == 0 && written;
        }
        if (!written) {
            raise_os_error(args[0]);
        }
        Py_RETURN_TRUE;
    } catch (...) {
        return translate();
    }
}

PyObject* sorted_key_offsets(PyObject* /*module*/, PyObject* const* args, Py_ssize_t nargs) {
    try {
        if (nargs != 3) {
            PyErr_SetString(PyExc_TypeError, "sorted_key_offsets takes (keys, shift, n)");
            return nullptr;
        }
        const Int64Buffer keys(args[0], "keys");
        const unsigned long long shift = PyLong_AsUnsignedLongLong(args[1]);
        if (PyErr_Occurred() != nullptr) {
            throw PythonError{};
        }
        const unsigned long long n = PyLong_AsUnsignedLongLong(args[2]);
        if (PyErr_Occurred() != nullptr) {
            throw PythonError{};
        }
        if (shift > 63 || n >= (std::uint64_t{1} << 60)) {
            PyErr_SetString(PyExc_ValueError, "sorted_key_offsets: shift must be below 64 and n below 2**60");
            throw PythonError{};
        }
        std::span<std::int64_t> xadj;
        Owned array = int64_array(n + 1, true, xadj);
        {
            const ReleasedInterpreter released;
            // The keys ascend, so the entries of each source follow those of the ones before it:
            // one walk over the keys and the offsets together.
            const std::span<const std::int64_t> values = keys.values();
            std::size_t e = 0;
            for (std::uint64_t source = 0; source <= n; ++source) {
                while (e < values.size() && (static_cast<std::uint64_t>(values[e]) >> shift) < source) {
                    ++e;
                }
                xadj[source] = static_cast<std::int64_t>(e);
            }
        }
        return array.release();
    } catch (...) {
        return translate();
    }
}

// The sorted keys ((source << bits | target) << tag_bits | weight - smallest) merged into CSR
// arrays: each run of one pair becomes one entry, its weights summed. First a pass that counts the
// runs and declines (None) when a sum leaves the signed 64-bit range, so that the caller's own
// merge can name the edge, then one that writes the targets over the keys' first slots (never
// ahead of the reading), the sums and the offsets.
PyObject* merge_weighted_keys(PyObject* /*module*/, PyObject* const* args, Py_ssize_t nargs) {
    try {
        if (nargs != 5) {
            PyErr_SetString(PyExc_TypeError, "merge_weighted_keys takes (keys, bits, tag_bits, smallest, n)");
            return nullptr;
        }
        const Int64Buffer keys(args[0], "keys", true);
        const std::uint64_t bits = unsigned_argument(args[1]);
        const std::uint64_t tag_bits = unsigned_argument(args[2]);
        const long long smallest = PyLong_AsLongLong(args[3]);
        if (smallest == -1 && PyErr_Occurred() != nullptr) {
            throw PythonError{};
        }
        const std::uint64_t n = unsigned_argument(args[4]);
        if (bits >= 32 || tag_bits >= 64 || 2 * bits + tag_bits > 64 || n >= (std::uint64_t{1} << 60)) {
            PyErr_SetString(PyExc_ValueError, "merge_weighted_keys: the ids and the tag must fit one 64-bit key");
            throw PythonError{};
        }
        const std::span<std::int64_t> key = keys.writable_values();
        const std::uint64_t tag_mask = (std::uint64_t{1} << tag_bits) - 1;
        const std::uint64_t id_mask = (std::uint64_t{1} << bits) - 1;
        const auto offset = static_cast<std::uint64_t>(smallest);
        const auto pair_of = [&](std::size_t i) { return static_cast<std::uint64_t>(key[i]) >> tag_bits; };
        const auto weight_of = [&](std::size_t i) {
            return static_cast<std::int64_t>((static_cast<std::uint64_t>(key[i]) & tag_mask) + offset);  // modulo 2^64
        };
        std::size_t runs = 0;
        bool fits = true;
        {
            const ReleasedInterpreter released;
            std::int64_t sum = 0;
            for (std::size_t i = 0; i < key.size() && fits; ++i) {
                if (i == 0 || pair_of(i) != pair_of(i - 1)) {
                    ++runs;
                    sum = weight_of(i);
                } else {
                    fits = !__builtin_add_overflow(sum, weight_of(i), &sum);
                }
            }
        }
        if (!fits) {
            Py_RETURN_NONE;
        }
        std::span<std::int64_t> xadj;
        std::span<std::int64_t> adjwgt;
        const Owned offsets = int64_array(n + 1, true, xadj);
        const Owned weights = int64_array(runs, true, adjwgt);
        {
            const ReleasedInterpreter released;
            std::size_t out = 0;
            std::uint64_t next_source = 0;  // the first vertex whose offset is still to come
            std::uint64_t pair = 0;
            for (std::size_t i = 0; i < key.size(); ++i) {
                const std::uint64_t this_pair = pair_of(i);
                const std::int64_t weight = weight_of(i);
                if (i > 0 && this_pair == pair) {
                    adjwgt[out - 1] += weight;  // checked above
                    continue;
                }
                pair = this_pair;
                for (const std::uint64_t source = pair >> bits; next_source <= source && next_source <= n; ++next_source) {
                    xadj[next_source] = static_cast<std::int64_t>(out);
                }
                key[out] = static_cast<std::int64_t>(pair & id_mask);
                adjwgt[out++] = weight;
            }
            for (; next_source <= n; ++next_source) {
                xadj[next_source] = static_cast<std::int64_t>(out);
            }
        }
        const Owned count = check(PyLong_FromSize_t(runs));
        return check(PyTuple_Pack(3, offsets.get(), weights.get(), count.get())).release();
    } catch (...) {
        return translate();
    }
}

PyMethodDef methods[] = {
    {"read_graph", read_graph, METH_O,
     "read_graph($module, path, /)\n--\n\n"
     "(n, xadj, adjncy, adjwgt, vwgt) of the graph file at path, the arrays as bytearrays of int64 "
     "values (adjwgt and vwgt None when the file has none), or None when the file breaks a rule of "
     "the format or of check: kerfa_tools' own reader then names the fault."},
    {"write_graph", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(write_graph)),  // NOLINT(*-reinterpret-cast)
     METH_FASTCALL,
     "write_graph($module, path, n, xadj, adjncy, adjwgt, vwgt, /)\n--\n\n"
     "Writes the graph (C-contiguous int64 arrays, adjwgt and vwgt None or arrays) to path in the "
     "graph file format and returns True; returns False, writing nothing, when the graph breaks a rule "
     "of check."},
    {"sorted_key_offsets", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(sorted_key_offsets)),  // NOLINT(*-reinterpret-cast)
     METH_FASTCALL,
     "sorted_key_offsets($module, keys, shift, n, /)\n--\n\n"
     "The n + 1 CSR offsets (a bytearray of int64 values) of the ascending 64-bit keys (a C-contiguous "
     "int64 array, each key's bits read as unsigned) whose bits from `shift` up hold each entry's "
     "source: offset s counts the keys whose source is below s."},
    {"merge_weighted_keys", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(merge_weighted_keys)),  // NOLINT(*-reinterpret-cast)
     METH_FASTCALL,
     "merge_weighted_keys($module, keys, bits, tag_bits, smallest, n, /)\n--\n\n"
     "Merges the ascending keys ((source << bits | target) << tag_bits | weight - smallest, a "
     "C-contiguous writable int64 array) into CSR arrays: returns (xadj, adjwgt, entries), the "
     "offsets and the summed weights as bytearrays of int64 values, the targets written over the "
     "first `entries` keys; None, changing nothing, when a sum leaves the signed 64-bit range."},
    {"partition_balanced", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(partition_balanced)),  // NOLINT(*-reinterpret-cast)
     METH_FASTCALL | METH_KEYWORDS,
     "partition_balanced(graph, nparts, imbalance)\n--\n\n"
     "The balanced partition of a kerfa.Graph; kerfa_tools.partition_balanced documents it."},
    {nullptr, nullptr, 0, nullptr},
};

// The Graph type of kerfa and the internal-error class are process-wide objects of the main
// interpreter, as in kerfa itself.
int exec_module(PyObject* module) {
    try {
        kerfa::py::require_main_interpreter(module);
        return 0;
    } catch (...) {
        kerfa::py::translate_exception();
        return -1;
    }
}

kerfa::py::ModuleDefinition definition({
    .name = "kerfa_tools._native",
    .doc = "The graph file format's fast reader and writer, for kerfa_tools.read_graph and write_graph, "
           "the builders' offsets of sorted keys, and the native half of kerfa_tools.partition_balanced.",
    .methods = methods,
    .exec = exec_module,
});

}  // namespace

}  // namespace kerfa_tools

// The interpreter looks for PyInit_ and the module's name, which is private: two underscores.
PyMODINIT_FUNC PyInit__native() {  // NOLINT(bugprone-reserved-identifier)
    return kerfa_tools::definition.init();
}
