"""The Graph class: construction order and length checks, n, the printed form, edge_cut and its
internal errors, immutability."""

import threading

import pytest

import graphs
import kerfa

TRIANGLE = (3, [0, 2, 4, 6], [1, 2, 0, 2, 0, 1])
WEIGHTED_TRIANGLE = TRIANGLE + ([1, 2, 1, 3, 2, 3],)
U64 = 2**64


InternalError = graphs.internal_error_class()
failure = graphs.failure


# ---------------------------------------------------------------- construction


@pytest.mark.parametrize(
    "args, kwargs, text",
    [
        pytest.param((0, [0], []), {}, "Graph(n=0, edges=0)", id="empty graph"),
        pytest.param(TRIANGLE, {}, "Graph(n=3, edges=6)", id="triangle counts both ends"),
        pytest.param(WEIGHTED_TRIANGLE, {"vwgt": [5, -1, 0]}, "Graph(n=3, edges=6)", id="weighted"),
        pytest.param((0, [0], [], [], []), {}, "Graph(n=0, edges=0)", id="empty weight lists"),
        pytest.param((2, [0, 1, 1], [1]), {}, "Graph(n=2, edges=1)", id="one-sided edge"),
        pytest.param((2, [0, 5, 1], [1, 0]), {}, "Graph(n=2, edges=2)", id="decreasing offsets accepted"),
        pytest.param((2, [7, 7, 7], [9, 2**64 - 1, 0]), {}, "Graph(n=2, edges=3)", id="ids and offsets unchecked"),
        pytest.param((1, [0, 3], [0, 0, 0]), {"adjwgt": [-(2**63), 0, 2**63 - 1]}, "Graph(n=1, edges=3)",
                     id="self-loops, parallel entries, extreme weights"),
        pytest.param((True, [0, False], []), {}, "Graph(n=1, edges=0)", id="bools are ints"),
    ],
)
def test_valid_graphs_and_their_printed_form(args, kwargs, text):
    graph = kerfa.Graph(*args, **kwargs)
    assert repr(graph) == str(graph) == text
    assert type(graph.n) is int and graph.n == int(args[0])


@pytest.mark.parametrize(
    "args, kwargs, message",
    [
        pytest.param((0, [], []), {}, "xadj must have length n + 1 (1), got 0", id="empty xadj for n=0"),
        pytest.param((3, [0, 1, 2], []), {}, "xadj must have length n + 1 (4), got 3", id="xadj short"),
        pytest.param((1, [0, 0, 0], []), {}, "xadj must have length n + 1 (2), got 3", id="xadj long"),
        pytest.param((2**64 - 1, [], []), {}, "xadj must have length n + 1 (18446744073709551616), got 0",
                     id="n + 1 does not wrap"),
        pytest.param(TRIANGLE, {"adjwgt": [1, 2]}, "adjwgt must have the same length as adjncy (6), got 2",
                     id="adjwgt short"),
        pytest.param((0, [0], []), {"adjwgt": [1]}, "adjwgt must have the same length as adjncy (0), got 1",
                     id="adjwgt for no entries"),
        pytest.param(TRIANGLE, {"vwgt": [1]}, "vwgt must have length n (3), got 1", id="vwgt short"),
        pytest.param(TRIANGLE, {"vwgt": []}, "vwgt must have length n (3), got 0", id="empty vwgt for n=3"),
        pytest.param(TRIANGLE, {"adjwgt": [], "vwgt": [1, 1, 1]},
                     "adjwgt must have the same length as adjncy (6), got 0", id="empty adjwgt for entries"),
        # Only the first failing check is reported.
        pytest.param((3, [0], [1]), {"adjwgt": [], "vwgt": [1]}, "xadj must have length n + 1 (4), got 1",
                     id="xadj before adjwgt and vwgt"),
        pytest.param(TRIANGLE, {"adjwgt": [1], "vwgt": [1]},
                     "adjwgt must have the same length as adjncy (6), got 1", id="adjwgt before vwgt"),
    ],
)
def test_length_checks(args, kwargs, message):
    assert failure(lambda: kerfa.Graph(*args, **kwargs)) == (ValueError, message, None)


