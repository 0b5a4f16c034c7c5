// Owned and borrowed references to Python objects, and the C++ signal for "a Python error is set".
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <utility>

namespace kerfa::py {

// Thrown right after a C API call failed: the Python exception is already set and travels
// unchanged to the entry point, whose translate_exception() leaves it in place.
struct PythonError {};

// A reference owned by someone else (the caller's argument vector, a container), valid for as
// long as that owner keeps it. Never released here.
class Borrowed {
public:
    Borrowed() noexcept = default;
    explicit Borrowed(PyObject* object) noexcept : object_(object) {}
    [[nodiscard]] PyObject* get() const noexcept { return object_; }
    [[nodiscard]] explicit operator bool() const noexcept { return object_ != nullptr; }

private:
    PyObject* object_ = nullptr;
};

// A strong reference this code owns: released exactly once, whatever path leaves the scope.
// Move-only, so ownership is always visible in the types.
class Owned {
public:
    Owned() noexcept = default;
    ~Owned() { Py_XDECREF(object_); }
    Owned(Owned&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    Owned& operator=(Owned&& other) noexcept {
        Owned old(std::move(*this));
        object_ = std::exchange(other.object_, nullptr);
        return *this;
    }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;

    // Takes over a new reference (the result of a C API call that returns one).
    [[nodiscard]] static Owned steal(PyObject* object) noexcept { return Owned(object); }
    // Adds a reference of our own to an object someone else owns.
    [[nodiscard]] static Owned share(Borrowed object) noexcept { return Owned(Py_XNewRef(object.get())); }

    [[nodiscard]] PyObject* get() const noexcept { return object_; }
    [[nodiscard]] Borrowed borrow() const noexcept { return Borrowed(object_); }
    [[nodiscard]] explicit operator bool() const noexcept { return object_ != nullptr; }
    // Hands the reference over, typically as the return value of an entry point.
    [[nodiscard]] PyObject* release() noexcept { return std::exchange(object_, nullptr); }

private:
    explicit Owned(PyObject* object) noexcept : object_(object) {}
    PyObject* object_ = nullptr;
};

// A C API call that returns a new reference or NULL with an exception set.
[[nodiscard]] inline Owned check(PyObject* result) {
    if (result == nullptr) {
        throw PythonError{};
    }
    return Owned::steal(result);
}

// A C API call that returns a negative status with an exception set.
inline int check_status(int status) {
    if (status < 0) {
        throw PythonError{};
    }
    return status;
}

}  // namespace kerfa::py
