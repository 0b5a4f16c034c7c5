"""The benchmark runner: partitions seeded graph families and reports time, memory and quality.

    python3 bench/run.py [--full] [--repeats N] [--out DIR]

Each case runs in a fresh interpreter so that its peak RSS is its own. Reported per case: vertex
count, adjacency entries, nparts, hierarchy depth (explicit levels + in-place tail levels), median
seconds of the whole `partition` call and of its stages, peak RSS, edge cut and largest part /
average part. Writes `results.md` (a Markdown table) and `scaling.png` (time against size, log-log,
one line per family) into the output folder.
"""

import argparse
import json
import os
import resource
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

QUICK = {
    "sizes": [10**4, 10**5],
    "nparts": [2, 8, 64],
}
FULL = {
    "sizes": [10**4, 10**5, 10**6],
    "nparts": [2, 8, 64],
}
# The preferential-attachment family stops at 10^5 vertices (hubs of degree over 1000).
MAX_SIZE = {"pref-attach": 10**5}
EXTRA_FULL = [("delaunay", 10**6, 1024)]


def cache_path(cache, family, size):
    return os.path.join(cache, f"{family}-{size}.npz")


def load_graph(cache, family, size):
    import numpy as np

    import generators

    path = cache_path(cache, family, size)
    if os.path.exists(path):
        data = np.load(path)
        return int(data["n"]), data["xadj"], data["adjncy"]
    n, xadj, adjncy = generators.FAMILIES[family](size)
    os.makedirs(cache, exist_ok=True)
    np.savez(path, n=n, xadj=xadj, adjncy=adjncy)
    return n, xadj, adjncy


def status_mb(field):
    """A memory figure of this process from /proc/self/status, in MB."""
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1]) / 1024
    return float("nan")


def reset_peak():
    """Resets the peak resident size to the current one (Linux), so a call's own peak shows."""
    try:
        with open("/proc/self/clear_refs", "w") as f:
            f.write("5")
    except OSError:
        pass


def run_one(cache, family, size, nparts):
    """One case in this process; prints a JSON line."""
    import kerfa

    n, xadj, adjncy = load_graph(cache, family, size)
    start = time.perf_counter()
    graph = kerfa.Graph(n, xadj, adjncy)
    build_seconds = time.perf_counter() - start
    stages = {}
    try:
        import kerfa_stages

        stages = kerfa_stages.partition_profile((n, xadj, adjncy, [], []), nparts)
        levels, tail = stages.pop("explicit levels"), stages.pop("tail levels")
    except ImportError:
        levels, tail = -1, -1
    before_mb = status_mb("VmRSS")
    reset_peak()
    start = time.perf_counter()
    cut, part = kerfa.partition(graph, nparts)
    seconds = time.perf_counter() - start
    call_mb = status_mb("VmHWM") - before_mb
    sizes = [0] * nparts
    for p in part:
        sizes[p] += 1
    print(
        json.dumps(
            {
                "family": family,
                "n": n,
                "entries": int(len(adjncy)),
                "nparts": nparts,
                "levels": levels,
                "tail": tail,
                "graph_seconds": build_seconds,
                "seconds": seconds,
                "stages": stages,
                "edge_cut": cut,
                "balance": max(sizes) / (n / nparts),
                "rss_mb": resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024,
                "call_mb": call_mb,
            }
        )
    )


def run_case(cache, family, size, nparts, repeats):
    runs = []
    for _ in range(repeats):
        output = subprocess.run(
            [sys.executable, __file__, "--one", family, str(size), str(nparts), "--cache", cache],
            check=True,
            capture_output=True,
            text=True,
        ).stdout
        runs.append(json.loads(output.strip().splitlines()[-1]))
    result = dict(runs[-1])
    result["seconds"] = statistics.median(r["seconds"] for r in runs)
    result["graph_seconds"] = statistics.median(r["graph_seconds"] for r in runs)
    result["rss_mb"] = max(r["rss_mb"] for r in runs)
    result["call_mb"] = max(r["call_mb"] for r in runs)
    return result


def conversion_benchmark(cache, family, size, repeats=7):
    """Median seconds of Graph() from numpy arrays against numpy's own copy of the same arrays."""
    import numpy as np

    import kerfa

    n, xadj, adjncy = load_graph(cache, family, size)
    cases = {
        "numpy .astype(uint64) of xadj and adjncy": lambda: (xadj.astype(np.uint64), adjncy.astype(np.uint64)),
        "kerfa.Graph(n, xadj, adjncy), uint64 arrays": lambda: kerfa.Graph(n, xadj, adjncy),
        "kerfa.Graph(n, xadj, adjncy), int32 arrays": lambda: kerfa.Graph(n, xadj32, adjncy32),
    }
    xadj32, adjncy32 = xadj.astype(np.int32), adjncy.astype(np.int32)
    timings = {}
    for name, make in cases.items():
        samples = []
        for _ in range(repeats):
            start = time.perf_counter()
            make()
            samples.append(time.perf_counter() - start)
        timings[name] = statistics.median(samples)
    return timings


