"""partition(graph, nparts) as Python sees it: its argument errors and notes, the shape of its
result, the trivial requests, internal errors and a result that cannot be built."""

import sys

import pytest

import graphs
import kerfa
import reference

TRIANGLE = kerfa.Graph(3, [0, 2, 4, 6], [1, 2, 0, 2, 0, 1])


InternalError = graphs.internal_error_class()
failure = graphs.failure


def build(graph):
    n, xadj, adjncy, adjwgt, vwgt = graph
    return kerfa.Graph(n, xadj, adjncy, adjwgt or None, vwgt or None)


class Index:
    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


@pytest.mark.parametrize(
    "args, expected",
    [
        pytest.param(([0, 1], 2), (TypeError, "'list' object is not an instance of 'Graph'", "graph"), id="list"),
        pytest.param((None, 2), (TypeError, "'None' is not an instance of 'Graph'", "graph"), id="None"),
        pytest.param((kerfa.Graph, 2), (TypeError, "'type' object is not an instance of 'Graph'", "graph"),
                     id="the class itself"),
        pytest.param(((3, [0, 2, 4, 6], [1, 2, 0, 2, 0, 1]), 2),
                     (TypeError, "'tuple' object is not an instance of 'Graph'", "graph"), id="graph tuple"),
        pytest.param((None, -1), (TypeError, "'None' is not an instance of 'Graph'", "graph"),
                     id="graph before nparts"),
        pytest.param((TRIANGLE, -1), (OverflowError, "can't convert negative int to unsigned", "nparts"),
                     id="negative nparts"),
        pytest.param((TRIANGLE, 2**64), (OverflowError, "int too big to convert", "nparts"), id="nparts 2**64"),
        pytest.param((TRIANGLE, 2.0), (TypeError, "'float' object cannot be interpreted as an integer", "nparts"),
                     id="float nparts"),
        pytest.param((TRIANGLE, "2"), (TypeError, "'str' object cannot be interpreted as an integer", "nparts"),
                     id="str nparts"),
        pytest.param((TRIANGLE, None), (TypeError, "'NoneType' object cannot be interpreted as an integer",
                                        "nparts"), id="None nparts"),
    ],
)
def test_argument_errors_carry_the_note(args, expected):
    error_type, text, parameter = expected
    assert failure(lambda: kerfa.partition(*args)) == (error_type, text, [f"while processing '{parameter}'"])
    assert failure(lambda: kerfa.partition(graph=args[0], nparts=args[1]))[2] == [f"while processing '{parameter}'"]


@pytest.mark.parametrize(
    "graph, nparts, expected",
    [
        pytest.param((0, [0], []), 5, (0, []), id="empty graph"),
        pytest.param((0, [0], []), 0, (0, []), id="empty graph, no parts"),
        pytest.param((0, [0], []), 2**64 - 1, (0, []), id="empty graph, most parts"),
        pytest.param((3, [0, 2, 4, 6], [1, 2, 0, 2, 0, 1]), 0, (0, [0, 0, 0]), id="triangle, 0 parts"),
        pytest.param((3, [0, 2, 4, 6], [1, 2, 0, 2, 0, 1]), 1, (0, [0, 0, 0]), id="triangle, 1 part"),
        pytest.param((3, [0, 2, 4, 6], [1, 2, 0, 2, 0, 1]), 3, (3, [0, 1, 2]), id="triangle, 3 parts"),
        pytest.param((3, [0, 2, 4, 6], [1, 2, 0, 2, 0, 1]), 7, (3, [0, 1, 2]), id="triangle, 7 parts"),
        pytest.param((3, [0, 2, 4, 6], [1, 2, 0, 2, 0, 1]), True, (0, [0, 0, 0]), id="bool nparts"),
        pytest.param((3, [0, 2, 4, 6], [1, 2, 0, 2, 0, 1]), Index(2**64 - 1), (3, [0, 1, 2]),
                     id="__index__ nparts"),
        pytest.param(graphs.path(3)[:3], 3, (2, [0, 1, 2]), id="path of 3"),
        pytest.param((4, [0, 0, 0, 0, 0], []), 9, (0, [0, 1, 2, 3]), id="edgeless"),
        pytest.param((1, [0, 0], []), 2, (0, [0]), id="one vertex, 2 parts"),
        pytest.param((2, [0, 1, 2], [1, 0], [-5, -5]), 2, (-5, [0, 1]), id="negative weight, identity"),
        pytest.param((2, [0, 5, 1], [1, 0]), 1, (0, [0, 0]), id="malformed graph, 1 part: nothing is read"),
    ],
)
def test_trivial_requests(graph, nparts, expected):
    result = kerfa.partition(kerfa.Graph(*graph), nparts)
    assert type(result) is tuple and result == expected
    assert type(result[0]) is int and type(result[1]) is list
    assert all(type(p) is int for p in result[1])


