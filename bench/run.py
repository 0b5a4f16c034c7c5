"""The benchmark runner: partitions seeded graph families with kerfa and with the peer, side by side.

    python3 bench/run.py [--full | --large] [--repeats N] [--no-peer] [--no-stages]
                         [--only FAMILY ...] [--nparts K ...] [--out DIR] [--cache DIR]

Profiles: the quick default (10^4 and 10^5 vertices, preferential attachment 10^4 only; 2, 8 and
64 parts), --full (up to 10^6 vertices, and 1024 parts on the Delaunay mesh) and --large (shuffled
2D grids of 10^6, 4 x 10^6, 10^7 and 2.5 x 10^7 vertices, the last one with 10^8 adjacency entries
in int32 arrays, and Delaunay meshes of 10^6 and 3 x 10^6 vertices; 2 and 64 parts).

The peer is the `gpart` program of Debian's `scotch` package, run on one thread
(SCOTCH_PTHREAD_NUMBER=1) with its default strategy and 5 % imbalance (-b0.05); its time is the
mapping time it reports itself (-vt), its edge cut and largest part are computed here from its part
file with kerfa's own `Graph.edge_cut`.

Every graph is generated once into the cache folder (a .npz of its CSR arrays and a .grf source
graph file for the peer) by a process of its own. Then each case (graph and number of parts) runs,
repeated, in fresh processes, each making one call: kerfa's, which times `kerfa.partition` alone;
the stage profile's, which times one partition through the test-only stage module, stage by stage
and as a whole; and the peer's, which runs `gpart` and scores its answer.

The quick and full profiles write `results.md` and `scaling.png` into the output folder, the large
one `results-large.md` and `growth.png` (time against n, log-log, with n and n log n guide lines).
"""

import argparse
import json
import math
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from collections.abc import Callable
from typing import Any

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

PEER = "gpart"
PEER_IMBALANCE = "0.05"
# Every process of the benchmark computes on one core.
ONE_CORE = {"SCOTCH_PTHREAD_NUMBER": "1", "OMP_NUM_THREADS": "1", "OPENBLAS_NUM_THREADS": "1"}

Case = tuple[str, int, int]  # graph family, size, number of parts
Result = dict[str, Any]  # one case's figures, as a JSON line of a child process gives them

ALL_FAMILIES = ["delaunay", "geometric", "grid2d", "grid2d-shuffled", "grid3d", "pref-attach"]
# The preferential-attachment family stops at 10^5 vertices (hubs of degree over 1000), and at
# 10^4 in the quick profile: at 10^5 the peer alone needs about half a minute for 64 parts.
MAX_SIZE = {"pref-attach": 10**5}
QUICK_MAX_SIZE = {"pref-attach": 10**4}


def grid_cases(
    families: list[str], sizes: list[int], nparts: list[int], max_size: dict[str, int] = MAX_SIZE
) -> list[Case]:
    return [
        (family, size, k)
        for family in families
        for size in sizes
        if size <= max_size.get(family, size)
        for k in nparts
    ]


PROFILES = {
    "quick": grid_cases(ALL_FAMILIES, [10**4, 10**5], [2, 8, 64], QUICK_MAX_SIZE),
    "full": grid_cases(ALL_FAMILIES, [10**4, 10**5, 10**6], [2, 8, 64]) + [("delaunay", 10**6, 1024)],
    "large": grid_cases(["grid2d-shuffled"], [10**6, 4 * 10**6, 10**7], [2, 64])
    + grid_cases(["grid2d-shuffled-int32"], [25 * 10**6], [2, 64])
    + grid_cases(["delaunay"], [10**6, 3 * 10**6], [2, 64]),
}


def cache_paths(cache: str, family: str, size: int) -> tuple[str, str]:
    stem = os.path.join(cache, f"{family}-{size}")
    return stem + ".npz", stem + ".grf"


def load_graph(cache: str, family: str, size: int) -> tuple[int, Any, Any]:
    import numpy as np

    data = np.load(cache_paths(cache, family, size)[0])
    return int(data["n"]), data["xadj"], data["adjncy"]


def peak_rss_mb() -> float:
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024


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


def largest_over_average(part: Any, nparts: int) -> float:
    import numpy as np

    counts = np.bincount(np.asarray(part, dtype=np.int64), minlength=nparts)
    return float(counts.max()) / (len(part) / nparts)


