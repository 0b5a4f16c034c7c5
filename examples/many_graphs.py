"""Partition many graphs at once: worker processes on this machine, or a Dask cluster.

One kerfa.partition call holds the interpreter lock for its whole duration, so threads do not run
two calls at once; processes do. This script partitions a batch of Delaunay meshes (one per
simulation, say) three ways and checks that all three give the same results:

- one after the other in this process;
- with concurrent.futures.ProcessPoolExecutor, one task per graph (the default);
- on a Dask cluster, with `--scheduler ADDRESS` (the address of a running dask.distributed
  scheduler, for example tcp://10.0.0.5:8786; every worker needs kerfa and numpy).

Each task carries the graph's numpy arrays (which pickle compactly) and the worker builds its own
kerfa.Graph from them; the part vector comes back as a numpy array. Results are identical however
the work is spread: kerfa is deterministic and one graph is always partitioned by one call.

A graph whose arrays disagree ends its call in kerfa.InternalError, a BaseException that cannot
be pickled back to this process. So the worker catches it, asks kerfa_tools.check which rule the
arrays break, and raises a RuntimeError saying so; the batch goes on, and the script reports
which graphs failed and why (exit status 1). `--broken I` breaks graph I (its last neighbour id
becomes n) to show this.

Run with `python3 examples/many_graphs.py [--graphs K] [--points N] [--parts P] [--workers W]
[--scheduler ADDRESS] [--broken I]` once kerfa is importable (for example
`PYTHONPATH=build/python` after `make build`). Needs numpy and scipy, and Debian's
python3-distributed (dask.distributed) for --scheduler.
"""

import argparse
import concurrent.futures
import functools
import os
import time
from collections.abc import Callable

import numpy as np
from numpy.typing import NDArray
from scipy.spatial import Delaunay

import kerfa
import kerfa_tools

IntArray = NDArray[np.int64]
Arrays = tuple[int, IntArray, IntArray]  # n, xadj, adjncy
Result = tuple[int, IntArray]  # edge cut, part of each vertex
Outcome = Result | str  # a result, or why the graph failed


def delaunay_arrays(points: int, seed: int) -> Arrays:
    """The CSR arrays of the Delaunay mesh of `points` random points drawn with `seed`."""
    xy = np.random.default_rng(seed).random((points, 2))
    triangles = np.asarray(Delaunay(xy).simplices, dtype=np.int64)
    # The triangles' sides, each inner one twice: from_edges stores each edge once at both ends.
    csr = kerfa_tools.from_edges(points, triangles.ravel(), np.roll(triangles, -1, axis=1).ravel())
    return points, csr.xadj, csr.adjncy


def partition_arrays(n: int, xadj: IntArray, adjncy: IntArray, nparts: int) -> Result:
    """One task: build the graph from its arrays and partition it. Runs in a worker process.

    kerfa.InternalError (a BaseException, and not a module attribute) is caught by its name and
    becomes a RuntimeError, which pickles: the caller learns that this graph failed, and why."""
    try:
        cut, part = kerfa.partition(kerfa.Graph(n, xadj, adjncy), nparts)
    except BaseException as error:
        if f"{type(error).__module__}.{type(error).__name__}" != "kerfa.InternalError":
            raise
        try:
            kerfa_tools.check(n, xadj, adjncy)
            reason = "kerfa_tools.check finds no broken rule"
        except kerfa_tools.GraphError as broken:
            reason = str(broken)
        raise RuntimeError(f"kerfa.InternalError: {error} ({reason})") from None
    return cut, np.asarray(part, dtype=np.int64)


def outcomes(futures: list[Callable[[], Result]]) -> list[Outcome]:
    """Each task's result, or the message of the RuntimeError it raised, in submission order."""
    results: list[Outcome] = []
    for result in futures:
        try:
            results.append(result())
        except RuntimeError as error:
            results.append(str(error))
    return results


def in_this_process(batch: list[Arrays], nparts: int) -> list[Outcome]:
    return outcomes([functools.partial(partition_arrays, n, xadj, adjncy, nparts) for n, xadj, adjncy in batch])


def start_process_pool(workers: int) -> concurrent.futures.ProcessPoolExecutor:
    """A pool whose workers have started: each one imports this script (and so numpy, scipy and
    kerfa) once, which is a cost paid once per program, not per graph."""
    pool = concurrent.futures.ProcessPoolExecutor(max_workers=workers)
    list(pool.map(time.sleep, [0.1] * workers))  # one short task per worker starts them all
    return pool


def with_process_pool(pool: concurrent.futures.ProcessPoolExecutor, batch: list[Arrays],
                      nparts: int) -> list[Outcome]:
    # Each submit sends one graph's arrays to the next free worker.
    futures = [pool.submit(partition_arrays, n, xadj, adjncy, nparts) for n, xadj, adjncy in batch]
    return outcomes([future.result for future in futures])


