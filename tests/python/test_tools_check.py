"""kerfa_tools.check: each rule's refusal names its place and touches nothing; the verdict equals a
literal transcription of the rules; and every graph it accepts partitions without an internal
error, with the edge cut of its undirected edge list."""

import array
import collections
import copy
import pickle
from unittest import mock

import numpy as np
import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

import graphs as g
import kerfa
import kerfa_tools
from kerfa_tools import _pairing

SETTINGS = dict(deadline=None, suppress_health_check=[HealthCheck.too_slow, HealthCheck.data_too_large])
INT64_MAX = 2**63 - 1
InternalError = g.internal_error_class()
PAIRING_MODE = _pairing.pairing_mode

CYCLE = (4, [0, 2, 4, 6, 8], [1, 3, 0, 2, 1, 3, 0, 2])  # 0-1-2-3-0, every list sorted


def cycle(**changes):
    """The 4-cycle as keyword arguments of check, with some of them replaced."""
    n, xadj, adjncy = CYCLE
    return {"n": n, "xadj": list(xadj), "adjncy": list(adjncy), **changes}


# Each malformed graph: check's arguments, the rule, the vertex and the entry that the error must
# name, and words of its message.
MALFORMED = {
    "negative n": (cycle(n=-1), "n", None, None, "the vertex count is -1"),
    "xadj one short": (cycle(xadj=[0, 2, 4, 6]), "lengths", None, None, "xadj has 4 offsets, but n = 4 needs"),
    "adjwgt one short": (cycle(adjwgt=[1] * 7), "lengths", None, None, "7 weights for the 8 entries"),
    "vwgt one long": (cycle(vwgt=[1] * 5), "lengths", None, None, "vwgt has 5 weights for n = 4"),
    "float weights": (cycle(adjwgt=np.ones(8)), "integers", None, None, "float64 values"),
    "numpy bool ids": (cycle(adjncy=np.array(CYCLE[2], dtype=bool)), "integers", None, None, "bool values"),
    "two-dimensional xadj": (cycle(xadj=np.zeros((5, 1), dtype=np.int64)), "integers", None, None, "shape (5, 1)"),
    "weight of 2**63": (cycle(adjwgt=[1] * 7 + [2**63]), "integers", None, 7, "adjwgt[7] = 9223372036854775808"),
    "an id that is no integer": (cycle(adjncy=[1, 3, 0, 2, 1, "3", 0, 2]), "integers", None, 5, "adjncy[5] = '3'"),
    "offsets from 1": (cycle(xadj=[1, 2, 4, 6, 8]), "offsets", 0, None, "xadj[0] = 1"),
    "decreasing offsets": (cycle(xadj=[0, 2, 5, 4, 8]), "offsets", 2, None, "xadj[3] = 4 is below xadj[2] = 5"),
    "last offset short": (cycle(xadj=[0, 2, 4, 6, 7]), "offsets", 3, None, "entries 7 .. 7 belong to no vertex"),
    "offset past the end": (cycle(xadj=[0, 2, 4, 9, 9]), "offsets", 2, None, "xadj[3] = 9 lies past the end"),
    "negative id": (cycle(adjncy=[1, 3, 0, 2, 1, -3, 0, 2]), "ids", 2, 5, "adjncy[5] = -3, in vertex 2's list"),
    "id n": (cycle(adjncy=[1, 3, 0, 2, 1, 3, 0, 4]), "ids", 3, 7, "adjncy[7] = 4, in vertex 3's list"),
    "one-based ids": (cycle(adjncy=[2, 4, 1, 3, 2, 4, 1, 3]), "ids", 0, 1, "look like one-based ids"),
    "self-loop": ({"n": 3, "xadj": [0, 1, 3, 4], "adjncy": [1, 0, 1, 1]}, "self-loop", 1, 2,
                  "adjncy[2] = 1 lies in vertex 1's own list"),
    "edge at its lower end only": ({"n": 3, "xadj": [0, 2, 3, 3], "adjncy": [1, 2, 0]}, "symmetry", 0, 1,
                                   "adjncy[1] = 2 (vertex 0 -> 2) is stored at one end only"),
    "edge at its higher end only": ({"n": 3, "xadj": [0, 1, 2, 3], "adjncy": [1, 0, 0]}, "symmetry", 2, 2,
                                    "adjncy[2] = 0 (vertex 2 -> 0) is stored at one end only"),
    "repeated at one end": ({"n": 2, "xadj": [0, 2, 3], "adjncy": [1, 1, 0]}, "symmetry", 0, 1,
                            "names 0 fewer times than vertex 0's names 1"),
    "two weights": (cycle(adjwgt=[1, 1, 1, 2, 3, 1, 1, 1]), "symmetry", 1, 3,
                    "edge 1-2 weighs 2 at adjncy[3] (vertex 1's list) but 3 at adjncy[4]"),
    "edge weights beyond the range": ({"n": 2, "xadj": [0, 1, 2], "adjncy": [1, 0], "adjwgt": [2**62, 2**62]},
                                      "weight sum", 1, 1, "add up to 9223372036854775808"),
    "mixed signs beyond the range": ({"n": 3, "xadj": [0, 1, 3, 4], "adjncy": [1, 0, 2, 1],
                                      "adjwgt": [2**61, 2**61, -(2**61), -(2**61)], "negative_weights": True},
                                     "weight sum", 2, 3, "passes 2**63 - 1 at adjwgt[3], in vertex 2's list"),
    "vertex weights beyond the range": (cycle(vwgt=[INT64_MAX, 0, 1, -5], negative_weights=True), "weight sum", 2,
                                        None, "passes 2**63 - 1 at vwgt[2] (vertex 2)"),
    "negative edge weight": (cycle(adjwgt=[1, 1, 1, -2, -2, 1, 1, 1]), "negative", 1, 3,
                             "adjwgt[3] = -2, in vertex 1's list, is negative"),
    "negative vertex weight": (cycle(vwgt=[0, 1, -1, 2]), "negative", 2, None, "pass negative_weights=True"),
}


