// The entry shell of every native function: the arguments matched to its signature, the one catch
// that translates every failure, and the (edge_cut, part) result tuple.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <utility>

#include "arguments.hpp"
#include "errors.hpp"
#include "reference.hpp"

namespace kerfa {
struct KwayResult;
}

namespace kerfa::py {

// A native function's arguments: one slot per parameter of its signature, in order, each borrowed
// from the call; the slot of an optional parameter not given is empty.
using Arguments = std::span<const Borrowed>;

// Runs an entry point's body, which returns the new reference the entry point hands back. Every
// failure ends in the one catch here: the failure is translated (an internal one raised as
// `internal_error`'s class) and the entry point returns NULL with the exception set.
template <InternalErrorClass internal_error = internal_error_class, class Body>
[[nodiscard]] PyObject* guarded(Body&& body) noexcept {
    try {
        Owned result = std::forward<Body>(body)();
        if (!result) {
            throw PythonError{};  // an empty result without an exception is an internal failure
        }
        return result.release();
    } catch (...) {
        translate_exception(internal_error);
        return nullptr;
    }
}

// The same for a step that answers with a status, as a module's execution step does: 0, or -1
// with the exception set.
template <InternalErrorClass internal_error = internal_error_class, class Body>
[[nodiscard]] int guarded_status(Body&& body) noexcept {
    try {
        std::forward<Body>(body)();
        return 0;
    } catch (...) {
        translate_exception(internal_error);
        return -1;
    }
}

// The body of a native function: the object it is called on (the module, or the instance of a
// method) and its arguments; returns what the call hands back, or throws PythonError (with the
// exception set), kerfa::InternalError or std::bad_alloc.
using FunctionBody = Owned (*)(PyObject* self, Arguments arguments);

// The body of a type's constructor (its Py_tp_new): the type and the arguments.
using ConstructorBody = Owned (*)(PyTypeObject* type, Arguments arguments);

// The C entry points of one native function, one per calling convention; method() picks the one
// that its signature's Passing names.
template <const Signature& signature, FunctionBody body, InternalErrorClass internal_error>
struct FunctionEntry {
    static PyObject* fast_call(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
        return guarded<internal_error>([&] {
            std::array<Borrowed, signature.parameters.size()> arguments;
            parse_arguments(signature, args, nargs, kwnames, arguments);
            return body(self, arguments);
        });
    }
    static PyObject* positional_call(PyObject* self, PyObject* const* args, Py_ssize_t nargs) noexcept {
        return fast_call(self, args, nargs, nullptr);
    }
    static PyObject* object_call(PyObject* self, PyObject* object) noexcept {
        return guarded<internal_error>([&] {
            const std::array<Borrowed, 1> arguments = {Borrowed(object)};
            return body(self, arguments);
        });
    }
};

// The method definition of a native function: its name, its C entry point with the calling
// convention of its signature, and its doc string (in the `name(signature)\n--\n\n` form, so that
// inspect.signature reads it, or null for none). The table holding it must outlive the function.
template <const Signature& signature, FunctionBody body, InternalErrorClass internal_error = internal_error_class>
[[nodiscard]] PyMethodDef method(const char* name, const char* doc) noexcept {
    using Entry = FunctionEntry<signature, body, internal_error>;
    // The interpreter calls each entry point through the type its flags name.
    const auto as_method = [](auto entry) {
        return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(entry));  // NOLINT(*-reinterpret-cast)
    };
    if constexpr (signature.passing == Passing::position_or_keyword) {
        return {.ml_name = name, .ml_meth = as_method(&Entry::fast_call), .ml_flags = METH_FASTCALL | METH_KEYWORDS,
                .ml_doc = doc};
    } else if constexpr (signature.passing == Passing::one_object) {
        static_assert(signature.parameters.size() == 1, "METH_O takes one argument");
        return {.ml_name = name, .ml_meth = &Entry::object_call, .ml_flags = METH_O, .ml_doc = doc};
    } else {
        return {.ml_name = name, .ml_meth = as_method(&Entry::positional_call), .ml_flags = METH_FASTCALL,
                .ml_doc = doc};
    }
}

// A type's Py_tp_new, the arguments read from the tuple and dictionary the interpreter passes.
template <const Signature& signature, ConstructorBody body>
PyObject* constructor(PyTypeObject* type, PyObject* args, PyObject* kwargs) noexcept {
    static_assert(signature.passing == Passing::position_or_keyword, "a constructor takes keywords");
    return guarded([&] {
        std::array<Borrowed, signature.parameters.size()> arguments;
        parse_arguments(signature, args, kwargs, arguments);
        return body(type, arguments);
    });
}

// A partition's result as the callables hand it back: the tuple (edge_cut, new list of part ids).
[[nodiscard]] Owned result_tuple(const kerfa::KwayResult& result);

}  // namespace kerfa::py
