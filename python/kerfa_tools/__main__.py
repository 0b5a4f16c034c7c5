"""python -m kerfa_tools GRAPH NPARTS [--imbalance X] [--targets W,...] [--fixed FILE] [--exact] [--out FILE]:
partition a graph file into parts of nearly equal vertex weight (or of given shares, with fixed
vertices; or by kerfa.partition's exact pipeline with --exact), write its part file."""

import argparse
import math
import pathlib
import sys
import time
from collections.abc import Sequence

import numpy as np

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
    parser.add_argument("--targets", metavar="W,...", type=shares,
                        help="each part's share of the weight, NPARTS numbers of at least 0 (normalised to their "
                        "sum), e.g. 1,2,3 for parts of a sixth, a third and a half")
    parser.add_argument("--fixed", metavar="FILE",
                        help="a part file of fixed vertices: one line per vertex, its part, or -1 where it is free")
    args = parser.parse_args(argv)
    if args.nparts < 1:
        parser.error(f"NPARTS must be 1 or more, not {args.nparts}")
    for option in ("imbalance", "targets", "fixed"):
        if getattr(args, option) is not None and args.exact:
            parser.error(f"--{option} is the balanced partition's; kerfa.partition (--exact) takes none")
    allowance = 0.03 if args.imbalance is None else args.imbalance
    try:  # the library's own refusals of the allowance (1.03 for 0.03 among them) and the shares, first
        partition_balanced(kerfa.Graph(0, [0], []), args.nparts, imbalance=allowance, target_weights=args.targets)
    except ValueError as error:
        # "--imbalance must be below 1, got 1.03: ...", "--targets must hold one share per part: ..."
        parser.error("--" + str(error).replace("target_weights", "targets", 1))
    out = args.out if args.out is not None else f"{args.graph}.part.{args.nparts}"

    times = []
    start = time.perf_counter()
    try:
        csr = read_graph(args.graph)
    except (GraphError, OSError) as error:
        print(f"{PROG}: {error}", file=sys.stderr)
        return 1
    fixed = None
    if args.fixed is not None:
        try:
            fixed = read_fixed(args.fixed)
        except (ValueError, OSError) as error:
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
            cut, part = partition_balanced(graph, args.nparts, imbalance=allowance, target_weights=args.targets,
                                           fixed=fixed)
        except ValueError as error:  # negative vertex weights, which the file format allows, or a fixed part
            hint = "; kerfa.partition takes them (--exact)" if "negative" in str(error) else ""
            print(f"{PROG}: {error}{hint}", file=sys.stderr)
            return 1
        how = f"into {args.nparts} balanced parts (imbalance {allowance:g}"
        how += (", target shares" if args.targets is not None else "") + (", fixed vertices" if fixed else "") + ")"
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
    if args.targets is not None:
        loads = np.bincount(np.asarray(part, dtype=np.int64), weights=csr.vwgt, minlength=args.nparts)
        total = float(loads.sum())
        over = [loads[q] / (total * t / sum(args.targets)) for q, t in enumerate(args.targets) if t > 0 and total > 0]
        shown = f"{max(over):.2f}" if over else "n/a (the total vertex weight is not positive)"
        print(f"  edge cut {cut}, largest part over its share {shown} (by vertex weight; 1.00 is on target)")
        return 0
    balance = imbalance(part, args.nparts, csr.vwgt)
    shown = "n/a (the total vertex weight is not positive)" if math.isnan(balance) else f"{balance:.2f}"
    print(f"  edge cut {cut}, largest/avg part {shown} (by vertex weight; 1.00 is an even split)")
    return 0


def shares(text: str) -> list[float]:
    """--targets: numbers separated by commas."""
    try:
        return [float(item) for item in text.split(",")]
    except ValueError:
        raise argparse.ArgumentTypeError(f"expected numbers separated by commas, such as 1,2,3, got {text!r}") from None


def read_fixed(path: str) -> list[int]:
    """A part file of fixed vertices: one integer per line (its part, or -1 where free)."""
    fixed = []
    with open(path, encoding="ascii") as lines:
        for number, line in enumerate(lines, 1):
            try:
                fixed.append(int(line))
            except ValueError:
                raise ValueError(f"{path}, line {number}: expected a part id or -1, got {line.strip()!r}") from None
    return fixed


if __name__ == "__main__":
    sys.exit(main())
