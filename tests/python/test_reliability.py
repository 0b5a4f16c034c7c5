"""Reliability: no reference or memory is left behind on any path, hostile graphs end cleanly,
and resource exhaustion becomes MemoryError with the interpreter still usable.

- Reference counts: under the debug interpreter (its own build of the module, made by
  `make debug-build` and found through KERFA_DEBUG_PYTHONPATH) `sys.gettotalrefcount()` counts
  every live reference in the process, so a reference leaked on any path of any call shows as
  growth proportional to the number of calls. tests/python/test_refcounts.py checks the
  arguments' own counts under the normal interpreter; this covers everything else.
- Memory: the library's arrays are invisible to tracemalloc, so the partition paths are checked
  on the process's resident size with graphs large enough that one leaked array per call shows.
- Hostile graphs: whatever passes the constructor either partitions consistently or raises the
  internal-error exception, never anything else, and leaves the Graph usable.
- Resource limits: a lying `__len__` is only a hint; allocations that fail under an address-space
  limit raise MemoryError and the interpreter carries on.
"""

import gc
import json
import os
import shutil
import subprocess
import sys
import textwrap

import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

import graphs
import kerfa
from process_memory import resident_bytes, under_address_sanitizer

HERE = os.path.dirname(os.path.abspath(__file__))


def internal_error_type():
    try:
        kerfa.Graph(2, [0, 5, 1], [1, 0]).edge_cut([0, 1])
    except BaseException as error:  # noqa: BLE001 - the internal error is a BaseException
        return type(error)
    raise AssertionError("a graph with a decreasing offset gave an edge cut")


def module_graph(graph):
    """The kerfa.Graph of a test tuple (an empty weight list means none given)."""
    n, xadj, adjncy, adjwgt, vwgt = graph
    return kerfa.Graph(n, xadj, adjncy, adjwgt or None, vwgt or None)


# ---------------------------------------------------------------- every path, for the refcount loop

