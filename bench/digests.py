"""A fingerprint of every answer of a benchmark profile, for telling whether two builds give the same parts.

    python3 bench/digests.py [--profile quick|full|large] [--cache DIR] [--only FAMILY...]
                             [--sizes N...] [--nparts K...] [--weighted-up-to N]

prints one line per graph, part count and call: `kerfa.partition`, `kerfa_tools.partition_balanced`
(default imbalance) and, on graphs of at most --weighted-up-to vertices, `partition_balanced` again
with vertex weights 1 to 10 and edge weights 1 to 7 (both from a fixed mixing of the ids, the edge
weight symmetric). Each line holds the edge cut and a digest of the part vector, so that the output
of two builds compares with `diff`. The graphs come from the benchmark's cache (bench/cases.py),
generated there first where missing. Speed is not measured: every call runs in this one process.
"""

import argparse
import hashlib
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import cases  # noqa: E402


def digest(part: object) -> str:
    return hashlib.sha256(np.asarray(part, dtype=np.int64).tobytes()).hexdigest()[:16]


def weights(n: int, xadj: np.ndarray, adjncy: np.ndarray) -> tuple[np.ndarray, np.ndarray]:
    """Vertex weights 1 to 10 and symmetric edge weights 1 to 7, from the ids alone."""
    ids = np.arange(n, dtype=np.uint64)
    vwgt = (1 + (ids * np.uint64(2654435761)) % np.uint64(10)).astype(np.int64)
    sources = np.repeat(ids, np.diff(xadj.astype(np.int64)))
    adjwgt = (1 + (sources ^ adjncy.astype(np.uint64)) % np.uint64(7)).astype(np.int64)
    return adjwgt, vwgt


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--profile", default="full", choices=sorted(cases.CASE_LISTS))
    parser.add_argument("--cache", default=os.path.join(HERE, "cache"))
    parser.add_argument("--only", nargs="*", metavar="FAMILY")
    parser.add_argument("--sizes", nargs="*", type=int)
    parser.add_argument("--nparts", nargs="*", type=int)
    parser.add_argument("--weighted-up-to", type=int, default=10**6)
    args = parser.parse_args()

    import kerfa
    import kerfa_tools

    selected = cases.select(cases.CASE_LISTS[args.profile], args.only, args.sizes, args.nparts)
    by_graph: dict[tuple[str, int], list[int]] = {}
    for case in selected:
        by_graph.setdefault((case.family, case.size), []).append(case.nparts)
    for (family, size), part_counts in by_graph.items():
        cases.prepare(args.cache, family, size, grf=False)
        n, xadj, adjncy = cases.load_graph(args.cache, family, size)
        graph = kerfa.Graph(n, xadj, adjncy)
        weighted = None
        if n <= args.weighted_up_to:
            adjwgt, vwgt = weights(n, xadj, adjncy)
            weighted = kerfa.Graph(n, xadj, adjncy, adjwgt, vwgt)
        del xadj, adjncy
        for k in part_counts:
            calls = [("exact", lambda: kerfa.partition(graph, k)),
                     ("balanced", lambda: kerfa_tools.partition_balanced(graph, k))]
            if weighted is not None:
                calls.append(("balanced-weighted", lambda: kerfa_tools.partition_balanced(weighted, k)))
            for name, call in calls:
                cut, part = call()
                print(f"{family} {size} {k} {name} {cut} {digest(part)}", flush=True)


if __name__ == "__main__":
    main()
