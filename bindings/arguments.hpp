// The one argument parser shared by the module's callables, and the note naming a failed argument.
#pragma once

#include <cstddef>
#include <span>

#include "reference.hpp"

namespace kerfa::py {

// How a callable takes its arguments, and so its calling convention and the wording of a wrong call.
enum class Passing {
    // By position or keyword (METH_FASTCALL | METH_KEYWORDS), each error worded as the interpreter
    // words it for a function written in Python.
    position_or_keyword,
    // Every parameter, by position only (METH_FASTCALL): a wrong count is "<name> takes (a, b, c)".
    position_only,
    // The same, a wrong count worded "expected 2 arguments, got 3" (the test-only stage module's).
    position_only_counted,
    // One object (METH_O): the interpreter checks the count and words its own error.
    one_object,
};

struct Signature {
    const char* display_name;                 // as error messages name the callable, "partition()"
    std::span<const char* const> parameters;  // in positional order
    std::size_t required;                     // the first `required` parameters must be given
    Passing passing = Passing::position_or_keyword;  // a position-only signature requires them all
};

// Fills `out` (one slot per parameter, borrowed from the call) from a fast-call vector and its
// keyword names (NULL for a position-only signature, which takes none); a slot of a parameter not
// given stays empty. Throws PythonError with a TypeError set for a wrong count or name of
// arguments.
void parse_arguments(const Signature& signature, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                     std::span<Borrowed> out);

// The same for a positional tuple and a keyword dictionary (which may be NULL), as a type's
// constructor receives them.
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