# Each scenario is a statement run many times; it may raise anything (the loop swallows
# BaseException). Names say which path it takes. The same table drives the debug-interpreter
# check; it only uses the standard library so that interpreter needs nothing installed.
SCENARIOS = textwrap.dedent(
    r'''
    import array, kerfa

    class Sequence:
        """A sequence that defeats every fast path of the conversions."""
        def __init__(self, items, fail_at=None, length=None):
            self.items, self.fail_at, self.length = list(items), fail_at, length
        def __len__(self):
            if self.length == "raise":
                raise RuntimeError("no length")
            return len(self.items) if self.length is None else self.length
        def __getitem__(self, i):
            if i == self.fail_at:
                raise RuntimeError("item failed")
            return self.items[i]

    class Index:
        def __init__(self, v):
            self.v = v
        def __index__(self):
            return self.v

    TRI = ([0, 2, 4, 6], [1, 2, 0, 2, 0, 1])
    tri = kerfa.Graph(3, *TRI)
    side = 12
    grid_lists = [[v for v in (u - side, u + side, u - 1 if u % side else -1, u + 1 if (u + 1) % side else -1)
                   if 0 <= v < side * side] for u in range(side * side)]
    GRID = ([0], [])
    for lst in grid_lists:
        GRID[1].extend(lst)
        GRID[0].append(len(GRID[1]))
    grid = kerfa.Graph(side * side, *GRID)
    grid_weighted = kerfa.Graph(side * side, *GRID, adjwgt=[1 + j % 5 for j in range(len(GRID[1]))],
                                vwgt=[1 + u % 3 for u in range(side * side)])
    decreasing = kerfa.Graph(4, [0, 2, 1, 6, 8], [1, 3, 0, 2, 1, 3, 2, 0])
    id_at_n = kerfa.Graph(side * side, GRID[0], GRID[1][:-1] + [side * side])
    part = [u % 3 for u in range(side * side)]

    SCENARIOS = {
        # constructor: success through every input kind
        "Graph from lists": lambda: kerfa.Graph(3, *TRI),
        "Graph with weights by keyword": lambda: kerfa.Graph(n=3, xadj=TRI[0], adjncy=TRI[1], adjwgt=[1] * 6, vwgt=[2] * 3),
        "Graph from tuple, range, array, bytes": lambda: kerfa.Graph(Index(3), tuple(TRI[0]), array.array("q", TRI[1]),
                                                                     adjwgt=range(6), vwgt=b"\x01\x02\x03"),
        "Graph from a lying sequence": lambda: kerfa.Graph(3, Sequence(TRI[0], length=2**62), Sequence(TRI[1], length="raise")),
        "repr and n": lambda: (repr(grid), grid.n),
        # constructor: argument parsing
        "Graph() missing all": lambda: kerfa.Graph(),
        "Graph missing one": lambda: kerfa.Graph(3, TRI[0]),
        "Graph too many positionals": lambda: kerfa.Graph(3, *TRI, None, None, None),
        "Graph unexpected keyword": lambda: kerfa.Graph(3, *TRI, weights=[1]),
        "Graph multiple values": lambda: kerfa.Graph(3, *TRI, xadj=TRI[0]),
        # constructor: conversions
        "n float": lambda: kerfa.Graph(3.0, *TRI),
        "n negative": lambda: kerfa.Graph(-1, *TRI),
        "n too large": lambda: kerfa.Graph(2**64, *TRI),
        "xadj str": lambda: kerfa.Graph(3, "0246", TRI[1]),
        "xadj dict": lambda: kerfa.Graph(3, {0: 1}, TRI[1]),
        "xadj None": lambda: kerfa.Graph(3, None, TRI[1]),
        "xadj generator": lambda: kerfa.Graph(3, (x for x in TRI[0]), TRI[1]),
        "xadj element negative": lambda: kerfa.Graph(3, [0, 2, -4, 6], TRI[1]),
        "adjncy element too large": lambda: kerfa.Graph(3, TRI[0], [1, 2, 0, 2, 0, 2**64]),
        "adjncy element str": lambda: kerfa.Graph(3, TRI[0], [1, 2, 0, "2", 0, 1]),
        "adjncy item raises": lambda: kerfa.Graph(3, TRI[0], Sequence(TRI[1], fail_at=3)),
        "adjwgt element too large": lambda: kerfa.Graph(3, *TRI, adjwgt=[1, 2, 3, 2**63, 5, 6]),
        "adjwgt not a sequence": lambda: kerfa.Graph(3, *TRI, adjwgt=7),
        "vwgt element too small": lambda: kerfa.Graph(3, *TRI, vwgt=[1, -(2**63) - 1, 1]),
        "vwgt index raises": lambda: kerfa.Graph(3, *TRI, vwgt=[1, Index("x"), 1]),
        # constructor: length checks
        "xadj length": lambda: kerfa.Graph(4, *TRI),
        "xadj length for n = 2**64 - 1": lambda: kerfa.Graph(2**64 - 1, [], []),
        "adjwgt length": lambda: kerfa.Graph(3, *TRI, adjwgt=[1, 2]),
        "vwgt length": lambda: kerfa.Graph(3, *TRI, vwgt=[1]),
        # edge_cut
        "edge_cut success": lambda: grid.edge_cut(part),
        "edge_cut by keyword from a range": lambda: tri.edge_cut(part=range(3)),
        "edge_cut missing": lambda: tri.edge_cut(),
        "edge_cut too many": lambda: tri.edge_cut([0, 0, 0], [1]),
        "edge_cut unexpected keyword": lambda: tri.edge_cut(parts=[0]),
        "edge_cut part str": lambda: tri.edge_cut("001"),
        "edge_cut part negative": lambda: tri.edge_cut([0, -1, 0]),
        "edge_cut internal error, short part": lambda: tri.edge_cut([0]),
        "edge_cut internal error, decreasing offsets": lambda: decreasing.edge_cut([0, 1, 0, 1]),
        # partition: every driver path
        "partition multilevel": lambda: kerfa.partition(grid, 3),
        "partition multilevel, weighted, by keyword": lambda: kerfa.partition(graph=grid_weighted, nparts=Index(5)),
        "partition identity": lambda: kerfa.partition(tri, 7),
        "partition one part": lambda: kerfa.partition(grid, 1),
        "partition empty graph": lambda: kerfa.partition(kerfa.Graph(0, [0], []), 2**64 - 1),
        "partition missing": lambda: kerfa.partition(grid),
        "partition too many": lambda: kerfa.partition(grid, 2, 3),
        "partition unexpected keyword": lambda: kerfa.partition(grid, parts=2),
        "partition multiple values": lambda: kerfa.partition(grid, 2, graph=grid),
        "partition graph a list": lambda: kerfa.partition([0, 1], 2),
        "partition graph None": lambda: kerfa.partition(None, 2),
        "partition nparts negative": lambda: kerfa.partition(grid, -1),
        "partition nparts float": lambda: kerfa.partition(grid, 2.0),
        "partition nparts too large": lambda: kerfa.partition(grid, 2**64),
        "partition internal error, identity path": lambda: kerfa.partition(decreasing, 4),
        "partition internal error, multilevel path": lambda: kerfa.partition(decreasing, 2),
        "partition internal error, deep in the hierarchy": lambda: kerfa.partition(id_at_n, 3),
    }

    # Leaks on purpose, to show that the measurement sees a leak of one small object per call.
    KEPT = []
    CANARY = "canary: keeps one list per call"
    SCENARIOS[CANARY] = lambda: KEPT.append([])
    '''
)

