"""Seeded graph generators for the benchmarks, as numpy CSR arrays.

Every generator returns `(n, xadj, adjncy)` with each undirected edge stored at both ends, no
self-loops and no repeated entries, lists sorted by neighbour id. Vertex ids are kept in the order
the construction gives them unless the generator's name says they are shuffled.
"""

import os

from collections.abc import Callable

import numpy as np
from numpy.typing import ArrayLike

CSR = tuple[int, np.ndarray, np.ndarray]  # n, xadj, adjncy


def csr_from_edges(n: int, u: ArrayLike, v: ArrayLike) -> CSR:
    """Symmetric CSR arrays from edge endpoint arrays (duplicates and self-loops dropped)."""
    u = np.asarray(u, dtype=np.int64)
    v = np.asarray(v, dtype=np.int64)
    keep = u != v
    u, v = u[keep], v[keep]
    src = np.concatenate([u, v])
    dst = np.concatenate([v, u])
    key = np.sort(src * n + dst)  # sorted, then each run of one key kept once (np.unique is slow)
    first = np.ones(len(key), dtype=bool)
    first[1:] = key[1:] != key[:-1]
    key = key[first]
    src = key // n
    dst = key % n
    counts = np.bincount(src, minlength=n)
    xadj = np.zeros(n + 1, dtype=np.uint64)
    np.cumsum(counts, out=xadj[1:])
    return n, xadj, dst.astype(np.uint64)


def relabel(n: int, xadj: np.ndarray, adjncy: np.ndarray, perm: np.ndarray) -> CSR:
    """The same graph with vertex u renamed perm[u]."""
    counts: np.ndarray = np.diff(xadj.astype(np.int64))
    src = np.repeat(np.arange(n, dtype=np.int64), counts)
    return csr_from_edges(n, perm[src], perm[adjncy.astype(np.int64)])


def shuffled(n: int, xadj: np.ndarray, adjncy: np.ndarray, seed: int) -> CSR:
    perm = np.random.default_rng(seed).permutation(n)
    return relabel(n, xadj, adjncy, perm)


def grid2d(side: int, seed: int | None = None, dtype: type = np.uint64) -> CSR:
    """A side x side 4-neighbour grid, row-major ids, or shuffled ids when `seed` is given.

    Built row by row in the final numbering rather than from an edge list, so that a 5000 x 5000
    grid (10^8 entries) needs little more memory than its own arrays: the same graph as relabelling
    the row-major grid with `default_rng(seed).permutation`, in arrays of `dtype`.
    """
    n = side * side
    index = np.int32 if n < 2**31 - 1 else np.int64
    if seed is None:
        old = np.arange(n, dtype=index)  # the row-major id of each vertex
        renamed = None
    else:
        renamed = np.random.default_rng(seed).permutation(n).astype(index)
        old = np.empty(n, dtype=index)
        old[renamed] = np.arange(n, dtype=index)
        renamed = np.append(renamed, index(n))  # the absent neighbour keeps its sentinel
    row, col = np.divmod(old, index(side))
    absent = index(n)  # above every id, so it sorts last
    neighbours = [
        np.where(col > 0, old - 1, absent),
        np.where(col < side - 1, old + 1, absent),
        np.where(row > 0, old - side, absent),
        np.where(row < side - 1, old + side, absent),
    ]
    del row, col, old
    if renamed is not None:
        neighbours = [renamed[ids] for ids in neighbours]
        del renamed
    # A sorting network for four columns: each vertex's list ends up in ascending order.
    for i, j in ((0, 1), (2, 3), (0, 2), (1, 3), (1, 2)):
        low = np.minimum(neighbours[i], neighbours[j])
        neighbours[j] = np.maximum(neighbours[i], neighbours[j])
        neighbours[i] = low
    table = np.stack(neighbours, axis=1)
    del neighbours, low
    present = table < absent
    xadj: np.ndarray = np.zeros(n + 1, dtype=dtype)
    np.cumsum(present.sum(axis=1, dtype=dtype), out=xadj[1:])
    adjncy: np.ndarray = table[present].astype(dtype, copy=False)
    return n, xadj, adjncy


def grid3d(side: int) -> CSR:
    """A side^3 6-neighbour grid, row-major ids."""
    ids = np.arange(side**3).reshape(side, side, side)
    u = np.concatenate([ids[:, :, :-1].ravel(), ids[:, :-1, :].ravel(), ids[:-1, :, :].ravel()])
    v = np.concatenate([ids[:, :, 1:].ravel(), ids[:, 1:, :].ravel(), ids[1:, :, :].ravel()])
    return csr_from_edges(side**3, u, v)


