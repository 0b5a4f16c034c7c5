"""The benchmark's measurements: each one a fresh process making one call, and how its runs reduce.

    python3 bench/measure.py KIND FAMILY SIZE NPARTS --cache DIR [--start bfs|random] [--passes P]
                             [--memory-gb G]

runs one measurement of a cached graph in this process and prints its figures as a JSON line; the
runner (bench/run.py) starts one such process per run. The kinds:

- kerfa: the first and only `kerfa.partition` call of the process, timed around the call alone,
  with the process's peak resident size and the call's own (its peak less the size before it);
- balanced: the first and only `kerfa_tools.partition_balanced` call of the process (default
  imbalance), timed around the call alone, with its largest part over the average;
- breakdown: one `partition_kway` call through the test-only stage module `kerfa_stages`, stage by
  stage, with that same call's total and the conversion of the arrays before it;
- peer: the peer partitioner on the cached .grf file, its own mapping time and peak resident size,
  its answer scored with kerfa's `Graph.edge_cut`;
- convert, coarsen, hierarchy, grow, rb: one stage-module call on the whole graph: handing the
  graph over alone (a one-vertex weighted degree), the explicit hierarchy down to 20 vertices, the
  driver's hierarchy (explicit levels and in-place tail), one region-growing bisection, recursive
  bisection into NPARTS parts; under an address-space limit of G GiB, so that a hierarchy kept whole
  (memory quadratic in a slow tail) is reported as out of memory;
- refine: `refine_kway` with P passes from a start assignment (a breadth-first order cut into runs,
  or random ids), timed without making the start;
- conversion: `Graph()` from numpy arrays against numpy's own copy, the median of 7 calls each;
- prepare: generates the graph into the cache (and its .grf file with --grf).
"""

import argparse
import hashlib
import json
import math
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from collections.abc import Callable, Iterable, Sequence
from dataclasses import dataclass
from typing import Any, TypeVar

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import cases  # noqa: E402

PEER = "gpart"
# Every process of the benchmark computes on one core.
ONE_CORE = {"SCOTCH_PTHREAD_NUMBER": "1", "OMP_NUM_THREADS": "1", "OPENBLAS_NUM_THREADS": "1"}

Result = dict[str, Any]  # one run's figures, or one probe's summary of its runs
T = TypeVar("T")


# ---------------------------------------------------------------- reducing runs


