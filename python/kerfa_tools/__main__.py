"""python -m kerfa_tools GRAPH NPARTS [--imbalance X | --exact] [--out FILE]: partition a graph file
into parts of nearly equal vertex weight (or by kerfa.partition's exact pipeline with --exact), write
its part file."""

import argparse
import math
import pathlib
import sys
import time
from collections.abc import Sequence

import kerfa
from kerfa_tools import GraphError, imbalance, partition_balanced, read_graph

PROG = "python -m kerfa_tools"


def main(argv: Sequence[str] | None = None) -> int:
    """Reads GRAPH (the graph file format, checked as it is read), partitions it into NPARTS parts
    (with kerfa_tools.partition_balanced, or kerfa.partition with --exact), writes the part of
    vertex v on line v of FILE (default GRAPH.part.NPARTS), and prints each stage's time, the edge
    cut and the balance. Returns the exit status: 1, with the reason on stderr and nothing written,
    when the file cannot be read or breaks a rule; 2 for a wrong argument, --imbalance 1.03 (a
    ratio, not an allowance) among them."""
    parser = argparse.ArgumentParser(
        prog=PROG, description="Partition a graph file with kerfa and write one part id per line, for vertex 1 to "
        "n. By default the parts are of nearly equal vertex weight (kerfa_tools.partition_balanced); --exact "
        "runs kerfa.partition, the exact, deterministic pipeline, whose parts can be very uneven.")
    parser.add_argument("graph", metavar="GRAPH", help="the graph file (n m [fmt [ncon]], then one line per vertex)")
    parser.add_argument("nparts", metavar="NPARTS", type=int, help="the number of parts, 1 or more")
    parser.add_argument("--out", metavar="FILE", help="where to write the parts (default: GRAPH.part.NPARTS)")
    pipeline = parser.add_mutually_exclusive_group()
    pipeline.add_argument("--exact", action="store_true",
                          help="kerfa.partition: the exact pipeline, which does not even out the parts")
    pipeline.add_argument("--balanced", action="store_true",
                          help="parts of nearly equal vertex weight (kerfa_tools.partition_balanced): the default")
    parser.add_argument("--imbalance", metavar="X", type=float,
                        help="the allowance over the average part weight, below 1: 0.03 (the default) lets each "
                        "part weigh up to 3 %% more than the average")
    args = parser.parse_args(argv)
    if args.nparts < 1:
        parser.error(f"NPARTS must be 1 or more, not {args.nparts}")
    if args.imbalance is not None and args.exact:
        parser.error("--imbalance is the balanced partition's allowance; kerfa.partition (--exact) takes none")
    allowance = 0.03 if args.imbalance is None else args.imbalance
    try:  # the library's own refusal of the allowance (1.03 for 0.03 among them), before the file is read
        partition_balanced(kerfa.Graph(0, [0], []), 1, imbalance=allowance)
    except ValueError as error:
        parser.error(f"--{error}")  # "imbalance must be below 1, got 1.03: ..."
    out = args.out if args.out is not None else f"{args.graph}.part.{args.nparts}"

    times = []
    start = time.perf_counter()
    try:
        csr = read_graph(args.graph)
    except (GraphError, OSError) as error:
        print(f"{PROG}: {error}", file=sys.stderr)
        return 1
    times.append(("read and checked", time.perf_counter() - start, ""))
    start = time.perf_counter()
    graph = csr.graph()
    times.append(("Graph built", time.perf_counter() - start, ""))
    start = time.perf_counter()
    if args.exact:
        cut, part = kerfa.partition(graph, args.nparts)
        how = f"into {args.nparts} parts (kerfa.partition, the exact pipeline)"
    else:
        try:
            cut, part = partition_balanced(graph, args.nparts, imbalance=allowance)
        except ValueError as error:  # negative vertex weights, which the file format allows
            print(f"{PROG}: {error}; kerfa.partition takes them (--exact)", file=sys.stderr)
            return 1
        how = f"into {args.nparts} balanced parts (imbalance {allowance:g})"
    times.append(("partitioned", time.perf_counter() - start, how))
    start = time.perf_counter()
    try:
        pathlib.Path(out).write_text("".join(f"{p}\n" for p in part), encoding="ascii")
    except OSError as error:
        print(f"{PROG}: {error}", file=sys.stderr)
        return 1
    times.append(("parts written", time.perf_counter() - start, f"to {out}"))

    weights = [name for name, array in (("vertex", csr.vwgt), ("edge", csr.adjwgt)) if array is not None]
    print(f"{args.graph}: n = {csr.n}, m = {len(csr.adjncy) // 2}, "
          f"{' and '.join(weights) + ' weights' if weights else 'no weights'}")
    for stage, seconds, detail in times:
        print(f"  {stage:<17} {seconds:8.3f} s  {detail}".rstrip())
    balance = imbalance(part, args.nparts, csr.vwgt)
    shown = "n/a (the total vertex weight is not positive)" if math.isnan(balance) else f"{balance:.2f}"
    print(f"  edge cut {cut}, largest/avg part {shown} (by vertex weight; 1.00 is an even split)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
