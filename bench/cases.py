"""The benchmark's cases: each profile's graphs and part counts, the filters, and the graph cache.

A case is one graph (a family of bench/generators.py at a requested size) and one number of parts.
A profile lists its cases as grids of families x sizes x part counts; every graph is generated once
into the cache folder (a .npz of its CSR arrays, and a .grf source graph file when the peer runs).
"""

import os
import time
from collections.abc import Sequence
from dataclasses import dataclass
from typing import Any, NamedTuple, TypeVar

T = TypeVar("T")


class Case(NamedTuple):
    family: str
    size: int  # the size asked of the generator; the graph's n can differ (a grid's side is rounded)
    nparts: int


@dataclass(frozen=True)
class Grid:
    families: tuple[str, ...]
    sizes: tuple[int, ...]
    nparts: tuple[int, ...]


@dataclass(frozen=True)
class CaseList:
    grids: tuple[Grid, ...]
    max_size: dict[str, int]  # families that stop below the profile's largest size


ALL_FAMILIES = ("delaunay", "geometric", "grid2d", "grid2d-shuffled", "grid3d", "pref-attach")
# The preferential-attachment family stops at 10^5 vertices (hubs of degree over 1000), and at
# 10^4 in the quick profile: at 10^5 the peer alone needs about half a minute for 64 parts.
MAX_SIZE = {"pref-attach": 10**5}
QUICK_MAX_SIZE = {"pref-attach": 10**4}
# The finite-element mesh: about this many tetrahedra of a box with a cylindrical hole, by gmsh.
GMSH_CELLS = 496_821

CASE_LISTS: dict[str, CaseList] = {
    "quick": CaseList((Grid(ALL_FAMILIES, (10**4, 10**5), (2, 8, 64)),), QUICK_MAX_SIZE),
    "full": CaseList(
        (
            Grid(ALL_FAMILIES, (10**4, 10**5, 10**6), (2, 8, 64)),
            Grid(("delaunay",), (10**6,), (1024,)),
            # Parts of given shares (bench/measure.py's TARGET_SHARES), and the balanced call at 3 parts.
            Grid(ALL_FAMILIES, (10**6,), (3,)),
            Grid(("gmsh-box-hole",), (GMSH_CELLS,), (2, 8, 64)),
        ),
        MAX_SIZE,
    ),
    # The README's table: every family at the full profile's largest size, and the gmsh mesh, 8 parts.
    "front": CaseList(
        (
            Grid(ALL_FAMILIES, (10**6,), (8,)),
            Grid(("pref-attach",), (10**5,), (8,)),
            Grid(("gmsh-box-hole",), (GMSH_CELLS,), (8,)),
        ),
        MAX_SIZE,
    ),
    # The 2.5 x 10^7-vertex grid (10^8 adjacency entries) comes in int32 arrays.
    "large": CaseList(
        (
            Grid(("grid2d-shuffled",), (10**6, 4 * 10**6, 10**7), (2, 64)),
            Grid(("grid2d-shuffled-int32",), (25 * 10**6,), (2, 64)),
            Grid(("delaunay",), (10**6, 3 * 10**6), (2, 64)),
        ),
        MAX_SIZE,
    ),
    # Stage by stage on graphs with and without a coarsening tail; nparts is recursive bisection's.
    "stages": CaseList((Grid(("grid2d", "grid2d-shuffled", "geometric"), (10**4, 10**5, 10**6), (64,)),), MAX_SIZE),
    "refine": CaseList((Grid(("delaunay",), (10**4, 10**5, 10**6), (2, 8, 64)),), MAX_SIZE),
}


def narrowed(own: tuple[T, ...], given: Sequence[T] | None, known: set[T]) -> tuple[T, ...]:
    """A grid's axis under a filter: its own values that were given, then the given values that no
    grid of the profile holds (so that a size or family outside the profile can be measured)."""
    if not given:
        return own
    return tuple(v for v in own if v in given) + tuple(v for v in given if v not in known)


def select(
    case_list: CaseList,
    families: Sequence[str] | None = None,
    sizes: Sequence[int] | None = None,
    nparts: Sequence[int] | None = None,
) -> list[Case]:
    """The profile's cases with these families, sizes and part counts (None: all). A value that the
    profile does not hold is combined with the rest of every grid: `sizes=[10**6]` on the quick
    profile gives its families at 10^6 vertices. The size caps hold throughout."""
    known_families = {f for grid in case_list.grids for f in grid.families}
    known_sizes = {s for grid in case_list.grids for s in grid.sizes}
    known_nparts = {k for grid in case_list.grids for k in grid.nparts}
    cases = [
        Case(family, size, k)
        for grid in case_list.grids
        for family in narrowed(grid.families, families, known_families)
        for size in narrowed(grid.sizes, sizes, known_sizes)
        if size <= case_list.max_size.get(family, size)
        for k in narrowed(grid.nparts, nparts, known_nparts)
    ]
    return list(dict.fromkeys(cases))


def cache_paths(cache: str, family: str, size: int) -> tuple[str, str]:
    stem = os.path.join(cache, f"{family}-{size}")
    return stem + ".npz", stem + ".grf"


def load_graph(cache: str, family: str, size: int) -> tuple[int, Any, Any]:
    """(n, xadj, adjncy) of a cached graph, in the integer type it was generated in."""
    import numpy as np

    data = np.load(cache_paths(cache, family, size)[0])
    return int(data["n"]), data["xadj"], data["adjncy"]


def peak_rss_mb() -> float:
    import resource

    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024


def prepare(cache: str, family: str, size: int, grf: bool) -> dict[str, Any]:
    """Generates one graph into the cache unless it is there (its .npz, and its .grf when `grf`);
    returns its n and entries, and how long what was made took."""
    import numpy as np

    import generators

    npz, grf_path = cache_paths(cache, family, size)
    report: dict[str, Any] = {"family": family, "size": size}
    if os.path.exists(npz) and (not grf or os.path.exists(grf_path)):
        data = np.load(npz)  # n and the offsets only: the adjacency array stays on disk
        report["n"], report["entries"] = int(data["n"]), int(data["xadj"][-1])
        return report
    if os.path.exists(npz):
        n, xadj, adjncy = load_graph(cache, family, size)
    else:
        os.makedirs(cache, exist_ok=True)
        start = time.perf_counter()
        n, xadj, adjncy = generators.FAMILIES[family](size)
        report["generate_seconds"] = time.perf_counter() - start
        report["generate_rss_mb"] = peak_rss_mb()
        np.savez(npz + ".partial.npz", n=n, xadj=xadj, adjncy=adjncy)
        os.replace(npz + ".partial.npz", npz)
    if grf and not os.path.exists(grf_path):
        start = time.perf_counter()
        generators.write_grf(grf_path, n, xadj, adjncy)
        report["grf_seconds"] = time.perf_counter() - start
    report["n"], report["entries"] = n, int(len(adjncy))
    return report