def median_item(items: Sequence[T], key: Callable[[T], float]) -> T:
    """The middle item by `key`, the lower of the two middle ones for an even count: always one of
    the items, so that figures taken from the same run stay together."""
    ordered = sorted(items, key=key)
    return ordered[(len(ordered) - 1) // 2]


def median(values: Iterable[float]) -> float:
    return median_item(list(values), key=float)


@dataclass(frozen=True)
class Probe:
    """One measurement of a case, repeated in fresh processes, and how its runs reduce: the run whose
    `order_by` is the median stands for all, except for the fields that take their own median or
    their largest value. A run that failed (out of memory) ends the repeats and stands alone."""

    name: str  # its summary's key in a case's result
    kind: str  # the child measurement it runs
    order_by: str
    medians: tuple[str, ...] = ()
    maxima: tuple[str, ...] = ()
    options: tuple[str, ...] = ()

    def summary(self, runs: list[Result]) -> Result:
        runs = [run for run in runs if run]  # an empty run: the measurement is not available
        failed = [run for run in runs if "failed" in run]
        if failed:
            return dict(failed[0])
        if not runs:
            return {}
        result = dict(median_item(runs, key=lambda run: float(run[self.order_by])))
        for field in self.medians:
            result[field] = median(run[field] for run in runs)
        for field in self.maxima:
            result[field] = max(run[field] for run in runs)
        result["runs"] = len(runs)
        return result


KERFA = Probe("kerfa", "kerfa", "seconds", medians=("graph_seconds",), maxima=("rss_mb", "call_mb"))
BALANCED = Probe("balanced", "balanced", "seconds", maxima=("rss_mb",))
BREAKDOWN = Probe("breakdown", "breakdown", "call seconds")
PEER_PROBE = Probe("peer", "peer", "peer_seconds", maxima=("peer_rss_mb",))
# Parts of given shares: kerfa_tools.partition_balanced with target_weights, and the peer's mapping
# onto a weighted complete graph of the same shares, on the cases of TARGET_SHARES only.
TARGETS = Probe("targets", "targets", "seconds", maxima=("rss_mb",))
PEER_TARGETS = Probe("peer targets", "peer-targets", "peer_seconds", maxima=("peer_rss_mb",))
# The shares by part count, on the graphs of TARGET_SIZE vertices (as asked of the generators).
TARGET_SHARES = {3: (1, 2, 3), 8: (1, 1, 2, 4, 8, 16, 32, 64)}
TARGET_SIZE = 10**6
PEER_MAP = "gmap_scotch"
# Fixed vertices on the meshes: kerfa_tools.partition_balanced with 1 % of the vertices fixed (FIXED_SHARE
# around each of two far apart vertices), against the same call without them.
FIXED = Probe("fixed", "fixed", "seconds")
FIXED_FAMILIES = ("delaunay", "gmsh-box-hole")
FIXED_SHARE = 0.005
STAGE_PROBES = tuple(Probe(kind, kind, "seconds") for kind in ("convert", "coarsen", "hierarchy", "grow", "rb"))
REFINE_PROBES = tuple(
    Probe(f"refine {start}{' base' if passes == 0 else ''}", "refine", "seconds",
          options=("--start", start) + (("--passes", str(passes)) if passes is not None else ()))
    for start in ("bfs", "random")
    for passes in (0, None)  # None: the library's refinement_passes
)


def spread(values: Sequence[float]) -> dict[str, float]:
    """The median, the quartiles (half of the values lie between them) and the range of some ratios."""
    ordered = sorted(values)
    q1, _, q3 = statistics.quantiles(ordered, n=4, method="inclusive") if len(ordered) > 1 else ordered * 3
    return {"median": median(ordered), "q1": q1, "q3": q3, "lowest": ordered[0], "highest": ordered[-1]}


def compare(old: list[Result], new: list[Result], probe: Probe = KERFA) -> Result:
    """The runs of one probe (kerfa.partition's by default) of two builds on one case, taken in pairs
    (the i-th run of each side ran one after the other): each side's summary, the ratios new/old
    pair by pair and their spread, and whether every run gave the same parts."""
    ratios = [b["seconds"] / a["seconds"] for a, b in zip(old, new, strict=True)]
    return {"old": probe.summary(old), "new": probe.summary(new), "ratios": ratios, **spread(ratios),
            "same parts": len({run["digest"] for run in old + new}) == 1}


def run_child(kind: str, case: cases.Case, cache: str, options: Sequence[str] = (),
              python_path: str | None = None) -> Result:
    """Runs one measurement in a fresh interpreter (its modules from `python_path` when given, else
    from this process's path) and returns the JSON line it prints."""
    env = {**os.environ, **ONE_CORE}
    if python_path is not None:
        env["PYTHONPATH"] = python_path
    command = [sys.executable, os.path.abspath(__file__), kind, case.family, str(case.size), str(case.nparts),
               "--cache", cache, *options]
    output = subprocess.run(command, check=True, stdout=subprocess.PIPE, text=True, env=env).stdout
    result: Result = json.loads(output.strip().splitlines()[-1])
    return result


# ---------------------------------------------------------------- memory


def status_mb(field: str, pid: int | str = "self") -> float:
    """A memory figure of a process (this one by default) from its /proc status, in MB; 0 when the
    process has gone."""
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1]) / 1024
    except OSError:
        return 0.0
    return 0.0


def reset_peak() -> None:
    """Resets the peak resident size to the current one (Linux), so a call's own peak shows."""
    try:
        with open("/proc/self/clear_refs", "w") as f:
            f.write("5")
    except OSError:
        pass


def limit_address_space(gib: float) -> None:
    import resource

    limit = int(gib * 2**30)
    resource.setrlimit(resource.RLIMIT_AS, (limit, limit))


def largest_over_average(part: Any, nparts: int) -> float:
    import numpy as np

    counts = np.bincount(np.asarray(part, dtype=np.int64), minlength=nparts)
    return float(counts.max()) / (len(part) / nparts)


def digest(part: Any) -> str:
    """A short fingerprint of a part vector, for telling whether two builds gave the same answer."""
    import numpy as np

    return hashlib.sha256(np.asarray(part, dtype=np.int64).tobytes()).hexdigest()[:16]


