"""The one argument parser behind Graph(), Graph.edge_cut() and partition(): every message form,
the order in which its checks run, and that parsing happens before any conversion; and the same
entry shell behind the companion's native module and the test-only stage module, each in the
calling convention and wording it has always had."""

import inspect

import numpy as np
import pytest

import kerfa
import kerfa_stages
from kerfa_tools import _native

TRIANGLE = (3, [0, 2, 4, 6], [1, 2, 0, 2, 0, 1])
G = kerfa.Graph(*TRIANGLE)
EMPTY = (1, [0, 0], [])

CASES = [
    # Missing required arguments: singular, two joined by "and", three with the serial comma.
    ("Graph()", lambda: kerfa.Graph(),
     "Graph.__new__() missing 3 required positional arguments: 'n', 'xadj', and 'adjncy'"),
    ("Graph(n)", lambda: kerfa.Graph(1),
     "Graph.__new__() missing 2 required positional arguments: 'xadj' and 'adjncy'"),
    ("Graph(n, xadj)", lambda: kerfa.Graph(1, [0, 0]),
     "Graph.__new__() missing 1 required positional argument: 'adjncy'"),
    ("Graph(xadj=, adjncy=)", lambda: kerfa.Graph(xadj=[0], adjncy=[]),
     "Graph.__new__() missing 1 required positional argument: 'n'"),
    ("Graph(adjncy=)", lambda: kerfa.Graph(adjncy=[]),
     "Graph.__new__() missing 2 required positional arguments: 'n' and 'xadj'"),
    ("Graph(weights only)", lambda: kerfa.Graph(adjwgt=[], vwgt=[]),
     "Graph.__new__() missing 3 required positional arguments: 'n', 'xadj', and 'adjncy'"),
    ("edge_cut()", lambda: G.edge_cut(), "Graph.edge_cut() missing 1 required positional argument: 'part'"),
    ("partition()", lambda: kerfa.partition(),
     "partition() missing 2 required positional arguments: 'graph' and 'nparts'"),
    ("partition(g)", lambda: kerfa.partition(G), "partition() missing 1 required positional argument: 'nparts'"),
    ("partition(nparts=)", lambda: kerfa.partition(nparts=2),
     "partition() missing 1 required positional argument: 'graph'"),
    # Too many positional arguments: "takes N" when all are required, "from R to N" otherwise;
    # "arguments" stays plural.
    ("Graph(6 args)", lambda: kerfa.Graph(1, [0, 0], [], None, None, 6),
     "Graph.__new__() takes from 3 to 5 positional arguments but 6 were given"),
    ("edge_cut(2 args)", lambda: G.edge_cut([0, 0, 0], 1),
     "Graph.edge_cut() takes 1 positional arguments but 2 were given"),
    ("partition(3 args)", lambda: kerfa.partition(G, 2, 3),
     "partition() takes 2 positional arguments but 3 were given"),
    ("partition(9 args)", lambda: kerfa.partition(*range(9)),
     "partition() takes 2 positional arguments but 9 were given"),
    # Unknown keywords and keywords for parameters already given by position.
    ("Graph(weights=)", lambda: kerfa.Graph(1, [0, 1], [0], adjwgt=[1], weights=[1]),
     "Graph.__new__() got an unexpected keyword argument 'weights'"),
    ("edge_cut(parts=)", lambda: G.edge_cut(parts=[0]),
     "Graph.edge_cut() got an unexpected keyword argument 'parts'"),
    ("partition(k=)", lambda: kerfa.partition(G, 2, k=2),
     "partition() got an unexpected keyword argument 'k'"),
    ("keyword names are case-sensitive", lambda: kerfa.partition(G, Nparts=2),
     "partition() got an unexpected keyword argument 'Nparts'"),
    ("Graph(n, n=)", lambda: kerfa.Graph(*EMPTY, n=1), "Graph.__new__() got multiple values for argument 'n'"),
    ("Graph(5 args, vwgt=)", lambda: kerfa.Graph(*EMPTY, None, None, vwgt=None),
     "Graph.__new__() got multiple values for argument 'vwgt'"),
    ("edge_cut(part, part=)", lambda: G.edge_cut([0, 0, 0], part=[0, 0, 0]),
     "Graph.edge_cut() got multiple values for argument 'part'"),
    ("partition(g, graph=)", lambda: kerfa.partition(G, graph=G),
     "partition() got multiple values for argument 'graph'"),
    # Order of the checks: the count of positional arguments first, then each keyword in the
    # order given, then the missing ones; and all of it before any conversion.
    ("too many positional beats a bad keyword", lambda: kerfa.partition(G, 2, 3, bad=1),
     "partition() takes 2 positional arguments but 3 were given"),
    ("first bad keyword wins (unknown)", lambda: kerfa.partition(G, bad=1, graph=G),
     "partition() got an unexpected keyword argument 'bad'"),
    ("first bad keyword wins (repeated)", lambda: kerfa.partition(G, graph=G, bad=1),
     "partition() got multiple values for argument 'graph'"),
    ("a bad keyword beats missing arguments", lambda: kerfa.Graph(bad=1),
     "Graph.__new__() got an unexpected keyword argument 'bad'"),
    ("parsing before conversion", lambda: kerfa.Graph("not an int", {}, None, bad=1),
     "Graph.__new__() got an unexpected keyword argument 'bad'"),
    ("missing before conversion", lambda: kerfa.partition(None),
     "partition() missing 1 required positional argument: 'nparts'"),
]


