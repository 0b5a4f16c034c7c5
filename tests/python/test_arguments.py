"""The one argument parser behind Graph(), Graph.edge_cut() and partition(): every message form,
the order in which its checks run, and that parsing happens before any conversion."""

import pytest

import kerfa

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