@pytest.mark.parametrize("name", MALFORMED)
def test_a_broken_rule_is_refused_at_its_place(name):
    kwargs, rule, vertex, entry, words = MALFORMED[name]
    before = copy.deepcopy(kwargs)
    with pytest.raises(kerfa_tools.GraphError) as refused:
        kerfa_tools.check(**kwargs)
    error = refused.value
    assert isinstance(error, ValueError)
    assert (error.rule, error.vertex, error.entry) == (rule, vertex, entry), str(error)
    assert str(error).startswith(f"{rule}: ") and words in str(error), str(error)
    for key, value in kwargs.items():  # nothing else was touched
        assert np.array_equal(np.asarray(value), np.asarray(before[key])), key


@pytest.mark.parametrize("kwargs", [
    pytest.param(cycle(), id="cycle"),
    pytest.param({"n": 0, "xadj": [0], "adjncy": []}, id="no vertices"),
    pytest.param({"n": 3, "xadj": [0, 0, 0, 0], "adjncy": [], "adjwgt": [], "vwgt": [0, -1, 2]}, id="isolated"),
    pytest.param({"n": 2, "xadj": [0, 2, 4], "adjncy": [1, 1, 0, 0], "adjwgt": [5, -2, -2, 5]},
                 id="parallel entries alike at both ends, in any order"),
    pytest.param(cycle(xadj=np.array(CYCLE[1], dtype=np.int32), adjncy=np.array(CYCLE[2], dtype=np.uint64),
                       adjwgt=array.array("b", [0, -1, 0, 3, 3, -1, -1, -1])), id="numpy and array.array, signs"),
    pytest.param(cycle(xadj=range(0, 9, 2), adjncy=bytes(CYCLE[2]), vwgt=(True, False, 1, 2)), id="range, bytes, bools"),
    pytest.param({"n": 3, "xadj": [0, 2, 4, 6], "adjncy": [2, 1, 0, 2, 1, 0]}, id="unsorted lists"),
    pytest.param({"n": 2, "xadj": [0, 1, 2], "adjncy": [1, 0], "adjwgt": [2**62 - 1] * 2, "vwgt": [INT64_MAX, 0]},
                 id="largest sums"),
])
def test_graphs_that_kerfa_partitions_as_meant_pass(kwargs):
    signed = any(min(kwargs.get(name) or [0]) < 0 for name in ("adjwgt", "vwgt"))
    assert kerfa_tools.check(**kwargs, negative_weights=signed) is None
    kerfa.partition(kerfa.Graph(**kwargs), 2)


@pytest.mark.parametrize("vwgt, adjwgt, passes", [
    ([INT64_MAX], None, True),
    ([INT64_MAX, 1], None, False),
    ([2**62, -(2**62) + 1], None, True),
    ([2**62, -(2**62)], None, False),  # its sum is 0, but the part weights on the way are not
    (None, [2**62 - 1, 2**62 - 1], True),  # 2^63 - 2: the largest even total, as every edge counts twice
    (None, [2**62, 2**62], False),  # 2^63
    (None, [-(2**62), -(2**62)], False),
])
def test_the_weight_sum_boundary(vwgt, adjwgt, passes):
    n = 1 if vwgt is not None and len(vwgt) == 1 else 2
    xadj, adjncy = ([0, 0], []) if n == 1 else ([0, 1, 2], [1, 0])
    if passes:
        kerfa_tools.check(n, xadj, adjncy, adjwgt, vwgt, negative_weights=True)
    else:
        with pytest.raises(kerfa_tools.GraphError, match="^weight sum: "):
            kerfa_tools.check(n, xadj, adjncy, adjwgt, vwgt, negative_weights=True)


@pytest.mark.parametrize("kwargs", [cycle(xadj="01234"), cycle(adjncy=None), cycle(n=4.0), cycle(vwgt={1, 2})],
                         ids=["str", "None", "float n", "set"])
def test_what_is_no_array_at_all_is_a_type_error(kwargs):
    with pytest.raises(TypeError):
        kerfa_tools.check(**kwargs)