@pytest.mark.parametrize(
    "args, expected",
    [
        # Conversion failures come before every length check, in parameter order.
        pytest.param((-1, "x", {}, "y", None), (OverflowError, "n"), id="n first"),
        pytest.param((1.0, [0, 0], []), (TypeError, "n"), id="n not an integer"),
        pytest.param((0, "x", {}, "y", None), (TypeError, "xadj"), id="then xadj"),
        pytest.param((0, [], {}, "y", None), (TypeError, "adjncy"), id="then adjncy before the xadj length"),
        pytest.param((0, [], [], "y", {}), (TypeError, "adjwgt"), id="then adjwgt"),
        pytest.param((0, [], [], None, [-(2**63) - 1]), (OverflowError, "vwgt"), id="then vwgt"),
        pytest.param((0, [0], [], [2**63]), (OverflowError, "adjwgt"), id="adjwgt out of range"),
    ],
)
def test_conversion_order(args, expected):
    error_type, text, notes = failure(lambda: kerfa.Graph(*args))
    assert (error_type, notes) == (expected[0], [f"while processing '{expected[1]}'"])


def test_caller_lists_are_copied():
    xadj, adjncy, adjwgt = list(WEIGHTED_TRIANGLE[1]), list(WEIGHTED_TRIANGLE[2]), list(WEIGHTED_TRIANGLE[3])
    graph = kerfa.Graph(3, xadj, adjncy, adjwgt)
    xadj[:] = [0, 0, 0, 0]
    adjncy.clear()
    adjwgt[0] = 100
    assert repr(graph) == "Graph(n=3, edges=6)"
    assert graph.edge_cut([0, 0, 1]) == 5


# ---------------------------------------------------------------- edge_cut


@pytest.mark.parametrize(
    "graph, part, expected",
    [
        pytest.param((0, [0], []), [], 0, id="empty graph, empty part"),
        pytest.param((0, [0], []), [3, 4], 0, id="empty graph, any part"),
        pytest.param(TRIANGLE, [0, 0, 1], 2, id="triangle, one vertex apart"),
        pytest.param(TRIANGLE, [0, 1, 2], 3, id="triangle, all apart"),
        pytest.param(TRIANGLE, [5, 5, 5], 0, id="triangle, one part"),
        pytest.param(TRIANGLE, [1000, 2000, 1000], 2, id="large ids: only equality matters"),
        pytest.param(TRIANGLE, [0, 1, 0, 7, 9], 2, id="entries past n ignored"),
        pytest.param(WEIGHTED_TRIANGLE, [0, 0, 1], 5, id="weighted triangle"),
        pytest.param((2, [0, 1, 2], [1, 0]), [0, 1, 7], 1, id="edge, part longer than n"),
        pytest.param((2, [0, 1, 1], [1], [3]), [0, 1], 1, id="one-sided edge: 3 / 2 truncated"),
        pytest.param((2, [0, 1, 2], [1, 0], [-3, -3]), [0, 1], -3, id="negative edge at both ends"),
        pytest.param((2, [0, 1, 1], [1], [-3]), [0, 1], -1, id="negative edge at one end rounds toward zero"),
        pytest.param((2, [0, 1, 2], [1, 0], [0, 0]), [0, 1], 0, id="zero weights"),
        pytest.param((1, [0, 1], [0], [9]), [0], 0, id="self-loop never counts"),
        pytest.param((2, [0, 1, 2], [1, 0], [2**63 - 1] * 2), [0, 1], -1, id="sum wraps around"),
        pytest.param((4, [0, 1, 2, 2, 2], [1, 0]), [0, 1], 1, id="part shorter than n, tail without entries"),
        pytest.param(graphs.path(4), [0, 1, 0, 1], 3, id="path"),
        pytest.param(graphs.star(5), [1, 0, 0, 1, 1, 1], 2, id="star"),
    ],
)
def test_edge_cut(graph, part, expected):
    n, xadj, adjncy, *weights = graph
    g = kerfa.Graph(n, xadj, adjncy, *(w or None for w in weights))  # the factories use [] for "none"
    assert g.edge_cut(part) == expected
    assert type(g.edge_cut(part)) is int