def test_keywords_and_fresh_results():
    first = kerfa.partition(graph=TRIANGLE, nparts=3)
    second = kerfa.partition(TRIANGLE, nparts=3)
    assert first == second == (3, [0, 1, 2])
    assert first is not second and first[1] is not second[1]
    first[1].append(99)  # the caller owns the list
    assert kerfa.partition(TRIANGLE, 3) == (3, [0, 1, 2])


@pytest.mark.parametrize(
    "graph, nparts",
    [
        pytest.param(graphs.grid(6, 7), 2, id="grid 6x7, 2 parts"),
        pytest.param(graphs.grid(9, 9), 5, id="grid 9x9, 5 parts"),
        pytest.param(graphs.shuffled_grid(8, 8, 3), 4, id="shuffled grid, 4 parts"),
        pytest.param(graphs.path(30, weights=[(i % 5) - 1 for i in range(29)]), 3, id="path with signed weights"),
        pytest.param(graphs.star(25), 2, id="star"),
        pytest.param(graphs.from_edges(24, [(i, (i * 7 + 3) % 24) for i in range(24)], vwgt=[1 + i % 4 for i in range(24)]),
                     3, id="vertex weights"),
    ],
)
def test_result_matches_the_reference_and_its_own_edge_cut(graph, nparts):
    g = build(graph)
    cut, part = kerfa.partition(g, nparts)
    assert (cut, part) == reference.partition_kway(graph, nparts)
    assert cut == g.edge_cut(part)
    assert len(part) == g.n and all(0 <= p < nparts for p in part)
    assert kerfa.partition(g, nparts) == (cut, part)  # deterministic


@pytest.mark.parametrize(
    "graph, nparts, message",
    [
        pytest.param((2, [0, 5, 1], [1, 0]), 2, "index 2 out of range for adjncy of length 2",
                     id="decreasing offsets, identity path"),
        pytest.param((2, [0, 1, 2], [1, 7]), 5, "index 7 out of range for part of length 2",
                     id="neighbour past n, identity path"),
    ],
)
def test_internal_errors(graph, nparts, message):
    g = kerfa.Graph(*graph)
    with pytest.raises(InternalError) as caught:
        kerfa.partition(g, nparts)
    assert caught.value.args == (message,)
    assert not isinstance(caught.value, Exception)
    # No result, and the graph is unchanged and usable.
    assert repr(g) == f"Graph(n={graph[0]}, edges={len(graph[2])})"
    assert kerfa.partition(g, 1) == (0, [0] * graph[0])


def test_a_result_that_cannot_be_built_goes_to_the_unraisable_hook():
    testcapi = pytest.importorskip("_testcapi")
    g = build(graphs.path(40))
    expected = kerfa.partition(g, 40)
    hooked = []
    outcomes = set()
    old_hook = sys.unraisablehook
    sys.unraisablehook = lambda report: hooked.append((report.exc_type, report.err_msg))
    try:
        # Fail exactly one of the first allocations of the call at a time: every outcome is a
        # correct result, a MemoryError before the partition, or the internal error after it.
        for start in range(0, 80):
            hooked.clear()
            testcapi.set_nomemory(start, start + 1)
            try:
                result = kerfa.partition(g, 40)
            except MemoryError:
                result = "memory"
            except InternalError as error:
                result = ("internal", str(error), tuple(hooked))
            finally:
                testcapi.remove_mem_hooks()
            assert result in (expected, "memory") or result[0] == "internal", result
            outcomes.add(result if result[0] == "internal" else type(result).__name__)
    finally:
        sys.unraisablehook = old_hook
    internal = [o for o in outcomes if o[0] == "internal"]
    assert internal, outcomes
    for _, text, hooks in internal:
        assert text == "partition() could not build its result"
        assert hooks == ((MemoryError, "Exception ignored while building the result of kerfa.partition()"),)
    assert kerfa.partition(g, 40) == expected
