// Conversions between Python objects and the library's 64-bit integers and arrays.
#pragma once

#include <cstdint>
#include <iterator>
#include <span>
#include <type_traits>
#include <vector>

#include "reference.hpp"

namespace kerfa::py {

// An int, a bool or any object with __index__, through the interpreter's own conversions: their
// TypeError or OverflowError is raised as it comes (thrown as PythonError).
[[nodiscard]] std::uint64_t to_unsigned(Borrowed object);
[[nodiscard]] std::int64_t to_signed(Borrowed object);

// The C API's own reads, as the companion's module and the stage module take their integers:
// PyLong_AsUnsignedLongLong takes an int only (anything else is the TypeError "an integer is
// required"), PyLong_AsLongLong also an object with __index__; their OverflowError as it comes.
[[nodiscard]] std::uint64_t long_as_unsigned(Borrowed object);
[[nodiscard]] std::int64_t long_as_signed(Borrowed object);

// A sequence of such integers. A str and anything that is not a sequence are refused with a
// TypeError; otherwise the object is iterated and every item converted as above. Exact lists and
// tuples, ranges and integer buffers of a few trusted exporters are read directly, with the same
// result as the iteration; anything unusual about them goes the iteration's way, so that every
// error is the iteration's own.
[[nodiscard]] std::vector<std::uint64_t> to_unsigned_array(Borrowed object);
[[nodiscard]] std::vector<std::int64_t> to_signed_array(Borrowed object);

// Raises TypeError "'<type>' object is not an instance of '<expected>'" (or "'None' is not an
// instance of '<expected>'"), with qualified names.
[[noreturn]] void raise_not_instance(Borrowed object, PyObject* expected_class);

[[nodiscard]] Owned to_int(std::int64_t value);
[[nodiscard]] Owned to_int(std::uint64_t value);
// A new list with one item per element of `elements`, made by `item` (which returns an Owned).
template <class Range, class Item>
[[nodiscard]] Owned list_of(const Range& elements, Item&& item) {
    Owned list = check(PyList_New(static_cast<Py_ssize_t>(std::size(elements))));
    Py_ssize_t i = 0;
    for (const auto& element : elements) {
        // The list owns each item at once; a failure leaves it partly filled, which it frees.
        PyList_SET_ITEM(list.get(), i++, item(element).release());
    }
    return list;
}

// A new list of ints, one per value.
[[nodiscard]] Owned to_list(std::span<const std::uint64_t> values);
[[nodiscard]] Owned to_list(std::span<const std::int64_t> values);
// New references to None, True and False.
[[nodiscard]] Owned none() noexcept;
[[nodiscard]] Owned to_bool(bool value) noexcept;

// A new tuple that takes over `items`: each is made (and owned) before the tuple is, so a failure
// in any of them, or in the tuple's own allocation, releases the others.
template <class... Items>
[[nodiscard]] Owned tuple_of(Items&&... items) {
    static_assert((std::is_same_v<std::remove_cvref_t<Items>, Owned> && ...), "a tuple takes over owned references");
    Owned tuple = check(PyTuple_New(static_cast<Py_ssize_t>(sizeof...(items))));
    Py_ssize_t i = 0;
    (PyTuple_SET_ITEM(tuple.get(), i++, items.release()), ...);
    return tuple;
}

}  // namespace kerfa::py