@pytest.mark.parametrize(
    "graph, part, message, usable",
    [
        pytest.param((2, [0, 1, 2], [1, 0]), [0], "index 1 out of range for part of length 1", ([0, 1, 7], 1),
                     id="neighbour without a part id"),
        pytest.param((2, [0, 1, 2], [1, 0]), [], "index 0 out of range for part of length 0", ([3, 3], 0),
                     id="empty part"),
        pytest.param((2, [0, 1, 2], [1, 9]), [0, 1], "index 9 out of range for part of length 2",
                     ([1, 0] + [0] * 7 + [1], 1), id="neighbour id past n"),
        pytest.param((2, [0, 5, 1], [1, 0]), [0, 1], "index 2 out of range for adjncy of length 2", None,
                     id="decreasing offsets"),
        pytest.param((2, [3, 3, 4], [1, 0]), [0, 1], "index 3 out of range for adjncy of length 2", None,
                     id="offsets past adjncy"),
    ],
)
def test_edge_cut_internal_errors(graph, part, message, usable):
    g = kerfa.Graph(*graph)
    for _ in range(2):  # the graph is unchanged by the failure: the same call fails the same way
        with pytest.raises(InternalError) as caught:
            g.edge_cut(part)
        assert caught.value.args == (message,)
        assert not isinstance(caught.value, Exception)
    assert repr(g) == f"Graph(n={graph[0]}, edges={len(graph[2])})"
    if usable is not None:
        assert g.edge_cut(usable[0]) == usable[1]


def test_edge_cut_part_conversion_errors_carry_the_note():
    g = kerfa.Graph(*TRIANGLE)
    assert failure(lambda: g.edge_cut([0, -1, 0])) == (
        OverflowError, "can't convert negative int to unsigned", ["while processing 'part'"])
    assert failure(lambda: g.edge_cut(None)) == (
        TypeError, "'None' is not an instance of 'Sequence'", ["while processing 'part'"])
    assert g.edge_cut([0, 0, 1]) == 2


# ---------------------------------------------------------------- immutability


def test_attributes_cannot_be_set_or_deleted():
    g = kerfa.Graph(*TRIANGLE)
    with pytest.raises(AttributeError, match="not writable"):
        g.n = 5
    with pytest.raises(AttributeError):
        del g.n
    with pytest.raises(AttributeError, match="no attribute 'colour'"):
        g.colour = "red"
    with pytest.raises(AttributeError):
        g.edge_cut = None
    assert g.n == 3 and repr(g) == "Graph(n=3, edges=6)"


def test_concurrent_readers_see_the_same_graph():
    g = kerfa.Graph(*graphs.grid(20, 20)[:3])
    part = [u % 7 for u in range(g.n)]
    expected = g.edge_cut(part)
    results = []

    def work():
        results.extend(g.edge_cut(part) for _ in range(50))

    threads = [threading.Thread(target=work) for _ in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert results == [expected] * 200


def test_construction_under_failing_allocations():
    testcapi = pytest.importorskip("_testcapi")
    # Fail one allocation at a time, from the first on: the call either builds the whole graph
    # or raises MemoryError, and nothing it made survives a failure.
    outcomes = set()
    for start in range(40):
        testcapi.set_nomemory(start, start + 1)
        try:
            result = repr(kerfa.Graph(3, [0, 2, 4, 6], [1, 2, 0, 2, 0, 1], (1, 2, 1, 3, 2, 3)))
        except MemoryError:
            result = "MemoryError"
        finally:
            testcapi.remove_mem_hooks()
        outcomes.add(result)
    assert outcomes == {"Graph(n=3, edges=6)", "MemoryError"}