def test_graph_error_pickles_with_its_facts():
    with pytest.raises(kerfa_tools.GraphError) as refused:
        kerfa_tools.check(**MALFORMED["id n"][0])
    copied = pickle.loads(pickle.dumps(refused.value))
    assert type(copied) is kerfa_tools.GraphError and str(copied) == str(refused.value)
    assert (copied.rule, copied.vertex, copied.entry) == ("ids", 3, 7)


def test_the_module_is_unchanged_and_the_companion_documented():
    assert sorted(name for name in dir(kerfa) if not name.startswith("_")) == ["Graph", "partition"]
    for name in kerfa_tools.__all__:
        item = getattr(kerfa_tools, name)
        assert item.__doc__ and item.__module__ == "kerfa_tools", name


# ---------------------------------------------------------------- the rules, literally


def literal_rule(n, xadj, adjncy, adjwgt, vwgt, negative_weights=True):
    """The first rule the graph breaks, by plain loops over the lists, or None."""
    if len(xadj) != n + 1 or (adjwgt and len(adjwgt) != len(adjncy)) or (vwgt and len(vwgt) != n):
        return "lengths"
    if xadj[0] != 0 or any(xadj[u + 1] < xadj[u] for u in range(n)) or xadj[n] != len(adjncy):
        return "offsets"
    if any(not 0 <= v < n for v in adjncy):
        return "ids"
    entries = [(u, adjncy[e], adjwgt[e] if adjwgt else 1) for u in range(n) for e in range(xadj[u], xadj[u + 1])]
    if any(u == v for u, v, _ in entries):
        return "self-loop"
    count = collections.Counter(entries)
    if any(count[(v, u, w)] != times for (u, v, w), times in count.items()):
        return "symmetry"
    if not negative_weights and any(w < 0 for w in (adjwgt or []) + (vwgt or [])):
        return "negative"
    if sum(abs(w) for w in adjwgt or []) > INT64_MAX or sum(abs(w) for w in vwgt or []) > INT64_MAX:
        return "weight sum"
    return None


def verdict(graph, negative_weights=True):
    """check's verdict on the graph tuple: None, or the rule and the error."""
    n, xadj, adjncy, adjwgt, vwgt = graph
    try:
        kerfa_tools.check(n, xadj, adjncy, adjwgt or None, vwgt or None, negative_weights=negative_weights)
    except kerfa_tools.GraphError as error:
        return error.rule, error
    return None


@pytest.mark.parametrize("mode", [None, "beside", "rows"], ids=["as chosen", "weights beside", "rows"])
@settings(max_examples=300, **SETTINGS)
@given(graph=st.one_of(g.graphs(), g.malformed_graphs(), g.symmetric_graphs().map(lambda pair: pair[0])),
       negative_weights=st.booleans())
def test_the_verdict_equals_the_literal_rules(mode, graph, negative_weights):
    """Each way of pairing the entries: as check chooses it (mostly packed numbers; weights beside
    the ids for the huge weights), and forced to each of the wider ways, which large graphs need."""
    n, xadj, adjncy, adjwgt, _ = graph
    with mock.patch.object(_pairing, "pairing_mode", side_effect=lambda n, span: mode or PAIRING_MODE(n, span)):
        found = verdict(graph, negative_weights)
    assert (found and found[0]) == literal_rule(*graph, negative_weights), found and str(found[1])
    if found and found[0] == "symmetry":  # the entry named lacks a partner of its weight
        e, u = found[1].entry, found[1].vertex
        v, w = adjncy[e], adjwgt[e] if adjwgt else 1
        ours = sum(1 for f in range(xadj[u], xadj[u + 1]) if adjncy[f] == v and (adjwgt[f] if adjwgt else 1) == w)
        theirs = sum(1 for f in range(xadj[v], xadj[v + 1]) if adjncy[f] == u and (adjwgt[f] if adjwgt else 1) == w)
        assert xadj[u] <= e < xadj[u + 1] and ours > theirs


# ---------------------------------------------------------------- what acceptance promises


def partition_or_fail(graph, nparts):
    try:
        return kerfa.partition(graph, nparts)
    except InternalError as error:  # a BaseException: caught only by name
        pytest.fail(f"a graph that check accepts ended in InternalError: {error}")


@settings(max_examples=500, **SETTINGS)
@given(pair=g.symmetric_graphs(), others=st.one_of(g.graphs(), g.malformed_graphs()), nparts=st.integers(1, 9))
def test_an_accepted_graph_partitions_with_the_cut_of_its_undirected_edges(pair, others, nparts):
    graph, edges = pair
    assert verdict(graph) is None, str(verdict(graph))  # stored from its edge list: accepted
    cut, part = partition_or_fail(g.module_graph(graph), nparts)
    assert cut == sum(w for u, v, w in edges if part[u] != part[v])
    # Graphs from the other strategies that check accepts, their edges read back from the entries
    # u -> v with u < v, each of which has its own partner v -> u.
    if verdict(others) is None:
        n, xadj, adjncy, adjwgt, _ = others
        other_cut, part = partition_or_fail(g.module_graph(others), nparts)
        assert other_cut == sum((adjwgt[e] if adjwgt else 1) for u in range(n) for e in range(xadj[u], xadj[u + 1])
                                if u < adjncy[e] and part[u] != part[adjncy[e]])