@pytest.mark.parametrize("call, message", [pytest.param(c, m, id=i) for i, c, m in CASES])
def test_parser_messages(call, message):
    with pytest.raises(TypeError) as caught:
        call()
    assert type(caught.value) is TypeError
    assert str(caught.value) == message
    assert not hasattr(caught.value, "__notes__")  # notes belong to conversions only


def test_unbound_method_call_counts_only_the_method_arguments():
    with pytest.raises(TypeError, match=r"^Graph.edge_cut\(\) missing 1 required positional argument: 'part'$"):
        kerfa.Graph.edge_cut(G)
    assert kerfa.Graph.edge_cut(G, [0, 0, 1]) == 2
    with pytest.raises(TypeError, match="descriptor 'edge_cut' for 'kerfa.Graph' objects doesn't apply"):
        kerfa.Graph.edge_cut([0, 0, 1], [0, 0, 1])


@pytest.mark.parametrize(
    "kwargs",
    [
        pytest.param(dict(n=3, xadj=TRIANGLE[1], adjncy=TRIANGLE[2]), id="all by keyword"),
        pytest.param(dict(adjncy=TRIANGLE[2], n=3, xadj=TRIANGLE[1]), id="keywords in any order"),
        pytest.param(dict(n=3, xadj=TRIANGLE[1], adjncy=TRIANGLE[2], adjwgt=None, vwgt=None), id="explicit None"),
        pytest.param(dict(n=3, xadj=TRIANGLE[1], adjncy=TRIANGLE[2], vwgt=[1, 1, 1]), id="vwgt without adjwgt"),
    ],
)
def test_constructor_keywords(kwargs):
    graph = kerfa.Graph(**kwargs)
    assert repr(graph) == "Graph(n=3, edges=6)"
    assert graph.edge_cut(part=[0, 0, 1]) == 2
    # The same through the explicit __new__ and with a mix of position and keyword.
    assert repr(kerfa.Graph.__new__(kerfa.Graph, **kwargs)) == repr(graph)
    assert repr(kerfa.Graph(3, TRIANGLE[1], adjncy=TRIANGLE[2])) == repr(graph)


def test_absent_optional_arguments_equal_none():
    plain = kerfa.Graph(1, [0, 0], [])
    explicit = kerfa.Graph(1, [0, 0], [], adjwgt=None, vwgt=None)
    positional = kerfa.Graph(1, [0, 0], [], None, None)
    assert repr(plain) == repr(explicit) == repr(positional) == "Graph(n=1, edges=0)"
    assert plain.edge_cut([0]) == explicit.edge_cut([0]) == positional.edge_cut([0]) == 0


def test_keyword_dictionary_is_not_modified():
    kwargs = {"n": 3, "xadj": TRIANGLE[1], "adjncy": TRIANGLE[2], "bad": 1}
    with pytest.raises(TypeError):
        kerfa.Graph(**kwargs)
    assert list(kwargs) == ["n", "xadj", "adjncy", "bad"]


KEYS = np.array([0, 1, 5], dtype=np.int64)
STAGE_GRAPH = TRIANGLE + ([], [])