def table(results):
    stage_names = sorted({k for r in results for k in r["stages"] if k.endswith("seconds")})
    header = ["graph", "n", "entries", "nparts", "levels (explicit+tail)", "seconds", *stage_names,
              "peak RSS MB", "call MB", "edge cut", "largest/avg part"]
    lines = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    for r in results:
        row = [r["family"], f"{r['n']:,}", f"{r['entries']:,}", str(r["nparts"]),
               f"{r['levels']}+{r['tail']}", f"{r['seconds']:.3f}",
               *[f"{r['stages'].get(s, float('nan')):.3f}" for s in stage_names],
               f"{r['rss_mb']:.0f}", f"{r['call_mb']:.0f}", f"{r['edge_cut']:,}", f"{r['balance']:.2f}"]
        lines.append("| " + " | ".join(row) + " |")
    return "\n".join(lines)


def plot(results, path):
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    fig, ax = plt.subplots(figsize=(7, 4.5))
    for family in sorted({r["family"] for r in results}):
        for nparts in sorted({r["nparts"] for r in results}):
            points = sorted((r["n"], r["seconds"]) for r in results if r["family"] == family and r["nparts"] == nparts)
            if len(points) < 2 or nparts != 8:
                continue
            ax.plot([p[0] for p in points], [p[1] for p in points], marker="o", label=family)
    ax.set_xscale("log")
    ax.set_yscale("log")
    ax.set_xlabel("vertices")
    ax.set_ylabel("seconds (partition, 8 parts, median)")
    ax.set_title("kerfa.partition: time against size")
    ax.grid(True, which="both", alpha=0.3)
    ax.legend()
    fig.tight_layout()
    fig.savefig(path, dpi=110)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--full", action="store_true", help="sizes up to 10^6 and 1024 parts")
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--out", default=os.path.join(HERE, "results"))
    parser.add_argument("--cache", default=os.path.join(HERE, "cache"))
    parser.add_argument("--one", nargs=3, metavar=("FAMILY", "SIZE", "NPARTS"), help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.one:
        family, size, nparts = args.one
        run_one(args.cache, family, int(size), int(nparts))
        return

    import generators

    profile = FULL if args.full else QUICK
    cases = [
        (family, size, nparts)
        for family in generators.FAMILIES
        for size in profile["sizes"]
        if size <= MAX_SIZE.get(family, size)
        for nparts in profile["nparts"]
    ]
    if args.full:
        cases += EXTRA_FULL
    results = []
    print(f"{'graph':<16} {'n':>9} {'entries':>10} {'parts':>5} {'levels':>12} {'seconds':>8} {'RSS MB':>7} "
          f"{'edge cut':>10} {'largest/avg':>11}")
    for family, size, nparts in cases:
        r = run_case(args.cache, family, size, nparts, args.repeats if size < 10**6 else 1)
        results.append(r)
        print(f"{family:<16} {r['n']:>9,} {r['entries']:>10,} {nparts:>5} {str(r['levels']) + '+' + str(r['tail']):>12} "
              f"{r['seconds']:>8.3f} {r['rss_mb']:>7.0f} {r['edge_cut']:>10,} {r['balance']:>11.2f}", flush=True)
    conversion_size = 10**6 if args.full else 10**5
    timings = conversion_benchmark(args.cache, "delaunay", conversion_size)
    print(f"\nBuilding a Graph from numpy arrays (Delaunay mesh of {conversion_size:,} vertices, median seconds):")
    for name, seconds in timings.items():
        print(f"  {name:<48} {seconds:.4f}")
    os.makedirs(args.out, exist_ok=True)
    with open(os.path.join(args.out, "results.md"), "w") as f:
        f.write(f"Profile: {'full' if args.full else 'quick'}; median of {args.repeats} runs below 10^6 vertices.\n\n")
        f.write(table(results) + "\n\n")
        f.write(f"Graph construction from numpy arrays, Delaunay mesh of {conversion_size:,} vertices (median seconds):\n\n")
        f.write("| what | seconds |\n|---|---|\n")
        for name, seconds in timings.items():
            f.write(f"| {name} | {seconds:.4f} |\n")
    plot(results, os.path.join(args.out, "scaling.png"))
    print(f"wrote {os.path.join(args.out, 'results.md')} and scaling.png")


if __name__ == "__main__":
    main()
