// Translation of C++ failures into Python exceptions at the module's boundary.
#include "errors.hpp"

#include <exception>
#include <new>

#include "core/checked.hpp"
#include "process_object.hpp"

namespace kerfa::py {

namespace {

constexpr const char* internal_error_doc =
    "Raised when an internal precondition of kerfa fails (an index outside its array, a failed\n"
    "assertion). It derives from BaseException, not Exception, so that `except Exception` does not\n"
    "hide it.";

// For a failure that brings no text of its own.
constexpr const char* generic_internal_message = "internal error in kerfa";

ProcessObject internal_error;

void raise_internal_error(const char* message) noexcept {
    try {
        PyErr_SetString(internal_error_class(), *message != '\0' ? message : generic_internal_message);
    } catch (...) {
        // The class could not be made; its creation error (set by the failed call) is reported
        // instead. That failure can only be a PythonError or a bad_alloc.
        if (PyErr_Occurred() == nullptr) {
            PyErr_NoMemory();
        }
    }
}

}  // namespace

PyObject* internal_error_class() {
    return internal_error.get([] {
        return check(PyErr_NewExceptionWithDoc("kerfa.InternalError", internal_error_doc, PyExc_BaseException,
                                               nullptr));
    });
}

void translate_exception() noexcept {
    try {
        throw;
    } catch (const PythonError&) {
        if (PyErr_Occurred() == nullptr) {  // a call that failed without saying why
            raise_internal_error("");
        }
    } catch (const kerfa::InternalError& error) {
        raise_internal_error(error.what());
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (const std::exception& error) {
        raise_internal_error(error.what());
    } catch (...) {
        raise_internal_error("");
    }
}

}  // namespace kerfa::py
