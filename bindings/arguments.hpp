// The one argument parser shared by the module's callables, and the note naming a failed argument.
#pragma once

#include <cstddef>
#include <span>

#include "reference.hpp"

namespace kerfa::py {

// How a callable takes its arguments. Every parameter may be given by position or by keyword.
struct Signature {
    const char* display_name;                 // as error messages name the callable, "partition()"
    std::span<const char* const> parameters;  // in positional order
    std::size_t required;                     // the first `required` parameters must be given
};

// Fills `out` (one slot per parameter, borrowed from the call) from a fast-call vector and its
// keyword names; a slot of a parameter not given stays empty. Throws PythonError with a TypeError
// set for a wrong count or name of arguments.
void parse_arguments(const Signature& signature, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                     std::span<Borrowed> out);

// The same for a positional tuple and a keyword dictionary (which may be NULL).
void parse_arguments(const Signature& signature, PyObject* args, PyObject* kwargs, std::span<Borrowed> out);

// Adds the note "while processing '<parameter>'" to the pending exception; a failure to add it
// is ignored.
void add_parameter_note(const char* parameter) noexcept;

// Runs one argument's conversion; when it fails with a Python exception, the exception gets the
// note naming the parameter.
template <class Convert>
decltype(auto) convert_argument(const char* parameter, Convert&& convert) {
    try {
        return convert();
    } catch (const PythonError&) {
        add_parameter_note(parameter);
        throw;
    }
}

}  // namespace kerfa::py
