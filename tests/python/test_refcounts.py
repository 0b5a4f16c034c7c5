"""Reference counts and memory: every call, successful or failing, leaves the reference counts of
its inputs as it found them and does not grow the process's memory."""

import array
import gc
import sys
import tracemalloc

import numpy as np
import pytest

import kerfa
from process_memory import resident_bytes, under_address_sanitizer

BIG = 10**15  # not a cached small int: its reference count moves
TRIANGLE = (3, [0, 2, 4, 6], [1, 2, 0, 2, 0, 1])
G = kerfa.Graph(*TRIANGLE)


class Index:
    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


class Failing:
    """A sequence whose iteration fails after one item."""

    def __getitem__(self, index):
        if index:
            raise LookupError("stop")
        return BIG


CASES = [
    # Successful calls.
    pytest.param(kerfa.Graph, TRIANGLE, {}, id="Graph from lists"),
    pytest.param(kerfa.Graph, (3, tuple(TRIANGLE[1]), np.array(TRIANGLE[2])),
                 {"adjwgt": [BIG] * 6, "vwgt": array.array("q", [1, 2, 3])}, id="Graph from mixed containers"),
    pytest.param(kerfa.Graph, (Index(3), [Index(0), 2, 4, 6], range(6)), {"adjwgt": (BIG,) * 6},
                 id="Graph from __index__ items"),
    pytest.param(G.edge_cut, ([BIG, BIG, 0],), {}, id="edge_cut"),
    pytest.param(G.edge_cut, (), {"part": np.array([0, 1, 2])}, id="edge_cut by keyword"),
    pytest.param(kerfa.partition, (G, 2), {}, id="partition"),
    pytest.param(kerfa.partition, (), {"graph": G, "nparts": BIG}, id="partition by keyword"),
    pytest.param(repr, (G,), {}, id="repr"),
    # Parser failures.
    pytest.param(kerfa.Graph, (), {}, id="missing"),
    pytest.param(kerfa.Graph, (1, [0, 0], [], None, None, BIG), {}, id="too many positional"),
    pytest.param(kerfa.Graph, (1, [0, 0], []), {"weights": [BIG]}, id="unexpected keyword"),
    pytest.param(kerfa.Graph, (1, [0, 0], []), {"n": BIG}, id="multiple values"),
    pytest.param(G.edge_cut, ([0], [BIG]), {}, id="edge_cut too many"),
    pytest.param(kerfa.partition, (G,), {"graph": G}, id="partition multiple values"),
    # Conversion failures.
    pytest.param(kerfa.Graph, (-BIG, [0], []), {}, id="negative n"),
    pytest.param(kerfa.Graph, (1.5, [0], []), {}, id="float n"),
    pytest.param(kerfa.Graph, (1, "01", []), {}, id="str xadj"),
    pytest.param(kerfa.Graph, (1, {0: BIG}, []), {}, id="dict xadj"),
    pytest.param(kerfa.Graph, (1, None, []), {}, id="None xadj"),
    pytest.param(kerfa.Graph, (1, [0, BIG, -BIG], []), {}, id="negative element"),
    pytest.param(kerfa.Graph, (1, [0, Index(-1)], []), {}, id="negative __index__ element"),
    pytest.param(kerfa.Graph, (1, [0, 0], Failing()), {}, id="failing iteration"),
    pytest.param(kerfa.Graph, (1, np.array([0.0, 1.0]), []), {}, id="numpy float array"),
    pytest.param(kerfa.Graph, (0, [0], []), {"adjwgt": [2**63]}, id="weight out of range"),
    pytest.param(G.edge_cut, (["x", BIG],), {}, id="edge_cut bad part"),
    pytest.param(kerfa.partition, ([BIG], 2), {}, id="partition not a Graph"),
    pytest.param(kerfa.partition, (G, -BIG), {}, id="partition negative nparts"),
    # Length checks.
    pytest.param(kerfa.Graph, (3, [0, BIG], [1]), {}, id="xadj length"),
    pytest.param(kerfa.Graph, TRIANGLE, {"adjwgt": [BIG]}, id="adjwgt length"),
    pytest.param(kerfa.Graph, TRIANGLE, {"vwgt": [BIG]}, id="vwgt length"),
    # Internal errors.
    pytest.param(kerfa.Graph(2, [0, 1, 2], [1, 0]).edge_cut, ([BIG],), {}, id="edge_cut short part"),
    pytest.param(kerfa.Graph(2, [0, 5, 1], [1, 0]).edge_cut, ([0, BIG],), {}, id="edge_cut bad offsets"),
    pytest.param(kerfa.partition, (kerfa.Graph(2, [0, 5, 1], [1, 0]), BIG), {}, id="partition internal error"),
]


