// kerfa_tools._native: the companion's native module, the graph file format's fast reader and writer,
// the builders' one pass from sorted keys to offsets, and the balanced partition.
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string_view>
#include <sys/stat.h>
#include <utility>

#include "arguments.hpp"
#include "conversions.hpp"
#include "entry.hpp"
#include "graph_file.hpp"
#include "module_definition.hpp"
#include "partition_balanced.hpp"
#include "reference.hpp"

namespace kerfa_tools {

namespace {

using kerfa::py::Arguments;
using kerfa::py::Borrowed;
using kerfa::py::check;
using kerfa::py::check_status;
using kerfa::py::long_as_signed;
using kerfa::py::long_as_unsigned;
using kerfa::py::Owned;
using kerfa::py::Passing;
using kerfa::py::PythonError;
using kerfa::py::Signature;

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
    Int64Buffer(Borrowed object, const char* name, bool writable = false) {
        check_status(PyObject_GetBuffer(object.get(), &view_, PyBUF_C_CONTIGUOUS | PyBUF_FORMAT | (writable ? PyBUF_WRITABLE : 0)));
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
Owned path_bytes(Borrowed path) {
    PyObject* converted = nullptr;
    if (PyUnicode_FSConverter(path.get(), static_cast<void*>(&converted)) == 0) {
        throw PythonError{};
    }
    return Owned::steal(converted);
}

[[noreturn]] void raise_os_error(Borrowed path) {
    PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, path.get());
    throw PythonError{};
}

// An optional int64 array argument: None for none.
std::optional<Int64Buffer> optional_int64_buffer(Borrowed object, const char* name) {
    if (Py_IsNone(object.get())) {
        return std::nullopt;
    }
    return std::optional<Int64Buffer>(std::in_place, object, name);
}

// A fresh bytearray of `count` int64 values (not zeroed: the reader writes every one), or None for
// an array the file does not hold.
Owned int64_array(std::uint64_t count, bool present, std::span<std::int64_t>& values) {
    if (!present) {
        values = {};
        return kerfa::py::none();
    }
    Owned array = check(PyByteArray_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(count * 8)));
    // bytearray's storage comes from the allocator, aligned for any scalar
    values = {reinterpret_cast<std::int64_t*>(PyByteArray_AS_STRING(array.get())), count};  // NOLINT(*-reinterpret-cast)
    advise_huge_pages(values.data(), count * 8);
    return array;
}

constexpr std::array<const char*, 1> read_graph_parameters = {"path"};
constexpr Signature read_graph_signature = {"read_graph", read_graph_parameters, 1, Passing::one_object};

Owned read_graph(PyObject* /*module*/, Arguments arguments) {
    const Borrowed path = arguments[0];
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
        return kerfa::py::none();
    }
    GraphSpans spans;
    Owned xadj = int64_array(header->n + 1, true, spans.xadj);
    Owned adjncy = int64_array(2 * header->m, true, spans.adjncy);
    Owned adjwgt = int64_array(2 * header->m, header->has_adjwgt, spans.adjwgt);
    Owned vwgt = int64_array(header->n, header->has_vwgt, spans.vwgt);
    bool read = false;
    {
        const ReleasedInterpreter released;
        read = reader.body(*header, spans);
    }
    if (!read) {
        if (reader.failed_read()) {
            raise_os_error(path);
        }
        return kerfa::py::none();
    }
    return kerfa::py::tuple_of(kerfa::py::to_int(std::uint64_t{header->n}), std::move(xadj), std::move(adjncy),
                               std::move(adjwgt), std::move(vwgt));
}

constexpr std::array<const char*, 6> write_graph_parameters = {"path", "n", "xadj", "adjncy", "adjwgt", "vwgt"};
constexpr Signature write_graph_signature = {"write_graph", write_graph_parameters, 6, Passing::position_only};

Owned write_graph(PyObject* /*module*/, Arguments arguments) {
    const std::uint64_t n = long_as_unsigned(arguments[1]);
    const Int64Buffer xadj(arguments[2], "xadj");
    const Int64Buffer adjncy(arguments[3], "adjncy");
    const std::optional<Int64Buffer> adjwgt = optional_int64_buffer(arguments[4], "adjwgt");
    const std::optional<Int64Buffer> vwgt = optional_int64_buffer(arguments[5], "vwgt");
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
        return kerfa::py::to_bool(false);
    }
    const Borrowed path = arguments[0];
    const Owned name = path_bytes(path);
    File file(std::fopen(PyBytes_AS_STRING(name.get()), "wb"));
    if (!file) {
        raise_os_error(path);
    }
    bool written = false;
    {
        const ReleasedInterpreter released;
        written = write_graph_file(file.get(), graph);
        written = std::fclose(file.release()) == 0 && written;
    }
    if (!written) {
        raise_os_error(path);
    }
    return kerfa::py::to_bool(true);
}