def delaunay_edges(n: int, seed: int = 0) -> tuple[np.ndarray, np.ndarray]:
    """The sides of the Delaunay triangles of n random points in the unit square, as end-point
    arrays: each inner edge twice (once per triangle), ids in point order."""
    from scipy.spatial import Delaunay

    points = np.random.default_rng(seed).random((n, 2))
    simplices = Delaunay(points).simplices.astype(np.int64)
    a, b, c = simplices[:, 0], simplices[:, 1], simplices[:, 2]
    return np.concatenate([a, b, c]), np.concatenate([b, c, a])


def delaunay(n: int, seed: int = 0) -> CSR:
    """The Delaunay triangulation of n random points in the unit square, ids in point order."""
    return csr_from_edges(n, *delaunay_edges(n, seed))


def random_edges(n: int, m: int, seed: int = 0) -> tuple[np.ndarray, np.ndarray, np.ndarray]:
    """m edges between uniformly random end points of n vertices, as a user's edge list holds them:
    repeats (u-v given again, or as v-u) and self-loops included; with weights 1 .. 100."""
    rng = np.random.default_rng(seed)
    return rng.integers(0, n, m), rng.integers(0, n, m), rng.integers(1, 101, m)


def random_geometric(n: int, degree: float = 10.0, seed: int = 0) -> CSR:
    """n random points in the unit square joined when closer than the radius that gives the
    requested average degree; ids in point order."""
    from scipy.spatial import cKDTree

    points = np.random.default_rng(seed).random((n, 2))
    radius = np.sqrt(degree / (np.pi * n))
    pairs = cKDTree(points).query_pairs(radius, output_type="ndarray")
    return csr_from_edges(n, pairs[:, 0], pairs[:, 1])


def preferential_attachment(n: int, edges_per_vertex: int = 5, seed: int = 0) -> CSR:
    """Each new vertex joins `edges_per_vertex` distinct earlier vertices chosen with probability
    proportional to their degree; ids in arrival order."""
    rng = np.random.default_rng(seed)
    m = edges_per_vertex
    targets = np.empty(2 * m * n, dtype=np.int64)  # every edge end ever made, for degree sampling
    filled = 0
    us, vs = [], []
    for v in range(1, m + 1):
        for u in range(v):
            us.append(u)
            vs.append(v)
            targets[filled : filled + 2] = (u, v)
            filled += 2
    for v in range(m + 1, n):
        chosen: set[int] = set()
        while len(chosen) < m:
            chosen.update(targets[rng.integers(0, filled, size=m - len(chosen))].tolist())
        for u in chosen:
            us.append(u)
            vs.append(v)
            targets[filled : filled + 2] = (u, v)
            filled += 2
    return csr_from_edges(n, us, vs)


def mesh_dual_graph(tets: np.ndarray) -> CSR:
    """The cells of a tetrahedral mesh, adjacent when they share a face: kerfa_tools.dual_graph."""
    import kerfa_tools

    dual = kerfa_tools.dual_graph(tets, 3)
    return dual.n, dual.xadj.astype(np.uint64), dual.adjncy.astype(np.uint64)


def write_grf(path: str, n: int, xadj: np.ndarray, adjncy: np.ndarray, chunk_entries: int = 1 << 22) -> None:
    """Writes the graph as a source graph file (the peer's text format): a version line, the vertex
    and arc counts, the base and flag line ("0 000": ids from 0, no labels, no weights), then one
    line per vertex with its degree and its neighbours. The decimal digits are made by numpy a chunk
    of vertices at a time, so a graph of 10^8 entries is written in seconds and in bounded memory."""
    xadj = np.asarray(xadj, dtype=np.int64)
    part_path = f"{path}.partial"
    with open(part_path, "wb") as out:
        out.write(f"0\n{n} {len(adjncy)}\n0 000\n".encode())
        start = 0
        while start < n:
            stop = int(np.searchsorted(xadj, xadj[start] + chunk_entries, side="right")) - 1
            stop = min(max(stop, start + 1), n)
            out.write(_grf_lines(xadj[start : stop + 1], adjncy))
            start = stop
    os.replace(part_path, path)