# ---------------------------------------------------------------- the measurements (child side)


def measure_kerfa(args: argparse.Namespace) -> Result:
    import kerfa

    n, xadj, adjncy = cases.load_graph(args.cache, args.family, args.size)
    start = time.perf_counter()
    graph = kerfa.Graph(n, xadj, adjncy)
    graph_seconds = time.perf_counter() - start
    before_mb = status_mb("VmRSS")
    reset_peak()
    start = time.perf_counter()
    cut, part = kerfa.partition(graph, args.nparts)
    seconds = time.perf_counter() - start
    # Both read before the part vector is scored, which makes arrays of its own.
    call_mb, rss_mb = status_mb("VmHWM") - before_mb, cases.peak_rss_mb()
    return {
        "graph_seconds": graph_seconds,
        "seconds": seconds,
        "edge_cut": cut,
        "balance": largest_over_average(part, args.nparts),
        "rss_mb": rss_mb,
        "call_mb": call_mb,
        "digest": digest(part),
        "module": kerfa.__file__,
    }


def measure_balanced(args: argparse.Namespace) -> Result:
    import kerfa
    import kerfa_tools

    n, xadj, adjncy = cases.load_graph(args.cache, args.family, args.size)
    graph = kerfa.Graph(n, xadj, adjncy)
    before_mb = status_mb("VmRSS")
    reset_peak()
    start = time.perf_counter()
    cut, part = kerfa_tools.partition_balanced(graph, args.nparts)
    seconds = time.perf_counter() - start
    call_mb, rss_mb = status_mb("VmHWM") - before_mb, cases.peak_rss_mb()
    return {"seconds": seconds, "edge_cut": cut, "balance": largest_over_average(part, args.nparts),
            "rss_mb": rss_mb, "call_mb": call_mb, "digest": digest(part), "module": kerfa.__file__}


def stage_graph(args: argparse.Namespace) -> tuple[Any, ...]:
    """The cached graph as the stage module takes it, which copies 8-byte integer buffers directly
    and anything else entry by entry."""
    import numpy as np

    n, xadj, adjncy = cases.load_graph(args.cache, args.family, args.size)
    no_weights = np.empty(0, dtype=np.int64)
    return n, xadj.astype(np.uint64, copy=False), adjncy.astype(np.uint64, copy=False), no_weights, no_weights


def stage_module() -> Any:
    try:
        import kerfa_stages  # type: ignore[import-not-found]  # test-only, without stubs
    except ImportError:
        return None
    return kerfa_stages


def tuning(name: str) -> Any:
    """One of the library's tuning constants (threshold_floor, refinement_passes, balance_factor),
    read from the build under test through its stage module: the benchmark never copies them."""
    stages = stage_module()
    if stages is None or not hasattr(stages, name):
        raise SystemExit(f"the library's {name} is read from the test-only module kerfa_stages, which this build lacks")
    return getattr(stages, name)


def measure_breakdown(args: argparse.Namespace) -> Result:
    """Seconds of each stage with that same call's totals (empty without the stage module)."""
    stages = stage_module()
    if stages is None:
        return {}
    arrays = stage_graph(args)
    start = time.perf_counter()
    profile: Result = stages.partition_profile(arrays, args.nparts)
    profile["profile seconds"] = time.perf_counter() - start
    return profile


def measure_stage(args: argparse.Namespace) -> Result:
    """One stage call on the whole graph, timed around it (conversion included)."""
    stages = stage_module()
    if stages is None:
        return {}
    graph = stage_graph(args)
    calls: dict[str, Callable[[], Any]] = {
        "convert": lambda: stages.weighted_degree(graph, 0),
        # The stage profile's hierarchies stop where the driver's do for few parts.
        "coarsen": lambda: stages.coarsen_sizes(graph, stages.threshold_floor),
        "hierarchy": lambda: stages.hierarchy_profile(graph, stages.threshold_floor),
        "grow": lambda: stages.grow_bisection(graph),
        "rb": lambda: stages.recursive_bisection(graph, args.nparts),
    }
    limit_address_space(args.memory_gb)
    start = time.perf_counter()
    try:
        answer = calls[args.kind]()
    except MemoryError:
        return {"seconds": time.perf_counter() - start, "failed": "out of memory"}
    result: Result = {"seconds": time.perf_counter() - start}
    if args.kind == "coarsen":
        result["levels"] = len(answer) // 2  # (vertices, entries) of each level
    if args.kind == "hierarchy":
        result["explicit levels"], result["tail levels"] = answer[0], answer[1]
    return result


