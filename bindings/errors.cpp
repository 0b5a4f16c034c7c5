// Translation of C++ failures into Python exceptions at the module's boundary.
#include "errors.hpp"

#include <exception>
#include <new>

#include "core/checked.hpp"
#include "process_object.hpp"

namespace kerfa::py {

namespace {

constexpr const char* internal_error_name = "kerfa.InternalError";
constexpr const char* internal_error_doc =
    "Raised when an internal precondition of kerfa fails (an index outside its array, a failed\n"
    "assertion). It derives from BaseException, not Exception, so that `except Exception` does not\n"
    "hide it.";

// For a failure that brings no text of its own.
constexpr const char* generic_internal_message = "internal error in kerfa";

ProcessObject internal_error_object;

void raise_internal_error(InternalErrorClass internal_error, const char* message) noexcept {
    try {
        PyErr_SetString(internal_error(), *message != '\0' ? message : generic_internal_message);
    } catch (...) {
        // The class could not be made; its creation error (set by the failed call) is reported
        // instead. That failure can only be a PythonError or a bad_alloc.
        if (PyErr_Occurred() == nullptr) {
            PyErr_NoMemory();
        }
    }
}

// These bindings are compiled into two extension modules, kerfa and kerfa_tools._native, and each
// has its own copy of every static here. The class must still be one class, so that
// `except InternalError` catches the failures of both: whichever module needs it first makes it and
// leaves it in the interpreter's dictionary under its qualified name, where the other one finds it
// (both import only in the main interpreter). PyDict_SetDefaultRef keeps the first class stored,
// also when two threads make one at once.
Owned shared_internal_error_class() {
    PyObject* shared = PyInterpreterState_GetDict(PyInterpreterState_Get());
    if (shared == nullptr) {  // sets no exception of its own
        PyErr_SetString(PyExc_SystemError, "kerfa: the interpreter has no dictionary for its internal-error class");
        throw PythonError{};
    }
    const Owned key = check(PyUnicode_FromString(internal_error_name));
    PyObject* found = nullptr;
    check_status(PyDict_GetItemRef(shared, key.get(), &found));
    if (found != nullptr) {
        return Owned::steal(found);
    }
    const Owned made =
        check(PyErr_NewExceptionWithDoc(internal_error_name, internal_error_doc, PyExc_BaseException, nullptr));
    PyObject* stored = nullptr;
    check_status(PyDict_SetDefaultRef(shared, key.get(), made.get(), &stored));
    return Owned::steal(stored);
}

}  // namespace

PyObject* internal_error_class() { return internal_error_object.get(shared_internal_error_class); }

void translate_exception(InternalErrorClass internal_error) noexcept {
    try {
        throw;
    } catch (const PythonError&) {
        if (PyErr_Occurred() == nullptr) {  // a call that failed without saying why
            raise_internal_error(internal_error, "");
        }
    } catch (const kerfa::InternalError& error) {
        raise_internal_error(internal_error, error.what());
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (const std::exception& error) {
        raise_internal_error(internal_error, error.what());
    } catch (...) {
        raise_internal_error(internal_error, "");
    }
}

}  // namespace kerfa::py