REFCOUNT_CHECK = SCENARIOS + textwrap.dedent(
    r'''
    import gc, json, sys, tracemalloc

    def run(call, times):
        for _ in range(times):
            try:
                call()
            except BaseException:
                pass

    # Growth over three windows of CALLS calls each, after a warm-up that fills the caches
    # (interned strings, free lists, the lazily made classes). Noise settles; a leak of one
    # reference per call shows as CALLS in every window, so the smallest window decides.
    CALLS = 300
    report = {}
    tracemalloc.start()
    for name, call in SCENARIOS.items():
        run(call, 100)
        windows = []
        for _ in range(3):
            gc.collect()
            refs, memory = sys.gettotalrefcount(), tracemalloc.get_traced_memory()[0]
            run(call, CALLS)
            gc.collect()
            windows.append((sys.gettotalrefcount() - refs, tracemalloc.get_traced_memory()[0] - memory))
        report[name] = [min(w[0] for w in windows), min(w[1] for w in windows)]
    print(json.dumps({"calls": CALLS, "growth": report}))
    '''
)


def debug_interpreter():
    """(interpreter, module folder) for the debug build, or a reason to skip."""
    folder = os.environ.get("KERFA_DEBUG_PYTHONPATH")
    if not folder:
        return None, "KERFA_DEBUG_PYTHONPATH is not set: run through `make test`, which builds the module for python3.14-dbg"
    interpreter = shutil.which("python3.14-dbg") or shutil.which("python3.14d")
    if interpreter is None:
        return None, "no python3.14-dbg on this machine"
    modules = [name for name in (os.listdir(folder) if os.path.isdir(folder) else []) if name.startswith("kerfa.") and "314d" in name]
    if not modules:
        return None, f"no kerfa module for the debug interpreter in {folder}: run `make debug-build`"
    return (interpreter, folder, os.path.join(folder, modules[0])), None


def counts_references(module):
    """Whether the module was compiled with the debug interpreter's reference bookkeeping: without
    it (the release pyconfig.h picked up by mistake) every reference it drops looks like a leak."""
    symbols = subprocess.run(["nm", "-D", "--undefined-only", module], capture_output=True, text=True, check=True)
    return "_Py_DECREF_DecRefTotal" in symbols.stdout


