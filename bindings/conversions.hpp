// Conversions between Python objects and the library's 64-bit integers and arrays.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "reference.hpp"

namespace kerfa::py {

// An int, a bool or any object with __index__, through the interpreter's own conversions: their
// TypeError or OverflowError is raised as it comes (thrown as PythonError).
[[nodiscard]] std::uint64_t to_unsigned(Borrowed object);
[[nodiscard]] std::int64_t to_signed(Borrowed object);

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
// A new list of ints, one per value.
[[nodiscard]] Owned to_list(std::span<const std::uint64_t> values);

}  // namespace kerfa::py