def prepare(cache: str, family: str, size: int) -> None:
    """Generates one graph into the cache (its .npz and .grf); prints a JSON line."""
    import numpy as np

    import generators

    npz, grf = cache_paths(cache, family, size)
    os.makedirs(cache, exist_ok=True)
    report: Result = {"family": family, "size": size}
    if os.path.exists(npz):
        n, xadj, adjncy = load_graph(cache, family, size)
    else:
        start = time.perf_counter()
        n, xadj, adjncy = generators.FAMILIES[family](size)
        report["generate_seconds"] = time.perf_counter() - start
        report["generate_rss_mb"] = peak_rss_mb()
        np.savez(npz + ".partial.npz", n=n, xadj=xadj, adjncy=adjncy)
        os.replace(npz + ".partial.npz", npz)
    if not os.path.exists(grf):
        start = time.perf_counter()
        generators.write_grf(grf, n, xadj, adjncy)
        report["grf_seconds"] = time.perf_counter() - start
    print(json.dumps(report))


def run_kerfa(cache: str, family: str, size: int, nparts: int) -> None:
    """One kerfa case in this process, the first and only `kerfa.partition` call; prints a JSON line."""
    import kerfa

    n, xadj, adjncy = load_graph(cache, family, size)
    start = time.perf_counter()
    graph = kerfa.Graph(n, xadj, adjncy)
    graph_seconds = time.perf_counter() - start
    before_mb = status_mb("VmRSS")
    reset_peak()
    start = time.perf_counter()
    cut, part = kerfa.partition(graph, nparts)
    seconds = time.perf_counter() - start
    call_mb = status_mb("VmHWM") - before_mb
    result = {
        "family": family,
        "n": n,
        "entries": int(len(adjncy)),
        "nparts": nparts,
        "graph_seconds": graph_seconds,
        "seconds": seconds,
        "edge_cut": cut,
        "balance": largest_over_average(part, nparts),
        "rss_mb": peak_rss_mb(),
        "call_mb": call_mb,
    }
    print(json.dumps(result))


def run_stages(cache: str, family: str, size: int, nparts: int) -> None:
    """One profiled partition in this process, the first and only call as in `run_kerfa`, through
    the test-only stage module: the seconds of each stage with that same call's totals; prints a
    JSON line (an empty object without the stage module)."""
    import numpy as np

    try:
        import kerfa_stages  # type: ignore[import-not-found]  # test-only, without stubs
    except ImportError:
        print(json.dumps({}))
        return
    n, xadj, adjncy = load_graph(cache, family, size)
    # The stage module copies 8-byte integer buffers directly and anything else entry by entry.
    no_weights = np.empty(0, dtype=np.int64)
    arrays = (n, xadj.astype(np.uint64, copy=False), adjncy.astype(np.uint64, copy=False), no_weights, no_weights)
    start = time.perf_counter()
    profile: Result = kerfa_stages.partition_profile(arrays, nparts)
    profile["profile seconds"] = time.perf_counter() - start
    print(json.dumps(profile))


def run_peer(cache: str, family: str, size: int, nparts: int) -> None:
    """One peer case in this process: runs the peer on the cached .grf file, reads its mapping time
    and part file, and scores the parts with kerfa's edge cut; prints a JSON line.

    The peer's peak RSS is read from its own /proc status while it runs: the resource usage that
    waiting for it returns also counts the pages of this interpreter, which were the child's until
    it exec'd. numpy and kerfa are imported only once the peer has finished."""
    _, grf = cache_paths(cache, family, size)
    folder = tempfile.mkdtemp(prefix="peer-", dir=cache)
    map_path, log_path = os.path.join(folder, "parts.map"), os.path.join(folder, "log.txt")
    try:
        command = [PEER, "-vt", f"-b{PEER_IMBALANCE}", str(nparts), grf, map_path, log_path]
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
    n, xadj, adjncy = load_graph(cache, family, size)
    if count != n or len(pairs) != n:
        raise SystemExit(f"the peer's part file for {family}-{size} has {count} lines, not {n}")
    part = np.empty(n, dtype=np.int64)
    part[pairs[:, 0]] = pairs[:, 1]
    graph = kerfa.Graph(n, xadj, adjncy)
    print(
        json.dumps(
            {
                "peer_seconds": mapping_seconds,
                "peer_wall_seconds": wall_seconds,
                # A peer that ends before the first reading leaves only the wait's (larger) figure.
                "peer_rss_mb": peak_mb or usage.ru_maxrss / 1024,
                "peer_edge_cut": graph.edge_cut(part),
                "peer_balance": largest_over_average(part, nparts),
            }
        )
    )


