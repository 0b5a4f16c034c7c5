// The definition every native module here shares: multi-phase initialisation, no module state, no GIL.
#pragma once

#include "reference.hpp"

#include <array>

namespace kerfa::py {

// What sets one module apart from the others.
struct ModuleSpec {
    const char* name;                // the dotted name, "kerfa_tools._native"
    const char* doc;
    PyMethodDef* methods;            // ended by an empty entry, or null for none
    int (*exec)(PyObject* module);   // the execution step: 0, or -1 with an exception set
};

// One module's definition and slots. The interpreter keeps pointers into both for as long as the
// process lives, so an instance has static storage and never moves. No module state: every
// process-wide object lives behind its own lock (process_object.hpp) and every call keeps its
// state to itself, so the modules declare that they do not need the GIL.
class ModuleDefinition {
public:
    explicit ModuleDefinition(const ModuleSpec& spec) noexcept
        : slots_{{
              {Py_mod_exec, reinterpret_cast<void*>(spec.exec)},  // NOLINT(*-reinterpret-cast): the slot's type
              {Py_mod_gil, Py_MOD_GIL_NOT_USED},
              {0, nullptr},
          }},
          definition_{
              .m_base = PyModuleDef_HEAD_INIT,
              .m_name = spec.name,
              .m_doc = spec.doc,
              .m_size = 0,
              .m_methods = spec.methods,
              .m_slots = slots_.data(),
              .m_traverse = nullptr,
              .m_clear = nullptr,
              .m_free = nullptr,
          } {}
    ModuleDefinition(const ModuleDefinition&) = delete;
    ModuleDefinition& operator=(const ModuleDefinition&) = delete;
    ModuleDefinition(ModuleDefinition&&) = delete;
    ModuleDefinition& operator=(ModuleDefinition&&) = delete;
    ~ModuleDefinition() = default;

    // The return value of the module's PyInit_ function.
    [[nodiscard]] PyObject* init() noexcept { return PyModuleDef_Init(&definition_); }

private:
    std::array<PyModuleDef_Slot, 3> slots_;
    PyModuleDef definition_;
};

// For an execution step: a module whose process-wide objects belong to the main interpreter
// refuses every other one, since those objects must not be shared between interpreters. Throws
// PythonError with ImportError "<name> can only be imported in the main interpreter".
inline void require_main_interpreter(PyObject* module) {
    if (PyInterpreterState_Get() != PyInterpreterState_Main()) {
        const Owned name = check(PyModule_GetNameObject(module));
        PyErr_Format(PyExc_ImportError, "%U can only be imported in the main interpreter", name.get());
        throw PythonError{};
    }
}

}  // namespace kerfa::py
