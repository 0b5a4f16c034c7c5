// The one translation of C++ failures into Python exceptions, and the internal-error class.
#pragma once

#include "reference.hpp"

namespace kerfa::py {

// Call inside `catch (...)` at every entry point, then return the entry point's failure value.
// A PythonError leaves the pending exception as it is; kerfa::InternalError (and any other C++
// failure, which can only be a broken internal assumption) becomes the internal-error exception
// with the failure's message; std::bad_alloc becomes MemoryError.
void translate_exception() noexcept;

// The internal-error class: derives directly from BaseException, so `except Exception` does not
// swallow a broken precondition. Created on first need, one class for every module that holds
// these bindings; throws PythonError if that fails.
[[nodiscard]] PyObject* internal_error_class();

}  // namespace kerfa::py