def bfs_start(n: int, xadj: Any, adjncy: Any, nparts: int) -> Any:
    """Breadth-first order (restarting at each unvisited vertex) cut into nparts equal runs: compact
    regions with ragged borders, like a projected partition."""
    import numpy as np
    from scipy.sparse import csr_matrix
    from scipy.sparse.csgraph import breadth_first_order

    matrix = csr_matrix((np.ones(len(adjncy), dtype=np.int8), adjncy.astype(np.int64), xadj.astype(np.int64)), (n, n))
    seen = np.zeros(n, dtype=bool)
    order = []
    for root in range(n):
        if not seen[root]:
            component = breadth_first_order(matrix, root, directed=False, return_predecessors=False)
            seen[component] = True
            order.append(component)
    part = np.empty(n, dtype=np.uint64)
    part[np.concatenate(order)] = (np.arange(n, dtype=np.uint64) * np.uint64(nparts)) // np.uint64(n)
    return part


def random_start(n: int, nparts: int, seed: int = 7) -> Any:
    """Every vertex's part drawn at random: a stress case, with nearly every vertex on a border."""
    import numpy as np

    return np.random.default_rng(seed).integers(0, nparts, size=n, dtype=np.uint64)


def measure_refine(args: argparse.Namespace) -> Result:
    import numpy as np

    stages = stage_module()
    if stages is None:
        return {}
    graph = stage_graph(args)
    n, xadj, adjncy = graph[:3]
    start_part = bfs_start(n, xadj, adjncy, args.nparts) if args.start == "bfs" else random_start(n, args.nparts)
    start = time.perf_counter()
    passes = stages.refinement_passes if args.passes is None else args.passes
    refined = stages.refine_kway(graph, start_part, args.nparts, passes)
    seconds = time.perf_counter() - start
    return {"seconds": seconds, "changed": int(np.count_nonzero(np.asarray(refined, dtype=np.uint64) != start_part))}


def target_shares(args: argparse.Namespace) -> tuple[int, ...] | None:
    """The shares a case's target-weights comparison asks for, or None where it has none."""
    return TARGET_SHARES.get(args.nparts) if args.size == TARGET_SIZE else None


def over_goal(part: Any, shares: Sequence[int]) -> tuple[float, bool]:
    """The largest part over its goal (its share of n), and whether every part holds at most
    ceil(1.03 x its goal) vertices, the balanced call's promise at its default imbalance."""
    import numpy as np

    counts = np.bincount(np.asarray(part, dtype=np.int64), minlength=len(shares))
    goals = [len(part) * (s / sum(shares)) for s in shares]
    return (max(c / g for c, g in zip(counts, goals, strict=True) if g > 0),
            all(c <= math.ceil(1.03 * g) for c, g in zip(counts, goals, strict=True)))


def measure_targets(args: argparse.Namespace) -> Result:
    shares = target_shares(args)
    if shares is None:
        return {}
    import kerfa
    import kerfa_tools

    n, xadj, adjncy = cases.load_graph(args.cache, args.family, args.size)
    graph = kerfa.Graph(n, xadj, adjncy)
    start = time.perf_counter()
    cut, part = kerfa_tools.partition_balanced(graph, args.nparts, target_weights=shares)
    seconds = time.perf_counter() - start
    over, within = over_goal(part, shares)
    return {"seconds": seconds, "edge_cut": cut, "over_goal": over, "within": within, "rss_mb": cases.peak_rss_mb(),
            "digest": digest(part)}


def breadth_first(n: int, xadj: Any, adjncy: Any, start: int) -> Any:
    """The vertices in breadth-first order from `start` (its component only)."""
    import numpy as np

    order = np.empty(n, dtype=np.int64)
    seen = np.zeros(n, dtype=bool)
    order[0], seen[start], head, tail = start, True, 0, 1
    while head < tail:
        u = order[head]
        head += 1
        neighbours = adjncy[xadj[u]:xadj[u + 1]]
        fresh = neighbours[~seen[neighbours]]
        fresh = np.unique(fresh)
        seen[fresh] = True
        order[tail:tail + len(fresh)] = fresh
        tail += len(fresh)
    return order[:tail]


