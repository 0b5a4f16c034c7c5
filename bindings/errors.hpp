// The one translation of C++ failures into Python exceptions, and the internal-error class.
#pragma once

#include "reference.hpp"

namespace kerfa::py {

// The internal-error class: derives directly from BaseException, so `except Exception` does not
// swallow a broken precondition. Created on first need, one class for every module that holds
// these bindings; throws PythonError if that fails.
[[nodiscard]] PyObject* internal_error_class();

// Where a module's internal failures are raised: a function giving the class (made on first
// need), which throws PythonError if it cannot be made. Every module raises internal_error_class()
// except the test-only stage module, which has its own.
using InternalErrorClass = PyObject* (*)();

// Call inside `catch (...)` at every entry point, then return the entry point's failure value
// (the entry shell of entry.hpp does both). A PythonError leaves the pending exception as it is;
// kerfa::InternalError (and any other C++ failure, which can only be a broken internal assumption)
// becomes the internal-error exception with the failure's message; std::bad_alloc becomes
// MemoryError.
void translate_exception(InternalErrorClass internal_error = internal_error_class) noexcept;

}  // namespace kerfa::py