def watched(args, kwargs):
    """Every argument and every item of a list or tuple argument."""
    objects = list(args) + list(kwargs.values())
    for value in list(objects):
        if isinstance(value, (list, tuple)):
            objects.extend(value)
    return objects + [kerfa.Graph, type(G.edge_cut), G]


def call(target, args, kwargs):
    try:
        target(*args, **kwargs)
    except BaseException:  # noqa: B036 - failures are part of what is measured
        pass


@pytest.mark.parametrize("target, args, kwargs", CASES)
def test_reference_counts_are_unchanged(target, args, kwargs):
    objects = watched(args, kwargs)
    call(target, args, kwargs)  # the first call may create process-wide objects
    before = [sys.getrefcount(o) for o in objects]
    for _ in range(100):
        call(target, args, kwargs)
    after = [sys.getrefcount(o) for o in objects]
    changed = [(repr(o)[:40], b, a) for o, b, a in zip(objects, before, after) if a != b]
    assert not changed


@pytest.mark.parametrize("target, args, kwargs", CASES)
def test_python_memory_stays_flat(target, args, kwargs):
    """A leak keeps memory in every window of 300 calls; a one-off allocation of the interpreter's
    (22 kB once in the full suite under the sanitizers, never with this file alone) in only one."""
    for _ in range(20):
        call(target, args, kwargs)
    kept = []
    for _ in range(3):
        gc.collect()
        tracemalloc.start()
        try:
            start, _ = tracemalloc.get_traced_memory()
            for _ in range(300):
                call(target, args, kwargs)
            gc.collect()
            end, _ = tracemalloc.get_traced_memory()
        finally:
            tracemalloc.stop()
        kept.append(end - start)
        if kept[-1] < 16_384:
            return
    pytest.fail(f"{kept} bytes kept in each of three windows of 300 calls")


@pytest.mark.skipif(under_address_sanitizer(), reason="AddressSanitizer keeps freed memory in quarantine")
def test_native_memory_stays_flat():
    # Large arrays, so that a native array left behind by any path shows in the resident size
    # (tracemalloc sees only the interpreter's allocations).
    m = 200_000
    xadj = np.arange(m + 1, dtype=np.uint64)
    adjncy = (np.arange(m) + 1) % m
    weights = np.ones(m, dtype=np.int64)
    failing_weights = weights.tolist() + [2**63]
    part = list(range(m))
    short_part = part[:-1]
    g = kerfa.Graph(m, xadj, adjncy, weights)
    calls = [
        lambda: kerfa.Graph(m, xadj, adjncy, weights),           # success
        lambda: kerfa.Graph(m, xadj, adjncy, weights, weights),  # vwgt length, after four arrays
        lambda: kerfa.Graph(m, xadj, adjncy, failing_weights),   # conversion fails at the end
        lambda: g.edge_cut(part),
        lambda: g.edge_cut(short_part),                          # internal error
        lambda: kerfa.partition(g, m),                           # identity path: a list of m ints
    ]
    for _ in range(3):
        for c in calls:
            call(c, (), {})
    gc.collect()
    before = resident_bytes()
    for _ in range(12):
        for c in calls:
            call(c, (), {})
    gc.collect()
    growth = resident_bytes() - before
    # Each call handles native arrays of at least m * 8 = 1.6 MB; a leak in any of them would
    # keep 19 MB or more.
    assert growth < 10 * 2**20, f"resident size grew by {growth} bytes"


def test_graph_type_reference_count_follows_its_instances():
    before = sys.getrefcount(kerfa.Graph)
    graphs = [kerfa.Graph(*TRIANGLE) for _ in range(100)]
    assert sys.getrefcount(kerfa.Graph) == before + 100
    del graphs
    assert sys.getrefcount(kerfa.Graph) == before