def child(*arguments: str) -> Result:
    """Runs this script once more, in a fresh interpreter, and returns the JSON line it prints."""
    output = subprocess.run(
        [sys.executable, __file__, *arguments],
        check=True,
        stdout=subprocess.PIPE,
        text=True,
        env={**os.environ, **ONE_CORE},
    ).stdout
    result: Result = json.loads(output.strip().splitlines()[-1])
    return result


def median_run(runs: list[Result], key: Callable[[Result], float]) -> Result:
    """The run whose `key` is the median (the lower middle one for an even count)."""
    ordered = sorted(runs, key=key)
    return ordered[(len(ordered) - 1) // 2]


def run_case(cache: str, family: str, size: int, nparts: int, repeats: int, peer: bool, stages: bool) -> Result:
    common = [str(size), str(nparts), "--cache", cache]
    runs = [child("--one", family, *common) for _ in range(repeats)]
    result = dict(runs[-1])
    result["seconds"] = statistics.median(r["seconds"] for r in runs)
    result["graph_seconds"] = statistics.median(r["graph_seconds"] for r in runs)
    result["rss_mb"] = max(r["rss_mb"] for r in runs)
    result["call_mb"] = max(r["call_mb"] for r in runs)
    result["profile"] = {}
    if stages:
        profiles = [child("--stages", family, *common) for _ in range(repeats)]
        if profiles[0]:
            result["profile"] = median_run(profiles, lambda p: p["call seconds"])
    if peer:
        peer_runs = [child("--peer", family, *common) for _ in range(repeats)]
        result.update(median_run(peer_runs, lambda r: r["peer_seconds"]))
        result["peer_rss_mb"] = max(r["peer_rss_mb"] for r in peer_runs)
    return result


def conversion_benchmark(cache: str, family: str, size: int, repeats: int = 7) -> dict[str, float]:
    """Median seconds of Graph() from numpy arrays against numpy's own copy of the same arrays."""
    import numpy as np

    import kerfa

    n, xadj, adjncy = load_graph(cache, family, size)
    xadj, adjncy = xadj.astype(np.uint64), adjncy.astype(np.uint64)
    xadj32, adjncy32 = xadj.astype(np.int32), adjncy.astype(np.int32)
    cases: dict[str, Callable[[], object]] = {
        "numpy .astype(uint64) of xadj and adjncy": lambda: (xadj.astype(np.uint64), adjncy.astype(np.uint64)),
        "kerfa.Graph(n, xadj, adjncy), uint64 arrays": lambda: kerfa.Graph(n, xadj, adjncy),
        "kerfa.Graph(n, xadj, adjncy), int32 arrays": lambda: kerfa.Graph(n, xadj32, adjncy32),
    }
    timings = {}
    for name, make in cases.items():
        samples = []
        for _ in range(repeats):
            start = time.perf_counter()
            make()
            samples.append(time.perf_counter() - start)
        timings[name] = statistics.median(samples)
    return timings


def cell(value: float | int | None, spec: str) -> str:
    return "-" if value is None or (isinstance(value, float) and math.isnan(value)) else format(value, spec)


def ratio(r: Result) -> float | None:
    peer = r.get("peer_seconds")
    return r["seconds"] / peer if peer else None


def side_by_side_table(results: list[Result]) -> str:
    header = ["graph", "n", "entries", "nparts", "kerfa s", "peer s", "kerfa/peer", "kerfa cut", "peer cut",
              "kerfa largest/avg", "peer largest/avg"]
    lines = ["| " + " | ".join(header) + " |", "|---|" + "---:|" * (len(header) - 1)]
    for r in results:
        row = [r["family"], f"{r['n']:,}", f"{r['entries']:,}", str(r["nparts"]), cell(r["seconds"], ".3f"),
               cell(r.get("peer_seconds"), ".3f"), cell(ratio(r), ".2f"), cell(r["edge_cut"], ","),
               cell(r.get("peer_edge_cut"), ","), cell(r["balance"], ".2f"), cell(r.get("peer_balance"), ".2f")]
        lines.append("| " + " | ".join(row) + " |")
    return "\n".join(lines)


STAGES = ["coarsen seconds", "initial seconds", "refine seconds"]


def detail_table(results: list[Result]) -> str:
    header = ["graph", "n", "nparts", "levels (explicit+tail)", "Graph() s", "peak RSS MB", "call MB", "peer RSS MB",
              "profile call s", "convert s", "partition s", "coarsen s", "of it tail s", "initial s", "refine s",
              "of it tail s", "tail levels refined", "other s"]
    lines = ["| " + " | ".join(header) + " |", "|---|" + "---:|" * (len(header) - 1)]
    for r in results:
        p = r["profile"]
        levels = f"{p['explicit levels']}+{p['tail levels']}" if p else "-"
        other = p["call seconds"] - sum(p[s] for s in STAGES) if p else None
        row = [r["family"], f"{r['n']:,}", str(r["nparts"]), levels, cell(r["graph_seconds"], ".3f"),
               cell(r["rss_mb"], ".0f"), cell(r["call_mb"], ".0f"), cell(r.get("peer_rss_mb"), ".0f"),
               cell(p.get("profile seconds"), ".3f"), cell(p.get("convert seconds"), ".3f"),
               cell(p.get("call seconds"), ".3f"), cell(p.get("coarsen seconds"), ".3f"),
               cell(p.get("tail coarsen seconds"), ".3f"), cell(p.get("initial seconds"), ".3f"),
               cell(p.get("refine seconds"), ".3f"), cell(p.get("tail refine seconds"), ".3f"),
               cell(p.get("tail levels refined"), ","), cell(other, ".3f")]
        lines.append("| " + " | ".join(row) + " |")
    return "\n".join(lines)


def growth_table(results: list[Result]) -> str:
    """Each case's time over the time of the same family and nparts at its smallest n."""
    lines = ["| graph | n | nparts | kerfa s | × smallest n | peer s | × smallest n | kerfa/peer |",
             "|---|---:|---:|---:|---:|---:|---:|---:|"]
    for r in sorted(results, key=lambda r: (group(r), r["nparts"], r["n"])):
        base = min((b for b in results if group(b) == group(r) and b["nparts"] == r["nparts"]), key=lambda b: b["n"])
        peer, peer_base = r.get("peer_seconds"), base.get("peer_seconds")
        lines.append(
            f"| {r['family']} | {r['n']:,} | {r['nparts']} | {r['seconds']:.3f} | {r['seconds'] / base['seconds']:.2f} "
            f"| {cell(peer, '.3f')} | {cell(peer / peer_base if peer and peer_base else None, '.2f')} "
            f"| {cell(ratio(r), '.2f')} |"
        )
    return "\n".join(lines)


def group(r: Result) -> str:
    """Families that are one graph in different integer types share a line in the plots."""
    family: str = r["family"]
    return family.removesuffix("-int32")


COLUMNS = """\
What each column measures:

- kerfa s: the median over the runs of one `kerfa.partition(graph, nparts)` call, timed around the
  call alone, the first and only such call in a fresh process (the `Graph` is built beforehand).
- peer s: the median over the runs of the peer's own mapping time ("Mapping" in its `-vt` timing
  report): `gpart` from Debian's `scotch` package, one thread (SCOTCH_PTHREAD_NUMBER=1), its default
  strategy, 5 % imbalance (`-b0.05`), each run a fresh process; reading the graph file and writing
  the part file are not included. kerfa/peer is the ratio of the two medians.
- kerfa cut, peer cut: the edge cut of each answer, both computed with kerfa (the peer's from its
  part file, with `Graph.edge_cut`); largest/avg: the largest part over the average part
  (1.00 is a perfect split; unit vertex weights).
- Graph() s: building the `Graph` from the numpy arrays. peak RSS MB: the kerfa process's peak
  resident size up to the end of the `partition` call (arrays, `Graph` and call included). call
  MB: peak resident size during the call minus the resident size just before it. peer RSS MB: the
  peer process's peak resident size (its VmHWM, read every 10 ms while it runs).
- The stage columns come from other fresh processes of the same case, each making one call of
  `kerfa_stages.partition_profile` (a test-only module built with the library), and show the run
  whose partition s is the median. profile call s: that call as a whole, timed around it;
  convert s: its copy of the arrays into the library's graph; partition s: the library's
  partitioning in that same call, of which coarsen s (the whole hierarchy), initial s (recursive
  bisection of the coarsest graph) and refine s (refinement and projection through every level)
  are parts and other s the rest; "of it tail s" is the share of coarsening spent in the in-place
  tail and the share of refinement spent walking back through it, and tail levels refined counts
  the tail levels that were refined in full on an explicit graph (the others are known to be
  fixed points without it). Like kerfa s, it is the first call of its process, so the two
  are comparable, but they are different calls: every stage figure belongs to the total beside it.
- levels: the hierarchy's explicit levels + in-place tail levels, from the same profile call.
"""


def plot_scaling(results: list[Result], path: str) -> None:
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    fig, ax = plt.subplots(figsize=(7, 4.5))
    for family in sorted({group(r) for r in results}):
        points = sorted((r["n"], r["seconds"], r.get("peer_seconds")) for r in results if group(r) == family and r["nparts"] == 8)
        if len(points) < 2:
            continue
        (line,) = ax.plot([p[0] for p in points], [p[1] for p in points], marker="o", label=family)
        if all(p[2] for p in points):
            ax.plot([p[0] for p in points], [float(p[2] or 0) for p in points], marker="x", linestyle="--", color=line.get_color())
    ax.set_xscale("log")
    ax.set_yscale("log")
    ax.set_xlabel("vertices")
    ax.set_ylabel("seconds (8 parts, median)")
    ax.set_title("kerfa.partition (solid) and the peer (dashed): time against size")
    ax.grid(True, which="both", alpha=0.3)
    ax.legend()
    fig.tight_layout()
    fig.savefig(path, dpi=110)


def plot_growth(results: list[Result], path: str) -> None:
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    fig, ax = plt.subplots(figsize=(7.5, 5))
    anchor = None
    for family in sorted({group(r) for r in results}):
        for nparts in sorted({r["nparts"] for r in results}):
            points = sorted((r["n"], r["seconds"], r.get("peer_seconds")) for r in results
                            if group(r) == family and r["nparts"] == nparts)
            if not points:
                continue
            anchor = anchor or points[0]
            ns = [p[0] for p in points]
            (line,) = ax.plot(ns, [p[1] for p in points], marker="o", label=f"kerfa, {family}, {nparts} parts")
            if all(p[2] for p in points):
                ax.plot(ns, [float(p[2] or 0) for p in points], marker="x", linestyle="--", color=line.get_color(),
                        label=f"peer, {family}, {nparts} parts")
    if anchor is not None:
        n0, t0 = anchor[0], anchor[1]
        ns = sorted({r["n"] for r in results})
        ax.plot(ns, [t0 * n / n0 for n in ns], color="grey", linestyle=":", label="∝ n")
        ax.plot(ns, [t0 * n * math.log(n) / (n0 * math.log(n0)) for n in ns], color="black", linestyle=":",
                label="∝ n log n")
    ax.set_xscale("log")
    ax.set_yscale("log")
    ax.set_xlabel("vertices")
    ax.set_ylabel("seconds (median)")
    ax.set_title("Time against n (guide lines through the first kerfa point)")
    ax.grid(True, which="both", alpha=0.3)
    ax.legend(fontsize="small")
    fig.tight_layout()
    fig.savefig(path, dpi=110)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    profile = parser.add_mutually_exclusive_group()
    profile.add_argument("--full", action="store_true", help="sizes up to 10^6 vertices and 1024 parts")
    profile.add_argument("--large", action="store_true", help="shuffled grids up to 10^8 entries, Delaunay 3 x 10^6")
    parser.add_argument("--repeats", type=int, default=3, help="runs per case below 10^6 vertices (one from 10^6)")
    parser.add_argument("--no-peer", action="store_true", help="leave the peer out")
    parser.add_argument("--no-stages", action="store_true", help="leave the stage profile call out")
    parser.add_argument("--only", nargs="+", metavar="FAMILY", help="only these graph families")
    parser.add_argument("--nparts", nargs="+", type=int, metavar="K", help="only these part counts")
    parser.add_argument("--out", default=os.path.join(HERE, "results"))
    parser.add_argument("--cache", default=os.path.join(HERE, "cache"))
    parser.add_argument("--one", nargs=3, metavar=("FAMILY", "SIZE", "NPARTS"), help=argparse.SUPPRESS)
    parser.add_argument("--stages", nargs=3, metavar=("FAMILY", "SIZE", "NPARTS"), help=argparse.SUPPRESS)
    parser.add_argument("--peer", nargs=3, metavar=("FAMILY", "SIZE", "NPARTS"), help=argparse.SUPPRESS)
    parser.add_argument("--prepare", nargs=2, metavar=("FAMILY", "SIZE"), help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.one:
        run_kerfa(args.cache, args.one[0], int(args.one[1]), int(args.one[2]))
        return
    if args.stages:
        run_stages(args.cache, args.stages[0], int(args.stages[1]), int(args.stages[2]))
        return
    if args.peer:
        run_peer(args.cache, args.peer[0], int(args.peer[1]), int(args.peer[2]))
        return
    if args.prepare:
        prepare(args.cache, args.prepare[0], int(args.prepare[1]))
        return

    name = "large" if args.large else "full" if args.full else "quick"
    cases = [
        (family, size, nparts)
        for family, size, nparts in PROFILES[name]
        if (not args.only or family in args.only) and (not args.nparts or nparts in args.nparts)
    ]
    peer = not args.no_peer and shutil.which(PEER) is not None
    if not args.no_peer and not peer:
        print(f"{PEER} not found: the peer's columns stay empty", file=sys.stderr)

    generated = []
    for family, size in dict.fromkeys((family, size) for family, size, _ in cases):
        made = child("--prepare", family, str(size), "--cache", args.cache)
        if "generate_seconds" in made or "grf_seconds" in made:
            generated.append(made)
            print(f"generated {family} {size:,}: {made.get('generate_seconds', 0):.1f} s "
                  f"(peak RSS {made.get('generate_rss_mb', 0):.0f} MB), .grf {made.get('grf_seconds', 0):.1f} s",
                  flush=True)

    results = []
    print(f"{'graph':<22} {'n':>11} {'entries':>12} {'parts':>5} {'kerfa s':>8} {'peer s':>8} {'ratio':>6} "
          f"{'kerfa cut':>10} {'peer cut':>10} {'k l/avg':>7} {'p l/avg':>7} {'RSS MB':>7}")
    for family, size, nparts in cases:
        r = run_case(args.cache, family, size, nparts, args.repeats if size < 10**6 else 1, peer, not args.no_stages)
        results.append(r)
        print(f"{family:<22} {r['n']:>11,} {r['entries']:>12,} {nparts:>5} {r['seconds']:>8.3f} "
              f"{cell(r.get('peer_seconds'), '.3f'):>8} {cell(ratio(r), '.2f'):>6} {r['edge_cut']:>10,} "
              f"{cell(r.get('peer_edge_cut'), ','):>10} {r['balance']:>7.2f} {cell(r.get('peer_balance'), '.2f'):>7} "
              f"{r['rss_mb']:>7.0f}", flush=True)

    os.makedirs(args.out, exist_ok=True)
    report = os.path.join(args.out, "results-large.md" if args.large else "results.md")
    with open(report, "w") as f:
        f.write(f"Profile: {name}; median of {args.repeats} runs below 10^6 vertices, one run from 10^6.\n\n")
        f.write("kerfa and the peer, side by side, in one run:\n\n" + side_by_side_table(results) + "\n\n")
        if args.large:
            f.write("Growth with n:\n\n" + growth_table(results) + "\n\n")
        f.write("kerfa's memory and stages:\n\n" + detail_table(results) + "\n\n" + COLUMNS)
        conversion_size = 10**6 if args.full else 10**5
        if not args.large and os.path.exists(cache_paths(args.cache, "delaunay", conversion_size)[0]):
            timings = conversion_benchmark(args.cache, "delaunay", conversion_size)
            f.write(f"\nGraph construction from numpy arrays, Delaunay mesh of {conversion_size:,} vertices "
                    "(median seconds):\n\n| what | seconds |\n|---|---|\n")
            for what, seconds in timings.items():
                f.write(f"| {what} | {seconds:.4f} |\n")
    if args.large:
        plot_growth(results, os.path.join(args.out, "growth.png"))
    else:
        plot_scaling(results, os.path.join(args.out, "scaling.png"))
    print(f"wrote {report} and its plot")


if __name__ == "__main__":
    main()
