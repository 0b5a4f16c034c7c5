"""The time kerfa_tools.check takes, against one numpy pass over the same adjncy.

Each size is the shuffled 2D grid of the benchmark (`generators.grid2d(side, seed=1)`), in int32
arrays as the large profile holds them: 500 x 500 (10^6 entries) and 5000 x 5000 (10^8). For each,
the median over REPEATS calls of `check`, of `adjncy.astype(np.int64)` (a pass that writes a copy)
and of `adjncy.max()` (a pass that only reads), and check's time in units of each.

    make bench-check                               # both sizes
    make bench-check BENCH_ARGS="--sides 500"       # 10^6 entries only
"""

import argparse
import statistics
import time
from collections.abc import Callable

import numpy as np

import kerfa_tools
from generators import grid2d


def median_seconds(call: Callable[[], object], repeats: int) -> tuple[float, float, float]:
    """The median, smallest and largest wall time of `repeats` calls."""
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        call()
        times.append(time.perf_counter() - start)
    return statistics.median(times), min(times), max(times)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--sides", type=int, nargs="+", default=[500, 5000], help="grid sides (default: 500 5000)")
    parser.add_argument("--repeats", type=int, default=5, help="calls per measurement (default: 5)")
    args = parser.parse_args()
    print("| entries | check s (min - max) | copy pass s | read pass s | check / copy | check / read |")
    print("|---:|---:|---:|---:|---:|---:|")
    for side in args.sides:
        n, xadj, adjncy = grid2d(side, seed=1, dtype=np.int32)
        check, low, high = median_seconds(lambda: kerfa_tools.check(n, xadj, adjncy), args.repeats)
        copy = median_seconds(lambda: adjncy.astype(np.int64), args.repeats)[0]
        read = median_seconds(lambda: adjncy.max(), args.repeats)[0]
        print(f"| {len(adjncy):,} | {check:.3f} ({low:.3f} - {high:.3f}) | {copy:.4f} | {read:.4f} | "
              f"{check / copy:.0f} | {check / read:.0f} |", flush=True)


if __name__ == "__main__":
    main()