def measure_fixed(args: argparse.Namespace) -> Result:
    """A boundary condition on a mesh: the FIXED_SHARE of the vertices nearest to vertex 0 fixed to
    part 0, and as many nearest to the vertex farthest from it fixed to the last part; the call's
    cut against the same call's without them, and the weight of the edges at the fixed vertices."""
    if args.family not in FIXED_FAMILIES or args.nparts < 2:
        return {}
    import numpy as np

    import kerfa
    import kerfa_tools

    n, xadj, adjncy = cases.load_graph(args.cache, args.family, args.size)
    xadj, adjncy = xadj.astype(np.int64), adjncy.astype(np.int64)
    count = max(1, int(FIXED_SHARE * n))
    near = breadth_first(n, xadj, adjncy, 0)
    far = breadth_first(n, xadj, adjncy, int(near[-1]))
    fixed = np.full(n, -1, dtype=np.int64)
    fixed[far[:count]] = args.nparts - 1
    fixed[near[:count]] = 0
    graph = kerfa.Graph(n, xadj, adjncy)
    free_cut, _ = kerfa_tools.partition_balanced(graph, args.nparts)
    start = time.perf_counter()
    cut, part = kerfa_tools.partition_balanced(graph, args.nparts, fixed=fixed)
    seconds = time.perf_counter() - start
    part = np.asarray(part)
    ends = np.repeat(np.arange(n), np.diff(xadj))
    at_fixed = (fixed[ends] >= 0) | (fixed[adjncy] >= 0)
    own = int(np.count_nonzero(at_fixed & (ends < adjncy)) + np.count_nonzero(at_fixed & (ends == adjncy)))
    return {"seconds": seconds, "edge_cut": cut, "free_cut": free_cut, "own_cut": own, "fixed": 2 * count,
            "kept": bool(np.all(part[fixed >= 0] == fixed[fixed >= 0])), "balance": largest_over_average(part, args.nparts)}


def measure_peer_targets(args: argparse.Namespace) -> Result:
    """The peer's mapping onto a weighted complete graph of the case's shares (a `cmpltw` target)."""
    shares = target_shares(args)
    if shares is None:
        return {}
    target = os.path.join(args.cache, f"cmpltw-{'-'.join(map(str, shares))}.tgt")
    with open(target + ".tmp", "w") as f:
        f.write(f"cmpltw\t{len(shares)}\t" + "\t".join(map(str, shares)) + "\n")
    os.replace(target + ".tmp", target)
    result = measure_peer(args, target)
    import numpy as np

    result["over_goal"], result["within"] = over_goal(np.asarray(result.pop("peer_part")), shares)
    return result


