"""Threads: concurrent calls give the sequential results; concurrent first uses initialise once.

The library keeps no state between calls and a Graph is immutable, so any interleaving of calls
from several threads must return exactly what the same calls return one after another. The
process-wide objects (the Graph type, the cached Sequence class, the internal-error class) are
made on first use; several threads or processes making that first use at once must all succeed
and see the same objects, without a deadlock between the one-time initialisation and the
interpreter lock.
"""

import json
import os
import subprocess
import sys
import textwrap
import threading

import pytest

import graphs
import kerfa

THREADS = 8

WORKLOAD = [
    ("grid 14x14", graphs.grid(14, 14)),
    ("shuffled grid 15x13", graphs.shuffled_grid(15, 13, 5)),
    ("weighted path 120", graphs.path(120, weights=[1 + i % 7 for i in range(119)], vwgt=[1 + i % 3 for i in range(120)])),
    ("star 60", graphs.star(60)),
]
NPARTS = (2, 3, 5, 8, 1000)


def module_graph(graph):
    """The kerfa.Graph of a test tuple (an empty weight list means none given)."""
    n, xadj, adjncy, adjwgt, vwgt = graph
    return kerfa.Graph(n, xadj, adjncy, adjwgt or None, vwgt or None)


def calls_for(graph_object, seed):
    """The calls one thread makes, in a thread-specific order: partitions and edge cuts."""
    n = graph_object.n
    calls = [("partition", k) for k in NPARTS] + [("edge_cut", tuple((u * 7 + s) % 4 for u in range(n))) for s in range(3)]
    shift = seed % len(calls)
    return calls[shift:] + calls[:shift]


def run_call(graph_object, call):
    kind, argument = call
    if kind == "partition":
        return kerfa.partition(graph_object, argument)
    return graph_object.edge_cut(list(argument))


def run_threads(target, count=THREADS):
    """Runs target(i) in `count` threads released together; re-raises the first failure."""
    barrier = threading.Barrier(count)
    results = [None] * count
    errors = []

    def body(i):
        try:
            barrier.wait()
            results[i] = target(i)
        except BaseException as error:  # noqa: BLE001 - the internal error is a BaseException
            errors.append(error)

    threads = [threading.Thread(target=body, args=(i,)) for i in range(count)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    if errors:
        raise errors[0]
    return results


@pytest.mark.parametrize("sharing", ["one shared Graph", "a Graph per thread"])
def test_concurrent_calls_match_sequential_results(sharing):
    shared = {name: module_graph(graph) for name, graph in WORKLOAD}
    expected = {
        (name, call): run_call(shared[name], call) for name, _ in WORKLOAD for call in calls_for(shared[name], 0)
    }

    def work(i):
        own = shared if sharing == "one shared Graph" else {name: module_graph(graph) for name, graph in WORKLOAD}
        got = {}
        for _ in range(3):
            for name, _ in WORKLOAD:
                for call in calls_for(own[name], i):
                    got[name, call] = run_call(own[name], call)
        return got

    for i, got in enumerate(run_threads(work)):
        for key, value in got.items():
            assert value == expected[key], f"thread {i}, graph {key[0]}, call {key[1]}: differs from the sequential result"


def test_internal_errors_in_threads_leave_the_shared_graph_usable():
    broken = kerfa.Graph(3, [0, 2, 4, 6], [1, 3, 0, 2, 0, 1])  # neighbour id 3 = n
    good = module_graph(graphs.grid(8, 8))
    expected = kerfa.partition(good, 4)

    def work(_):
        outcomes = []
        for _ in range(20):
            try:
                kerfa.partition(broken, 2)
                outcomes.append("returned")
            except Exception as error:  # noqa: BLE001
                outcomes.append(f"Exception {type(error).__name__}")
            except BaseException as error:  # noqa: BLE001 - the internal error
                outcomes.append(type(error).__qualname__)
            outcomes.append(kerfa.partition(good, 4) == expected)
        return outcomes

    for i, outcomes in enumerate(run_threads(work)):
        errors = set(outcomes[0::2])
        assert len(errors) == 1 and not errors & {"returned"}, f"thread {i}: {errors}"
        assert not next(iter(errors)).startswith("Exception"), f"thread {i}: {errors}"
        assert all(outcomes[1::2]), f"thread {i}: the good graph's result changed"
    assert repr(broken) == "Graph(n=3, edges=6)"


# A fresh interpreter whose threads make the first uses of every process-wide object at once:
# the import (Graph type), a conversion that names collections.abc.Sequence, and an internal error.
FIRST_USE = textwrap.dedent(
    """
    import json, sys, threading
    sys.path.insert(0, sys.argv[1])
    barrier = threading.Barrier(8)
    results = [None] * 8

    def body(i):
        barrier.wait()
        import kerfa
        out = {"graph_type": id(kerfa.Graph)}
        try:
            kerfa.Graph(1, {0: 0, 1: 0}, [])
        except TypeError as error:
            out["sequence"] = [str(error), getattr(error, "__notes__", [])]
        try:
            kerfa.Graph(2, [0, 5, 1], [1, 0]).edge_cut([0, 1])
        except Exception as error:
            out["internal"] = "Exception " + type(error).__name__
        except BaseException as error:
            out["internal"] = [type(error).__qualname__, type(error).__module__, id(type(error))]
        g = kerfa.Graph(3, (0, 2, 4, 6), [1, 2, 0, 2, 0, 1])
        out["partition"] = kerfa.partition(g, 2)
        results[i] = out

    threads = [threading.Thread(target=body, args=(i,)) for i in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    print(json.dumps(results))
    """
)


def module_dir():
    return os.path.dirname(kerfa.__file__)


def test_concurrent_first_uses_in_fresh_interpreters():
    # Several fresh processes, started together, each with eight threads making the first uses at
    # once. The timeout only guards against a deadlock in the one-time initialisation.
    processes = [
        subprocess.Popen([sys.executable, "-c", FIRST_USE, module_dir()], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        for _ in range(6)
    ]
    triangle = kerfa.Graph(3, [0, 2, 4, 6], [1, 2, 0, 2, 0, 1])
    expected_partition = list(kerfa.partition(triangle, 2))
    internal = kerfa_internal_error()
    outputs = []
    for process in processes:
        try:
            out, err = process.communicate(timeout=120)
        except subprocess.TimeoutExpired:
            for p in processes:
                p.kill()
            pytest.fail("a fresh interpreter hung in its first uses of kerfa (deadlock?)")
        assert process.returncode == 0, err
        outputs.append(json.loads(out))
    for p, results in enumerate(outputs):
        for i, result in enumerate(results):
            where = f"process {p}, thread {i}"
            assert result["graph_type"] == results[0]["graph_type"], f"{where}: a second Graph type"
            assert result["internal"] == results[0]["internal"], f"{where}: {result['internal']}"
            assert result["sequence"] == ["'dict' object is not an instance of 'Sequence'", ["while processing 'xadj'"]], where
            assert result["partition"] == expected_partition, where
        assert results[0]["internal"][:2] == [internal.__qualname__, internal.__module__], results[0]["internal"]


def kerfa_internal_error():
    try:
        kerfa.Graph(2, [0, 5, 1], [1, 0]).edge_cut([0, 1])
    except BaseException as error:  # noqa: BLE001
        return type(error)
    raise AssertionError("a broken graph's edge_cut returned")
