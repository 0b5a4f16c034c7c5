// The module entry: PyInit_kerfa, the module definition and its execution step.
#include "entry.hpp"
#include "graph_type.hpp"
#include "module_definition.hpp"
#include "partition_function.hpp"
#include "reference.hpp"

namespace kerfa::py {

namespace {

// Appends `name` to the module's __all__ (made on first use) and sets the attribute.
void add_public(PyObject* module, PyObject* name, PyObject* value) {
    PyObject* found = nullptr;
    check_status(PyObject_GetOptionalAttrString(module, "__all__", &found));
    Owned names = Owned::steal(found);
    if (!names) {
        names = check(PyList_New(0));
        check_status(PyObject_SetAttrString(module, "__all__", names.get()));
    }
    check_status(PyList_Append(names.get(), name));
    check_status(PyObject_SetAttr(module, name, value));
}

int exec_module(PyObject* module) {
    return guarded_status([&] {
        // The Graph type and the other process-wide objects belong to the interpreter that made
        // them; another interpreter must not share them.
        require_main_interpreter(module);
        PyObject* type = graph_type();
        const Owned type_name = check(PyUnicode_FromString("Graph"));
        add_public(module, type_name.get(), type);

        const Owned module_name = check(PyModule_GetNameObject(module));
        const Owned function = check(PyCMethod_New(partition_definition(), module, module_name.get(), nullptr));
        const Owned function_name = check(PyObject_GetAttrString(function.get(), "__name__"));
        add_public(module, function_name.get(), function.get());
    });
}

ModuleDefinition definition({.name = "kerfa", .doc = "", .methods = nullptr, .exec = exec_module});

}  // namespace

}  // namespace kerfa::py

PyMODINIT_FUNC PyInit_kerfa() { return kerfa::py::definition.init(); }