def measure_peer(args: argparse.Namespace, target: str | None = None) -> Result:
    """Runs the peer on the cached .grf file (gpart into nparts parts, or gmap_scotch onto `target`),
    reads its mapping time and part file, and scores the parts with kerfa's edge cut.

    The peer's peak RSS is read from its own /proc status while it runs: the resource usage that
    waiting for it returns also counts the pages of this interpreter, which were the child's until
    it exec'd. numpy and kerfa are imported only once the peer has finished."""
    _, grf = cases.cache_paths(args.cache, args.family, args.size)
    folder = tempfile.mkdtemp(prefix="peer-", dir=args.cache)
    map_path, log_path = os.path.join(folder, "parts.map"), os.path.join(folder, "log.txt")
    try:
        # The peer gets the imbalance that kerfa's balance bound allows.
        imbalance = f"{tuning('balance_factor') - 1:g}"
        if target is None:
            command = [PEER, "-vt", f"-b{imbalance}", str(args.nparts), grf, map_path, log_path]
        else:
            command = [PEER_MAP, "-vt", f"-b{imbalance}", grf, target, map_path, log_path]
        start = time.perf_counter()
        process = subprocess.Popen(command, env={**os.environ, **ONE_CORE})
        peak_mb = 0.0
        while True:
            pid, status, usage = os.wait4(process.pid, os.WNOHANG)
            if pid:
                break
            peak_mb = max(peak_mb, status_mb("VmHWM", process.pid))
            time.sleep(0.01)
        wall_seconds = time.perf_counter() - start
        process.returncode = os.waitstatus_to_exitcode(status)
        if process.returncode != 0:
            raise SystemExit(f"{' '.join(command)} failed with exit code {process.returncode}")
        import numpy as np

        import kerfa

        mapping_seconds = float("nan")
        with open(log_path) as log:
            for line in log:
                fields = line.split()
                if fields[:2] == ["T", "Mapping"]:
                    mapping_seconds = float(fields[2])
        numbers = np.fromfile(map_path, dtype=np.int64, sep=" ")
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    count, pairs = int(numbers[0]), numbers[1:].reshape(-1, 2)
    n, xadj, adjncy = cases.load_graph(args.cache, args.family, args.size)
    if count != n or len(pairs) != n:
        raise SystemExit(f"the peer's part file for {args.family}-{args.size} has {count} lines, not {n}")
    part = np.empty(n, dtype=np.int64)
    part[pairs[:, 0]] = pairs[:, 1]
    graph = kerfa.Graph(n, xadj, adjncy)
    result = {
        "peer_seconds": mapping_seconds,
        "peer_wall_seconds": wall_seconds,
        # A peer that ends before the first reading leaves only the wait's (larger) figure.
        "peer_rss_mb": peak_mb or usage.ru_maxrss / 1024,
        "peer_edge_cut": graph.edge_cut(part),
        "peer_balance": largest_over_average(part, args.nparts),
    }
    if target is not None:
        result["peer_part"] = part.tolist()
    return result


def measure_conversion(args: argparse.Namespace, repeats: int = 7) -> Result:
    """Median seconds of Graph() from numpy arrays against numpy's own copy of the same arrays."""
    import numpy as np

    import kerfa

    n, xadj, adjncy = cases.load_graph(args.cache, args.family, args.size)
    xadj, adjncy = xadj.astype(np.uint64), adjncy.astype(np.uint64)
    xadj32, adjncy32 = xadj.astype(np.int32), adjncy.astype(np.int32)
    calls: dict[str, Callable[[], object]] = {
        "numpy .astype(uint64) of xadj and adjncy": lambda: (xadj.astype(np.uint64), adjncy.astype(np.uint64)),
        "kerfa.Graph(n, xadj, adjncy), uint64 arrays": lambda: kerfa.Graph(n, xadj, adjncy),
        "kerfa.Graph(n, xadj, adjncy), int32 arrays": lambda: kerfa.Graph(n, xadj32, adjncy32),
    }
    timings = {}
    for name, make in calls.items():
        samples = []
        for _ in range(repeats):
            start = time.perf_counter()
            make()
            samples.append(time.perf_counter() - start)
        timings[name] = median(samples)
    return timings


def measure_prepare(args: argparse.Namespace) -> Result:
    return cases.prepare(args.cache, args.family, args.size, args.grf)


KINDS: dict[str, Callable[[argparse.Namespace], Result]] = {
    "kerfa": measure_kerfa,
    "balanced": measure_balanced,
    "breakdown": measure_breakdown,
    "peer": measure_peer,
    "targets": measure_targets,
    "fixed": measure_fixed,
    "peer-targets": measure_peer_targets,
    **{probe.kind: measure_stage for probe in STAGE_PROBES},
    "refine": measure_refine,
    "conversion": measure_conversion,
    "prepare": measure_prepare,
}


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("kind", choices=sorted(KINDS))
    parser.add_argument("family")
    parser.add_argument("size", type=int)
    parser.add_argument("nparts", type=int)
    parser.add_argument("--cache", required=True)
    parser.add_argument("--start", choices=["bfs", "random"], default="bfs", help="refine: the start assignment")
    parser.add_argument("--passes", type=int, default=None,
                        help="refine: passes of refinement (default: the library's refinement_passes)")
    parser.add_argument("--memory-gb", type=float, default=12.0, help="stage calls: the address-space limit")
    parser.add_argument("--grf", action="store_true", help="prepare: the peer's graph file as well")
    args = parser.parse_args()
    print(json.dumps(KINDS[args.kind](args)))


if __name__ == "__main__":
    main()