OTHER_MODULES = [
    # partition_balanced takes keywords and words its errors as partition() does, notes included.
    ("partition_balanced()", lambda: _native.partition_balanced(), TypeError,
     "partition_balanced() missing 3 required positional arguments: 'graph', 'nparts', and 'imbalance'", None),
    ("partition_balanced(6 args)", lambda: _native.partition_balanced(G, 2, 0.1, None, None, 1), TypeError,
     "partition_balanced() takes from 3 to 5 positional arguments but 6 were given", None),
    ("partition_balanced(target_weights=1)", lambda: _native.partition_balanced(G, 2, 0.1, 1), TypeError,
     "a sequence of numbers is required", ["while processing 'target_weights'"]),
    ("partition_balanced(g, graph=)", lambda: _native.partition_balanced(G, 2, graph=G), TypeError,
     "partition_balanced() got multiple values for argument 'graph'", None),
    ("partition_balanced(imbalance='x')", lambda: _native.partition_balanced(G, nparts=2, imbalance="x"), TypeError,
     "must be real number, not str", ["while processing 'imbalance'"]),
    # The companion's array functions take every argument by position, and no notes.
    ("write_graph(path)", lambda: _native.write_graph("unused"), TypeError,
     "write_graph takes (path, n, xadj, adjncy, adjwgt, vwgt)", None),
    ("sorted_key_offsets(4 args)", lambda: _native.sorted_key_offsets(KEYS, 1, 4, 0), TypeError,
     "sorted_key_offsets takes (keys, shift, n)", None),
    ("merge_weighted_keys()", lambda: _native.merge_weighted_keys(), TypeError,
     "merge_weighted_keys takes (keys, bits, tag_bits, smallest, n)", None),
    ("sorted_key_offsets(n=)", lambda: _native.sorted_key_offsets(KEYS, 1, n=4), TypeError,
     "kerfa_tools._native.sorted_key_offsets() takes no keyword arguments", None),
    ("sorted_key_offsets(shift=1.0)", lambda: _native.sorted_key_offsets(KEYS, 1.0, 4), TypeError,
     "an integer is required", None),
    ("sorted_key_offsets(shift=64)", lambda: _native.sorted_key_offsets(KEYS, 64, 4), ValueError,
     "sorted_key_offsets: shift must be below 64 and n below 2**60", None),
    ("read_graph()", lambda: _native.read_graph(), TypeError,
     "kerfa_tools._native.read_graph() takes exactly one argument (0 given)", None),
    # The stage module counts its arguments in its own words.
    ("stages.coarsen(graph)", lambda: kerfa_stages.coarsen(STAGE_GRAPH), TypeError,
     "expected 2 arguments, got 1", None),
    ("stages.coarsening_threshold()", lambda: kerfa_stages.coarsening_threshold(), TypeError,
     "expected 1 arguments, got 0", None),
    ("stages.coarsen(threshold=)", lambda: kerfa_stages.coarsen(STAGE_GRAPH, threshold=1), TypeError,
     "kerfa_stages.coarsen() takes no keyword arguments", None),
    ("stages internal error", lambda: kerfa_stages.partition_kway((2, [0, 1, 5], [1, 0], [], []), 2),
     kerfa_stages.InternalError, "index 2 out of range for adjncy of length 2", None),
]


@pytest.mark.parametrize("call, error, message, notes", [pytest.param(*case[1:], id=case[0]) for case in OTHER_MODULES])
def test_other_modules_messages(call, error, message, notes):
    with pytest.raises(BaseException) as caught:
        call()
    assert type(caught.value) is error
    assert str(caught.value) == message
    assert getattr(caught.value, "__notes__", None) == notes


def test_other_modules_signatures():
    functions = {name: function for name, function in vars(_native).items() if not name.startswith("_")}
    assert {name: str(inspect.signature(function)) for name, function in functions.items()} == {
        "read_graph": "(path, /)",
        "write_graph": "(path, n, xadj, adjncy, adjwgt, vwgt, /)",
        "sorted_key_offsets": "(keys, shift, n, /)",
        "merge_weighted_keys": "(keys, bits, tag_bits, smallest, n, /)",
        "partition_balanced": "(graph, nparts, imbalance, target_weights=None, fixed=None)",
    }
    # The stage module's own internal error is an Exception, apart from kerfa's.
    assert kerfa_stages.InternalError.__mro__[1:] == (Exception, BaseException, object)
