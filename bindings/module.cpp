// placeholder module entry
#define PY_SSIZE_T_CLEAN
#include <Python.h>
namespace {
PyModuleDef_Slot slots[] = {{Py_mod_gil, Py_MOD_GIL_NOT_USED}, {0, nullptr}};
PyModuleDef definition = {PyModuleDef_HEAD_INIT, "kerfa", "", 0, nullptr, slots, nullptr, nullptr, nullptr};
}
PyMODINIT_FUNC PyInit_kerfa() { return PyModuleDef_Init(&definition); }