def on_dask_cluster(batch: list[Arrays], nparts: int, scheduler: str) -> list[Outcome]:
    import distributed  # only this mode needs Dask

    # Client() has no annotations, which strict mypy reports; its methods return Any.
    with distributed.Client(scheduler) as client:  # type: ignore[no-untyped-call]
        # pure=False: every task runs, even for two equal graphs. The arrays travel with the tasks;
        # client.scatter would place large ones on the workers first.
        futures = [client.submit(partition_arrays, n, xadj, adjncy, nparts, pure=False)
                   for n, xadj, adjncy in batch]
        return outcomes([future.result for future in futures])


def timed(run: Callable[[], list[Outcome]]) -> tuple[list[Outcome], float]:
    start = time.perf_counter()
    results = run()
    return results, time.perf_counter() - start


def main() -> None:
    parser = argparse.ArgumentParser(description="Partition a batch of Delaunay meshes in worker processes.")
    parser.add_argument("--graphs", type=int, default=8, help="number of meshes (default 8)")
    parser.add_argument("--points", type=int, default=20000, help="vertices per mesh (default 20000)")
    parser.add_argument("--parts", type=int, default=8, help="parts per mesh (default 8)")
    parser.add_argument("--workers", type=int, default=os.process_cpu_count() or 1,
                        help="worker processes of the pool (default: one per CPU)")
    parser.add_argument("--scheduler", help="address of a dask.distributed scheduler: use its cluster")
    parser.add_argument("--broken", type=int, metavar="I", help="break graph I (its last neighbour id becomes n), "
                        "to see how a failing graph is reported")
    args = parser.parse_args()
    for name in ("graphs", "points", "parts", "workers"):
        if getattr(args, name) < 1:
            parser.error(f"--{name} must be 1 or more")
    if args.broken is not None and not 0 <= args.broken < args.graphs:
        parser.error(f"--broken must name one of the graphs 0 .. {args.graphs - 1}")

    print(f"building {args.graphs} Delaunay meshes of {args.points} vertices:", end="", flush=True)
    start = time.perf_counter()
    batch = []
    for seed in range(args.graphs):
        batch.append(delaunay_arrays(args.points, seed))
        print(f" {seed + 1}", end="", flush=True)
    print(f" (in {time.perf_counter() - start:.1f} s)")
    if args.broken is not None:
        n, xadj, adjncy = batch[args.broken]
        adjncy = adjncy.copy()
        adjncy[-1] = n  # no vertex has this id
        batch[args.broken] = n, xadj, adjncy
    print(f"{args.graphs} Delaunay meshes of {args.points} vertices, {args.parts} parts each")
    sequential, sequential_seconds = timed(lambda: in_this_process(batch, args.parts))
    if args.scheduler is not None:
        where = f"Dask cluster at {args.scheduler}"
        spread, seconds = timed(lambda: on_dask_cluster(batch, args.parts, args.scheduler))
        start_up = ""
    else:
        where = f"process pool of {args.workers} workers"
        start = time.perf_counter()
        with start_process_pool(args.workers) as pool:
            start_seconds = time.perf_counter() - start
            spread, seconds = timed(lambda: with_process_pool(pool, batch, args.parts))
        start_up = f" after {start_seconds:.2f} s to start the workers"

    failed = []
    for i, (outcome, expected) in enumerate(zip(spread, sequential, strict=True)):
        if isinstance(outcome, str) or isinstance(expected, str):
            if outcome != expected:
                raise SystemExit(f"graph {i}: the {where} and this process disagree: {outcome!r} and {expected!r}")
            print(f"  graph {i}: failed: {outcome}")
            failed.append(i)
            continue
        (cut, part), (cut_seq, part_seq) = outcome, expected
        if cut != cut_seq or not np.array_equal(part, part_seq):
            raise SystemExit(f"graph {i}: the {where} gave another result than this process")
        print(f"  graph {i}: edge cut {cut}, largest/avg part {kerfa_tools.imbalance(part, args.parts):.2f}")
    print(f"in this process: {sequential_seconds:.2f} s; {where}: {seconds:.2f} s{start_up} "
          f"(speed-up {sequential_seconds / seconds:.2f})")
    if not failed:
        print("the results are identical")
    if failed:
        print(f"the results of the other {args.graphs - len(failed)} graphs are identical" if len(failed) < args.graphs
              else "every graph failed")
        raise SystemExit(f"{len(failed)} of {args.graphs} graphs failed: {', '.join(map(str, failed))}")


if __name__ == "__main__":
    main()