constexpr std::array<const char*, 3> sorted_key_offsets_parameters = {"keys", "shift", "n"};
constexpr Signature sorted_key_offsets_signature = {"sorted_key_offsets", sorted_key_offsets_parameters, 3,
                                                    Passing::position_only};

Owned sorted_key_offsets(PyObject* /*module*/, Arguments arguments) {
    const Int64Buffer keys(arguments[0], "keys");
    const std::uint64_t shift = long_as_unsigned(arguments[1]);
    const std::uint64_t n = long_as_unsigned(arguments[2]);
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
    return array;
}

constexpr std::array<const char*, 5> merge_weighted_keys_parameters = {"keys", "bits", "tag_bits", "smallest", "n"};
constexpr Signature merge_weighted_keys_signature = {"merge_weighted_keys", merge_weighted_keys_parameters, 5,
                                                     Passing::position_only};

// The sorted keys ((source << bits | target) << tag_bits | weight - smallest) merged into CSR
// arrays: each run of one pair becomes one entry, its weights summed. First a pass that counts the
// runs and declines (None) when a sum leaves the signed 64-bit range, so that the caller's own
// merge can name the edge, then one that writes the targets over the keys' first slots (never
// ahead of the reading), the sums and the offsets.
Owned merge_weighted_keys(PyObject* /*module*/, Arguments arguments) {
    const Int64Buffer keys(arguments[0], "keys", true);
    const std::uint64_t bits = long_as_unsigned(arguments[1]);
    const std::uint64_t tag_bits = long_as_unsigned(arguments[2]);
    const std::int64_t smallest = long_as_signed(arguments[3]);
    const std::uint64_t n = long_as_unsigned(arguments[4]);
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
        return kerfa::py::none();
    }
    std::span<std::int64_t> xadj;
    std::span<std::int64_t> adjwgt;
    Owned offsets = int64_array(n + 1, true, xadj);
    Owned weights = int64_array(runs, true, adjwgt);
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
    return kerfa::py::tuple_of(std::move(offsets), std::move(weights), kerfa::py::to_int(std::uint64_t{runs}));
}

// The table is filled when the module's library is loaded, before the interpreter reads it.
PyMethodDef methods[] = {
    kerfa::py::method<read_graph_signature, read_graph>(
        "read_graph",
        "read_graph($module, path, /)\n--\n\n"
        "(n, xadj, adjncy, adjwgt, vwgt) of the graph file at path, the arrays as bytearrays of int64 "
        "values (adjwgt and vwgt None when the file has none), or None when the file breaks a rule of "
        "the format or of check: kerfa_tools' own reader then names the fault."),
    kerfa::py::method<write_graph_signature, write_graph>(
        "write_graph",
        "write_graph($module, path, n, xadj, adjncy, adjwgt, vwgt, /)\n--\n\n"
        "Writes the graph (C-contiguous int64 arrays, adjwgt and vwgt None or arrays) to path in the "
        "graph file format and returns True; returns False, writing nothing, when the graph breaks a rule "
        "of check."),
    kerfa::py::method<sorted_key_offsets_signature, sorted_key_offsets>(
        "sorted_key_offsets",
        "sorted_key_offsets($module, keys, shift, n, /)\n--\n\n"
        "The n + 1 CSR offsets (a bytearray of int64 values) of the ascending 64-bit keys (a C-contiguous "
        "int64 array, each key's bits read as unsigned) whose bits from `shift` up hold each entry's "
        "source: offset s counts the keys whose source is below s."),
    kerfa::py::method<merge_weighted_keys_signature, merge_weighted_keys>(
        "merge_weighted_keys",
        "merge_weighted_keys($module, keys, bits, tag_bits, smallest, n, /)\n--\n\n"
        "Merges the ascending keys ((source << bits | target) << tag_bits | weight - smallest, a "
        "C-contiguous writable int64 array) into CSR arrays: returns (xadj, adjwgt, entries), the "
        "offsets and the summed weights as bytearrays of int64 values, the targets written over the "
        "first `entries` keys; None, changing nothing, when a sum leaves the signed 64-bit range."),
    partition_balanced_method(),
    {nullptr, nullptr, 0, nullptr},
};

// The Graph type of kerfa and the internal-error class are process-wide objects of the main
// interpreter, as in kerfa itself.
int exec_module(PyObject* module) {
    return kerfa::py::guarded_status([&] { kerfa::py::require_main_interpreter(module); });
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
