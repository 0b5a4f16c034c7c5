// Integer and sequence conversions, with the direct paths for lists, tuples, ranges and buffers.
//
// Every direct path gives exactly what iterating the object and converting each item would give,
// or declines (std::nullopt) and lets the iteration run from the start: a direct path never
// raises an error of its own, so every error message is the iteration's. It only takes objects
// whose iteration is known not to run Python code: exact lists and tuples of exact ints (and
// bools), ranges, and 1-D native-integer buffers of bytes, bytearray, memoryview, array.array
// and numpy.ndarray, all exact types (a subclass may iterate differently).
#include "conversions.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <type_traits>

#include "core/checked.hpp"
#include "process_object.hpp"

namespace kerfa::py {

namespace {

static_assert(sizeof(long long) == sizeof(std::int64_t) && sizeof(unsigned long long) == sizeof(std::uint64_t));

// A length hint is only a hint: a __len__ that claims 2**62 must neither fail nor reserve
// exabytes, and beyond this the vector grows by doubling as it would anyway.
constexpr Py_ssize_t max_reserved_elements = Py_ssize_t{1} << 16;

ProcessObject sequence_class;

PyObject* sequence_abc() {
    return sequence_class.get([] {
        const Owned abc = check(PyImport_ImportModule("collections.abc"));
        return check(PyObject_GetAttrString(abc.get(), "Sequence"));
    });
}

Owned qualified_name(PyObject* cls) {
    if (PyType_Check(cls)) {
        return check(PyType_GetQualName(reinterpret_cast<PyTypeObject*>(cls)));
    }
    return check(PyObject_GetAttrString(cls, "__qualname__"));
}

// ---------------------------------------------------------------- one item

template <class T>
T to_integer(PyObject* item) {
    const Owned index = check(PyNumber_Index(item));
    if constexpr (std::is_signed_v<T>) {
        const long long value = PyLong_AsLongLong(index.get());
        if (value == -1 && PyErr_Occurred() != nullptr) {
            throw PythonError{};
        }
        return static_cast<T>(value);
    } else {
        const unsigned long long value = PyLong_AsUnsignedLongLong(index.get());
        if (value == static_cast<unsigned long long>(-1) && PyErr_Occurred() != nullptr) {
            throw PythonError{};
        }
        return static_cast<T>(value);
    }
}

// An exact int or bool that fits T; false (and no error set) otherwise.
template <class T>
bool exact_int_value(PyObject* item, T& out) noexcept {
    if (!PyLong_CheckExact(item) && !PyBool_Check(item)) {
        return false;
    }
    if (PyUnstable_Long_IsCompact(reinterpret_cast<PyLongObject*>(item)) != 0) {
        // Most ints are stored in one digit; reading it directly skips the general conversion.
        const Py_ssize_t value = PyUnstable_Long_CompactValue(reinterpret_cast<PyLongObject*>(item));
        if (std::is_unsigned_v<T> && value < 0) {
            return false;
        }
        out = static_cast<T>(value);
        return true;
    }
    int overflow = 0;
    const long long value = PyLong_AsLongLongAndOverflow(item, &overflow);
    if (overflow == 0) {
        if (std::is_unsigned_v<T> && value < 0) {
            return false;
        }
        out = static_cast<T>(value);
        return true;
    }
    if constexpr (std::is_unsigned_v<T>) {
        if (overflow > 0) {  // above the signed range: 2**63 .. 2**64 - 1 still fit
            const unsigned long long wide = PyLong_AsUnsignedLongLong(item);
            if (wide == static_cast<unsigned long long>(-1) && PyErr_Occurred() != nullptr) {
                PyErr_Clear();
                return false;
            }
            out = static_cast<T>(wide);
            return true;
        }
    }
    return false;
}

// A value read from a buffer, if it fits T.
template <class T, class Source>
bool fits(Source value, T& out) noexcept {
    if constexpr (std::is_signed_v<Source> && std::is_unsigned_v<T>) {
        if (value < 0) {
            return false;
        }
    }
    if constexpr (std::is_unsigned_v<Source> && std::is_signed_v<T>) {
        if (static_cast<std::uint64_t>(value) > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
            return false;
        }
    }
    out = static_cast<T>(value);
    return true;
}

// `count` zeroed values. A large array is placed as the library places its own (whole huge pages,
// advised before it is first touched): where page faults are slow, faulting a 48 MB array in by
// 4 KiB pages costs several times the copy itself.
template <class T>
std::vector<T> zeroed_values(std::size_t count) {
    std::vector<T> values;
    kerfa::reserve_checked(values, count);
    values.resize(count);
    return values;
}

// ---------------------------------------------------------------- direct paths

template <class T>
std::optional<std::vector<T>> from_list_or_tuple(PyObject* object) {
    if (!PyList_CheckExact(object) && !PyTuple_CheckExact(object)) {
        return std::nullopt;
    }
    const Py_ssize_t size = PySequence_Fast_GET_SIZE(object);
    auto values = zeroed_values<T>(static_cast<std::size_t>(size));
    bool complete = true;
    // Another thread may resize a list on a free-threaded build; nothing in here can throw.
    Py_BEGIN_CRITICAL_SECTION(object);
    if (PySequence_Fast_GET_SIZE(object) != size) {
        complete = false;
    } else {
        PyObject* const* items = PySequence_Fast_ITEMS(object);
        for (Py_ssize_t i = 0; i < size && complete; ++i) {
            complete = exact_int_value(items[i], values[static_cast<std::size_t>(i)]);
        }
    }
    Py_END_CRITICAL_SECTION();
    if (!complete) {
        return std::nullopt;
    }
    return values;
}

// A member of a range as a signed 64-bit value; false when it lies outside that range.
bool range_member(PyObject* range, const char* name, long long& out) {
    const Owned member = check(PyObject_GetAttrString(range, name));
    int overflow = 0;
    out = PyLong_AsLongLongAndOverflow(member.get(), &overflow);
    if (out == -1 && PyErr_Occurred() != nullptr) {
        throw PythonError{};
    }
    return overflow == 0;
}

template <class T>
std::optional<std::vector<T>> from_range(PyObject* object) {
    if (!PyRange_Check(object)) {  // range cannot be subclassed
        return std::nullopt;
    }
    long long start = 0;
    long long stop = 0;
    long long step = 0;
    if (!range_member(object, "start", start) || !range_member(object, "stop", stop) ||
        !range_member(object, "step", step)) {
        return std::nullopt;
    }
    // All in unsigned arithmetic: the distance between two signed 64-bit values fits in 64 bits.
    std::uint64_t length = 0;
    if (step > 0 && start < stop) {
        const auto distance = static_cast<std::uint64_t>(stop) - static_cast<std::uint64_t>(start);
        length = (distance - 1) / static_cast<std::uint64_t>(step) + 1;
    } else if (step < 0 && start > stop) {
        const auto distance = static_cast<std::uint64_t>(start) - static_cast<std::uint64_t>(stop);
        length = (distance - 1) / (std::uint64_t{0} - static_cast<std::uint64_t>(step)) + 1;
    }
    const auto value_at = [&](std::uint64_t i) {
        const std::uint64_t bits = static_cast<std::uint64_t>(start) + i * static_cast<std::uint64_t>(step);
        return static_cast<long long>(bits);  // a member of the range, so in the signed range
    };
    if (std::is_unsigned_v<T> && length > 0 && std::min(start, value_at(length - 1)) < 0) {
        return std::nullopt;  // a negative member: the iteration raises the OverflowError
    }
    std::vector<T> values;
    if (length > values.max_size()) {
        throw std::bad_alloc();  // the iteration would run out of memory as well, only later
    }
    values.resize(static_cast<std::size_t>(length));
    for (std::uint64_t i = 0; i < length; ++i) {
        values[static_cast<std::size_t>(i)] = static_cast<T>(value_at(i));
    }
    return values;
}

class BufferView {
public:
    BufferView() noexcept = default;
    BufferView(const BufferView&) = delete;
    BufferView& operator=(const BufferView&) = delete;
    ~BufferView() {
        if (held_) {
            PyBuffer_Release(&view_);
        }
    }
    // False (with no error set) when the exporter refuses the request.
    bool acquire(PyObject* object) noexcept {
        held_ = PyObject_GetBuffer(object, &view_, PyBUF_RECORDS_RO) == 0;
        if (!held_) {
            PyErr_Clear();
        }
        return held_;
    }
    [[nodiscard]] const Py_buffer& view() const noexcept { return view_; }

private:
    Py_buffer view_{};
    bool held_ = false;
};

// Whether `object` is exactly the type `type_name` of the already imported module `module_name`.
// A module that is not imported cannot have made the object.
bool is_exact_type_of(PyObject* object, const char* module_name, const char* type_name) {
    const Owned name = check(PyUnicode_FromString(module_name));
    const Owned module = Owned::steal(PyImport_GetModule(name.get()));
    if (!module || !PyModule_Check(module.get())) {
        PyErr_Clear();
        return false;
    }
    PyObject* found = nullptr;  // read from the module's dict: no module __getattr__ runs
    const int status = PyDict_GetItemStringRef(PyModule_GetDict(module.get()), type_name, &found);
    const Owned type = Owned::steal(found);
    if (status < 0) {
        PyErr_Clear();
    }
    return type && reinterpret_cast<PyObject*>(Py_TYPE(object)) == type.get();
}

// Exporters whose iteration yields exactly their buffer's elements, as ints or integer scalars.
bool trusted_exporter(PyObject* object) {
    return PyBytes_CheckExact(object) || PyByteArray_CheckExact(object) || PyMemoryView_Check(object) ||
           is_exact_type_of(object, "array", "array") || is_exact_type_of(object, "numpy", "ndarray");
}

template <class T, class Source>
bool read_buffer(const Py_buffer& view, std::vector<T>& values) noexcept {
    const Py_ssize_t stride = view.strides != nullptr ? view.strides[0] : view.itemsize;
    const char* base = static_cast<const char*>(view.buf);
    for (std::size_t i = 0; i < values.size(); ++i) {
        Source element;
        std::memcpy(&element, base + static_cast<Py_ssize_t>(i) * stride, sizeof element);
        // Widened first, so that every source reaches the range check as a 64-bit number.
        using Wide = std::conditional_t<std::is_signed_v<Source>, std::int64_t, std::uint64_t>;
        if (!fits(static_cast<Wide>(element), values[i])) {
            return false;
        }
    }
    return true;
}

template <class T>
std::optional<std::vector<T>> from_buffer(PyObject* object) {
    if (!PyObject_CheckBuffer(object) || !trusted_exporter(object)) {
        return std::nullopt;
    }
    BufferView buffer;
    if (!buffer.acquire(object)) {
        return std::nullopt;
    }
    const Py_buffer& view = buffer.view();
    if (view.ndim != 1 || view.shape == nullptr || view.suboffsets != nullptr) {
        return std::nullopt;
    }
    // Only native formats, which memoryview can iterate as well; a prefix such as '<' or '='
    // (standard sizes) goes the iteration's way.
    const char* format = view.format != nullptr ? view.format : "B";
    if (format[0] == '@') {
        ++format;
    }
    if (format[0] == '\0' || format[1] != '\0') {
        return std::nullopt;
    }
    auto values = zeroed_values<T>(static_cast<std::size_t>(view.shape[0]));
    bool complete = false;
    const auto read = [&]<class Source>(Source) {
        complete = view.itemsize == static_cast<Py_ssize_t>(sizeof(Source)) && read_buffer<T, Source>(view, values);
    };
    switch (format[0]) {
        case 'b': read(std::int8_t{0}); break;
        case 'B': read(std::uint8_t{0}); break;
        case 'h': read(static_cast<short>(0)); break;
        case 'H': read(static_cast<unsigned short>(0)); break;
        case 'i': read(0); break;
        case 'I': read(0U); break;
        case 'l': read(0L); break;
        case 'L': read(0UL); break;
        case 'q': read(0LL); break;
        case 'Q': read(0ULL); break;
        case 'n': read(Py_ssize_t{0}); break;
        case 'N': read(std::size_t{0}); break;
        default: break;  // bool, char, floating point, pointers, objects
    }
    if (!complete) {
        return std::nullopt;
    }
    return values;
}

// ---------------------------------------------------------------- the generic path

template <class T>
std::vector<T> from_iteration(PyObject* object) {
    std::vector<T> values;
    const Py_ssize_t hint = PyObject_Size(object);
    if (hint < 0) {
        PyErr_Clear();  // no usable length: the iteration alone decides
    } else {
        values.reserve(static_cast<std::size_t>(std::min(hint, max_reserved_elements)));
    }
    const Owned iterator = check(PyObject_GetIter(object));
    for (;;) {
        PyObject* next = nullptr;
        if (check_status(PyIter_NextItem(iterator.get(), &next)) == 0) {
            break;
        }
        const Owned item = Owned::steal(next);
        values.push_back(to_integer<T>(item.get()));
    }
    return values;
}

template <class T>
std::vector<T> to_array(Borrowed borrowed) {
    PyObject* object = borrowed.get();
    if (PyUnicode_Check(object)) {
        PyErr_SetString(PyExc_TypeError, "a str cannot be converted to an array of integers");
        throw PythonError{};
    }
    if (PySequence_Check(object) == 0) {
        raise_not_instance(borrowed, sequence_abc());
    }
    if (auto values = from_list_or_tuple<T>(object)) {
        return std::move(*values);
    }
    if (auto values = from_range<T>(object)) {
        return std::move(*values);
    }
    if (auto values = from_buffer<T>(object)) {
        return std::move(*values);
    }
    return from_iteration<T>(object);
}

}  // namespace

std::uint64_t to_unsigned(Borrowed object) { return to_integer<std::uint64_t>(object.get()); }
std::int64_t to_signed(Borrowed object) { return to_integer<std::int64_t>(object.get()); }

std::uint64_t long_as_unsigned(Borrowed object) {
    const unsigned long long value = PyLong_AsUnsignedLongLong(object.get());
    if (value == static_cast<unsigned long long>(-1) && PyErr_Occurred() != nullptr) {
        throw PythonError{};
    }
    return value;
}

std::int64_t long_as_signed(Borrowed object) {
    const long long value = PyLong_AsLongLong(object.get());
    if (value == -1 && PyErr_Occurred() != nullptr) {
        throw PythonError{};
    }
    return value;
}

std::vector<std::uint64_t> to_unsigned_array(Borrowed object) { return to_array<std::uint64_t>(object); }
std::vector<std::int64_t> to_signed_array(Borrowed object) { return to_array<std::int64_t>(object); }

void raise_not_instance(Borrowed object, PyObject* expected_class) {
    const Owned expected = qualified_name(expected_class);
    if (Py_IsNone(object.get())) {
        PyErr_Format(PyExc_TypeError, "'None' is not an instance of '%S'", expected.get());
    } else {
        const Owned type = check(PyType_GetQualName(Py_TYPE(object.get())));
        PyErr_Format(PyExc_TypeError, "'%S' object is not an instance of '%S'", type.get(), expected.get());
    }
    throw PythonError{};
}

Owned to_int(std::int64_t value) { return check(PyLong_FromLongLong(value)); }
Owned to_int(std::uint64_t value) { return check(PyLong_FromUnsignedLongLong(value)); }

Owned to_list(std::span<const std::uint64_t> values) {
    return list_of(values, [](std::uint64_t value) { return to_int(value); });
}
Owned to_list(std::span<const std::int64_t> values) {
    return list_of(values, [](std::int64_t value) { return to_int(value); });
}

Owned none() noexcept { return Owned::share(Borrowed(Py_None)); }
Owned to_bool(bool value) noexcept { return Owned::share(Borrowed(value ? Py_True : Py_False)); }

}  // namespace kerfa::py
