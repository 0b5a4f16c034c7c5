"""The module as the interpreter sees it: contents, doc strings, signatures, the Graph type's
shape, the internal-error class and the process-wide objects."""

import importlib
import inspect
import pickle
import copy
import subprocess
import sys
import textwrap
import types
import weakref

import pytest

import graphs
import kerfa

TRIANGLE = (3, [0, 2, 4, 6], [1, 2, 0, 2, 0, 1])
PARTITION_DOC = (
    "partition(graph, nparts) -> (edge_cut, part)\n\n"
    "Partitions `graph` into `nparts` parts. `part[u]` is the 0-based part\n"
    "ID assigned to vertex `u`."
)
IMPORT_SYSTEM_ATTRIBUTES = {"__name__", "__doc__", "__package__", "__loader__", "__spec__", "__file__"}


def run_python(code):
    """Runs `code` in a fresh interpreter with the same module path; returns its stdout."""
    result = subprocess.run(
        [sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True, timeout=120
    )
    assert result.returncode == 0, result.stderr
    return result.stdout


def test_import_gives_one_module_object():
    assert importlib.import_module("kerfa") is kerfa
    assert sys.modules["kerfa"] is kerfa
    assert importlib.reload(kerfa) is kerfa
    assert kerfa.__all__ == ["Graph", "partition"]


def test_module_contents():
    assert kerfa.__doc__ == ""
    assert type(kerfa.__all__) is list
    assert kerfa.__all__ == ["Graph", "partition"]
    assert set(vars(kerfa)) - IMPORT_SYSTEM_ATTRIBUTES == {"Graph", "partition", "__all__"}
    assert "InternalError" not in vars(kerfa)


def test_partition_is_a_builtin_bound_to_the_module():
    function = kerfa.partition
    assert type(function) is types.BuiltinFunctionType
    assert function.__self__ is kerfa
    assert function.__module__ == "kerfa"
    assert (function.__name__, function.__qualname__) == ("partition", "partition")


@pytest.mark.parametrize(
    "item, text_signature, signature, doc",
    [
        pytest.param(
            kerfa.Graph,
            "(n, xadj, adjncy, adjwgt=None, vwgt=None)",
            "(n, xadj, adjncy, adjwgt=None, vwgt=None)",
            "A graph in Compressed Sparse Row (CSR) format, ready for partitioning.",
            id="Graph",
        ),
        pytest.param(
            kerfa.Graph.edge_cut,
            "($self, part)",
            "(self, /, part)",  # how inspect renders a '$self' parameter
            "Total weight of edges crossing the given partition assignment.",
            id="Graph.edge_cut",
        ),
        pytest.param(kerfa.partition, "(graph, nparts)", "(graph, nparts)", PARTITION_DOC, id="partition"),
    ],
)
def test_doc_strings_and_signatures(item, text_signature, signature, doc):
    assert item.__text_signature__ == text_signature
    assert str(inspect.signature(item)) == signature
    assert item.__doc__ == doc


def test_bound_edge_cut_signature():
    graph = kerfa.Graph(*TRIANGLE)
    assert list(inspect.signature(kerfa.Graph.edge_cut).parameters) == ["self", "part"]
    assert str(inspect.signature(graph.edge_cut)) == "(part)"
    # Every parameter can be given by keyword.
    assert all(
        p.kind is inspect.Parameter.POSITIONAL_OR_KEYWORD
        for item in (kerfa.Graph, kerfa.partition, graph.edge_cut)
        for p in inspect.signature(item).parameters.values()
    )


def test_graph_type_shape():
    Graph = kerfa.Graph
    assert (Graph.__name__, Graph.__qualname__, Graph.__module__) == ("Graph", "Graph", "kerfa")
    assert Graph.__bases__ == (object,)
    assert not Graph.__flags__ & (1 << 10)  # Py_TPFLAGS_BASETYPE
    assert Graph.n.__doc__ is None
    assert type(Graph.__dict__["n"]).__name__ == "getset_descriptor"
    assert type(Graph.__dict__["edge_cut"]).__name__ == "method_descriptor"
    own = {name for name in vars(Graph) if not name.startswith("__")}
    assert own == {"n", "edge_cut"}
    # Everything else is object's behaviour.
    for name in ("__eq__", "__hash__", "__init__", "__getattribute__", "__reduce_ex__"):
        assert getattr(Graph, name) is getattr(object, name), name
    for name in ("__iter__", "__len__", "__getitem__", "__buffer__"):
        assert not hasattr(Graph, name), name
    assert "__dict__" not in vars(Graph) and "__weakref__" not in vars(Graph)


def test_graph_instances_have_no_dict_weakref_or_pickling():
    graph = kerfa.Graph(*TRIANGLE)
    assert not hasattr(graph, "__dict__")
    with pytest.raises(TypeError):
        weakref.ref(graph)
    with pytest.raises(TypeError):
        pickle.dumps(graph)
    with pytest.raises(TypeError):
        copy.copy(graph)
    assert graph == graph and graph != kerfa.Graph(*TRIANGLE)  # identity, as for object
    hash(graph)


def test_subclassing_is_refused():
    with pytest.raises(TypeError, match="is not an acceptable base type"):

        class Sub(kerfa.Graph):  # noqa: F841
            pass


def test_graph_type_is_immutable_and_instances_only_come_from_the_constructor():
    with pytest.raises(TypeError):
        kerfa.Graph.extra = 1
    with pytest.raises(TypeError):
        object.__new__(kerfa.Graph)
    graph = kerfa.Graph.__new__(kerfa.Graph, *TRIANGLE)
    assert type(graph) is kerfa.Graph and repr(graph) == "Graph(n=3, edges=6)"


def test_internal_error_class():
    cls = graphs.internal_error_class()
    assert cls.__bases__ == (BaseException,)
    assert not issubclass(cls, Exception)
    assert (cls.__module__, cls.__qualname__) == ("kerfa", "InternalError")
    assert cls.__doc__
    assert graphs.internal_error_class() is cls  # created once
    try:
        kerfa.Graph(2, [0, 1, 2], [1, 0]).edge_cut([0])
    except cls as error:
        assert error.args == ("index 1 out of range for part of length 1",)


def test_internal_error_escapes_except_exception():
    with pytest.raises(BaseException) as caught:
        try:
            kerfa.Graph(2, [0, 5, 1], [1, 0]).edge_cut([0, 1])
        except Exception:  # must not catch it
            pytest.fail("the internal error was caught as an Exception")
    assert caught.type is graphs.internal_error_class()


@pytest.mark.parametrize("first", ["kerfa", "kerfa_tools"])
def test_the_companion_raises_the_same_internal_error_class(first):
    # A fresh interpreter, so that the module named first makes the class and the other finds it.
    out = run_python(
        f"""
        import kerfa, kerfa_tools
        broken = kerfa.Graph(2, [0, 1, 2], [1, 5])
        calls = [lambda: kerfa.partition(broken, 2), lambda: kerfa_tools.partition_balanced(broken, 2)]
        seen = []
        for call in calls if {first!r} == "kerfa" else calls[::-1]:
            try:
                call()
            except BaseException as error:
                seen.append(type(error))
        print(len(seen), len(set(seen)), seen[0].__module__, seen[0].__qualname__)
        """
    )
    assert out.split() == ["2", "1", "kerfa", "InternalError"], out


def test_process_wide_objects_are_made_once_under_concurrent_first_use():
    # A fresh interpreter, so that the Sequence class and the internal-error class are made by
    # whichever of the threads gets there first.
    out = run_python(
        """
        import threading, kerfa
        barrier = threading.Barrier(8)
        seen = []
        def work():
            barrier.wait()
            for _ in range(50):
                try:
                    kerfa.Graph(1, {}, [])
                except TypeError as error:
                    seen.append(str(error))
                try:
                    kerfa.Graph(2, [0, 1, 2], [1, 0]).edge_cut([0])
                except BaseException as error:
                    seen.append(type(error))
        threads = [threading.Thread(target=work) for _ in range(8)]
        for t in threads: t.start()
        for t in threads: t.join()
        print(len(seen), len(set(seen)), sorted(map(str, set(seen))))
        """
    )
    assert out.split()[:2] == ["800", "2"], out
    assert "'dict' object is not an instance of 'Sequence'" in out


# The companion's native module is loaded from its file, past the package (whose import of kerfa
# would fail first), so that its own refusal is what is tested.
LOAD_NATIVE = """
import importlib.util
spec = importlib.util.spec_from_file_location("kerfa_tools._native", {path!r})
spec.loader.exec_module(importlib.util.module_from_spec(spec))
"""


@pytest.mark.parametrize("module", ["kerfa", "kerfa_tools._native"])
def test_sub_interpreters_are_refused(module):
    interpreters = pytest.importorskip("_interpreters")
    if module == "kerfa":
        code = "import kerfa"
    else:
        code = LOAD_NATIVE.format(path=importlib.import_module(module).__file__)
    interp = interpreters.create("legacy")
    try:
        failure = interpreters.run_string(interp, code)
    finally:
        interpreters.destroy(interp)
    assert failure is not None and failure.type.__name__ == "ImportError"
    assert failure.msg == f"{module} can only be imported in the main interpreter"
    # The main interpreter's modules are untouched.
    assert kerfa.Graph(*TRIANGLE).edge_cut([0, 0, 1]) == 2