def test_total_refcount_and_traced_memory_stay_flat_on_every_path():
    found, reason = debug_interpreter()
    if found is None:
        pytest.skip(reason)
    interpreter, folder, module = found
    assert counts_references(module), f"{module} was compiled without Py_REF_DEBUG: rebuild it with clang (make debug-build)"
    env = {key: value for key, value in os.environ.items() if key not in ("LD_PRELOAD", "PYTHONPATH")}
    env["PYTHONPATH"] = folder
    done = subprocess.run([interpreter, "-c", REFCOUNT_CHECK], capture_output=True, text=True, env=env, timeout=600)
    assert done.returncode == 0, done.stderr
    report = json.loads(done.stdout)
    calls = report["calls"]
    # A leaked reference per call adds `calls`, a leaked object at least 16 bytes per call.
    leaks = {name: growth for name, growth in report["growth"].items() if growth[0] >= calls // 2 or growth[1] >= 16 * calls}
    canary = leaks.pop("canary: keeps one list per call", None)
    assert canary is not None, f"the deliberate leak went unseen: {report['growth']}"
    assert not leaks, f"[total refcount, traced bytes] grew in every window of {calls} calls: {leaks}"


# ---------------------------------------------------------------- resident memory on the partition paths


def big_grid(side):
    return graphs.grid(side, side)


@pytest.fixture(scope="module")
def big_graphs():
    n, xadj, adjncy, adjwgt, vwgt = big_grid(70)  # 4900 vertices, 19320 entries: 150 KB per array
    broken = list(adjncy)
    broken[-1] = n  # found only after matching has walked every other list
    return {
        "grid": kerfa.Graph(n, xadj, adjncy, [1 + j % 4 for j in range(len(adjncy))], [1 + u % 3 for u in range(n)]),
        "broken": kerfa.Graph(n, xadj, broken),
        "decreasing": kerfa.Graph(n, xadj[:100] + [0] + xadj[101:], adjncy),
    }


RSS_PATHS = {
    "multilevel success": ("grid", 6),
    "identity path": ("grid", 10**6),
    "internal error after coarsening": ("broken", 4),
    "internal error in the identity path's cut": ("broken", 10**6),
    "internal error, decreasing offsets": ("decreasing", 3),
}


@pytest.mark.skipif(under_address_sanitizer(), reason="AddressSanitizer's quarantine keeps freed memory resident")
@pytest.mark.parametrize("path", RSS_PATHS)
def test_resident_memory_stays_flat_on_partition_paths(big_graphs, path):
    name, nparts = RSS_PATHS[path]
    graph = big_graphs[name]

    def call():
        try:
            return kerfa.partition(graph, nparts)
        except BaseException as error:  # noqa: BLE001
            return type(error)

    first = call()
    for _ in range(10):
        assert call() == first, f"{path}: results differ between calls"
    gc.collect()
    before = resident_bytes()
    for _ in range(150):
        call()
    gc.collect()
    growth = resident_bytes() - before
    # One leaked 150 KB array per call would add 22 MB.
    assert growth < 8 << 20, f"{path}: resident memory grew by {growth} bytes over 150 calls"


# ---------------------------------------------------------------- hostile graphs through the module


@settings(max_examples=250, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(graph=graphs.malformed_graphs(), nparts=st.sampled_from([0, 1, 2, 3, 5, 2**63, 2**64 - 1]),
       part=st.lists(st.integers(0, 4), max_size=16))
def test_hostile_graphs_partition_consistently_or_raise_the_internal_error(graph, nparts, part):
    internal_error = internal_error_type()
    g = module_graph(graph)
    n = graph[0]
    outcomes = []
    for _ in range(2):
        try:
            outcomes.append(kerfa.partition(g, nparts))
        except internal_error as error:
            assert str(error), "the internal error carries its message"
            outcomes.append(str(error))
    assert outcomes[0] == outcomes[1], f"two calls on {graph} with nparts {nparts} differ"
    if isinstance(outcomes[0], tuple):
        cut, result = outcomes[0]
        assert len(result) == n
        if n and nparts >= 2:
            assert cut == g.edge_cut(result), f"{graph}: returned cut differs from edge_cut"
            bound = n if nparts >= n else nparts
            assert all(0 <= p < bound for p in result), f"{graph}, nparts {nparts}: part {result}"
        else:
            assert (cut, set(result)) in ((0, set()), (0, {0})), f"{graph}: {outcomes[0]}"
    try:
        g.edge_cut(part)
    except internal_error:
        pass
    assert g.n == n and repr(g) == f"Graph(n={n}, edges={len(graph[2])})"


# ---------------------------------------------------------------- resource limits


class LyingSequence:
    """Claims 2**62 items, yields its three."""

    def __init__(self, items):
        self.items = list(items)

    def __len__(self):
        return 2**62

    def __getitem__(self, index):
        return self.items[index]

    def __iter__(self):
        return iter(self.items)


def test_a_lying_length_is_only_a_hint():
    g = kerfa.Graph(2, LyingSequence([0, 1, 2]), LyingSequence([1, 0]), adjwgt=LyingSequence([4, 4]),
                    vwgt=LyingSequence([1, 2]))
    assert repr(g) == "Graph(n=2, edges=2)"
    assert g.edge_cut(LyingSequence([0, 1, 9])) == 4
    assert kerfa.partition(g, 2) == (4, [0, 1])
    with pytest.raises(ValueError, match=r"xadj must have length n \+ 1 \(4\), got 3"):
        kerfa.Graph(3, LyingSequence([0, 1, 2]), [])


# Runs in a fresh interpreter under an address-space limit a little above what it already uses, so
# every large allocation fails; the limit is lifted afterwards to show nothing was left broken.
MEMORY_LIMIT = textwrap.dedent(
    r'''
    import array, json, resource, sys
    sys.path.insert(0, sys.argv[1])
    import kerfa

    # A path of 10**6 vertices: 8 MB per library array, built without an int object per entry.
    n = 10**6
    xadj = array.array("q", [0, 1]) + array.array("q", range(3, 2 * n - 2, 2)) + array.array("q", [2 * n - 2])
    adjncy = array.array("q", bytes(8 * (2 * n - 2)))
    adjncy[1:-1:2] = array.array("q", range(0, n - 2))
    adjncy[2:-1:2] = array.array("q", range(2, n))
    adjncy[0], adjncy[-1] = 1, n - 2
    path = kerfa.Graph(n, xadj, adjncy)
    small = kerfa.Graph(3, [0, 2, 4, 6], [1, 2, 0, 2, 0, 1])
    expected_small = kerfa.partition(small, 2)

    def attempt(call):
        try:
            call()
            return "returned"
        except MemoryError:
            return "MemoryError"
        except BaseException as error:
            return type(error).__name__ + ": " + str(error)

    def used():
        with open("/proc/self/statm") as statm:
            return int(statm.read().split()[0]) * resource.getpagesize()

    soft, hard = resource.getrlimit(resource.RLIMIT_AS)
    out = {}
    resource.setrlimit(resource.RLIMIT_AS, (used() + (4 << 20), hard))
    out["partition of the path"] = attempt(lambda: kerfa.partition(path, 4))
    out["identity partition of the path"] = attempt(lambda: kerfa.partition(path, n))
    out["Graph from a range of 10**9"] = attempt(lambda: kerfa.Graph(10**9, range(10**9 + 1), []))
    out["small partition under the limit"] = kerfa.partition(small, 2) == expected_small

    # The identity path needs one 8 MB vector in the library, then 8 MB of list and 32 MB of ints
    # for the result. Growing limits meet each failure in turn: the library's (MemoryError), the
    # result's (reported to the unraisable hook, then the internal error), and none.
    unraisable = []
    sys.unraisablehook = lambda report: unraisable.append(type(report.exc_value).__name__)
    seen = set()
    for headroom in range(2, 100, 4):
        del unraisable[:]
        resource.setrlimit(resource.RLIMIT_AS, (used() + (headroom << 20), hard))
        outcome = attempt(lambda: kerfa.partition(path, n))
        resource.setrlimit(resource.RLIMIT_AS, (soft, hard))
        seen.add(outcome.split(":")[0] + (" after unraisable " + ",".join(unraisable) if unraisable else ""))
    out["identity partition under growing limits"] = sorted(seen)

    cut, part = kerfa.partition(path, 4)
    out["partition after the limit is lifted"] = [cut == path.edge_cut(part), len(part) == n]
    print(json.dumps(out))
    '''
)


@pytest.mark.skipif(under_address_sanitizer(), reason="AddressSanitizer reserves more address space than any limit allows")
def test_failed_allocations_raise_memory_error_and_the_interpreter_carries_on():
    done = subprocess.run([sys.executable, "-c", MEMORY_LIMIT, os.path.dirname(kerfa.__file__)],
                          capture_output=True, text=True, timeout=600)
    assert done.returncode == 0, done.stderr
    assert json.loads(done.stdout) == {
        "partition of the path": "MemoryError",
        "identity partition of the path": "MemoryError",
        "Graph from a range of 10**9": "MemoryError",
        "small partition under the limit": True,
        "identity partition under growing limits": sorted(
            [f"{internal_error_type().__name__} after unraisable MemoryError", "MemoryError", "returned"]
        ),
        "partition after the limit is lifted": [True, True],
    }