def _grf_lines(offsets: np.ndarray, adjncy: np.ndarray) -> bytes:
    """The text lines of the vertices whose CSR offsets are `offsets` (one more than vertices)."""
    rows = len(offsets) - 1
    first, last = int(offsets[0]), int(offsets[-1])
    degree = np.diff(offsets)
    heads = offsets[:-1] - first + np.arange(rows)  # where each line's degree token goes
    tokens = np.empty(rows + last - first, dtype=np.int64)
    is_head = np.zeros(len(tokens), dtype=bool)
    is_head[heads] = True
    tokens[heads] = degree
    tokens[~is_head] = adjncy[first:last]
    digits = np.ones(len(tokens), dtype=np.int64)
    power = 10
    while power <= tokens.max(initial=0):
        digits += tokens >= power
        power *= 10
    ends = np.cumsum(digits + 1)  # one past each token's separator
    text = np.empty(int(ends[-1]), dtype=np.uint8)
    text[ends - 1] = ord(" ")
    text[ends[heads + degree] - 1] = ord("\n")  # after each line's last token
    last_digit = ends - 2
    value = tokens
    for place in range(int(digits.max(initial=1))):
        live = np.flatnonzero(digits > place)
        text[last_digit[live] - place] = ord("0") + value[live] % 10
        value = value // 10
    return text.tobytes()


FAMILIES: dict[str, Callable[[int], CSR]] = {
    "delaunay": lambda size: delaunay(size),
    "grid2d": lambda size: grid2d(int(round(size**0.5))),
    "grid2d-shuffled": lambda size: grid2d(int(round(size**0.5)), seed=1),
    # The same shuffled grid with int32 arrays: the input of the 10^8-entry case.
    "grid2d-shuffled-int32": lambda size: grid2d(int(round(size**0.5)), seed=1, dtype=np.int32),
    "grid3d": lambda size: grid3d(int(round(size ** (1 / 3)))),
    "geometric": lambda size: random_geometric(size),
    "pref-attach": lambda size: preferential_attachment(size),
    # The dual graph of a finite-element mesh: about `size` tetrahedra of a box with a hole.
    "gmsh-box-hole": lambda size: mesh_dual_graph(gmsh_box_with_hole(size)[1]),
}


def gmsh_box_with_hole(cells: int, seed: int = 0) -> tuple[np.ndarray, np.ndarray]:
    """A tetrahedral mesh of the unit box with a cylindrical hole (radius 1/4, along z through the
    middle), by gmsh: `(points, tetrahedra)`, points an (m, 3) float64 array, tetrahedra a (k, 4)
    int64 array of zero-based point rows, with k about `cells` (within a few per cent above 10^4).

    Deterministic: one thread of gmsh's HXT mesher (several threads order their work by timing).
    `seed` goes to gmsh's random numbers (Mesh.RandomSeed); the HXT mesher of gmsh 4.15 gives the
    same mesh for every seed. The mesh size h follows from the tetrahedra a size gives,
    k h^3 = 3.03 + 9 h, fitted to this body's meshes of 4 * 10^3 to 2 * 10^5 tetrahedra.
    """
    import gmsh

    if cells < 1:
        raise ValueError(f"cells = {cells}; a mesh needs 1 tetrahedron or more")
    h = (3.03 / cells) ** (1 / 3)
    for _ in range(20):  # fixed point of h = ((3.03 + 9 h) / cells)^(1/3); contracts fast
        h = ((3.03 + 9 * h) / cells) ** (1 / 3)
    h = min(h, 0.5)
    started = not gmsh.isInitialized()
    if started:
        gmsh.initialize(readConfigFiles=False, interruptible=False)
    try:
        gmsh.option.setNumber("General.Terminal", 0)
        gmsh.option.setNumber("General.NumThreads", 1)
        gmsh.option.setNumber("Mesh.Algorithm3D", 10)
        gmsh.option.setNumber("Mesh.RandomSeed", seed + 1)
        gmsh.option.setNumber("Mesh.MeshSizeMin", h)
        gmsh.option.setNumber("Mesh.MeshSizeMax", h)
        gmsh.model.add("box-with-hole")
        box = gmsh.model.occ.addBox(0, 0, 0, 1, 1, 1)
        hole = gmsh.model.occ.addCylinder(0.5, 0.5, 0, 0, 0, 1, 0.25)
        gmsh.model.occ.cut([(3, box)], [(3, hole)])
        gmsh.model.occ.synchronize()
        gmsh.model.mesh.generate(3)
        tags, coords, _ = gmsh.model.mesh.getNodes()
        _, _, element_nodes = gmsh.model.mesh.getElements(3)
        gmsh.model.remove()
    finally:
        if started:
            gmsh.finalize()
    row = np.zeros(int(tags.max()) + 1, dtype=np.int64)  # gmsh's node tags count from 1, with gaps
    row[tags.astype(np.int64)] = np.arange(len(tags))
    tetrahedra = row[np.concatenate(element_nodes).astype(np.int64)].reshape(-1, 4)
    return np.asarray(coords, dtype=np.float64).reshape(-1, 3), tetrahedra
