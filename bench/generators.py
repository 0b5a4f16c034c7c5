"""Seeded graph generators for the benchmarks, as numpy CSR arrays.

Every generator returns `(n, xadj, adjncy)` with each undirected edge stored at both ends, no
self-loops and no repeated entries, lists sorted by neighbour id. Vertex ids are kept in the order
the construction gives them unless the generator's name says they are shuffled.
"""

import numpy as np


def csr_from_edges(n, u, v):
    """Symmetric CSR arrays from edge endpoint arrays (duplicates and self-loops dropped)."""
    u = np.asarray(u, dtype=np.int64)
    v = np.asarray(v, dtype=np.int64)
    keep = u != v
    u, v = u[keep], v[keep]
    src = np.concatenate([u, v])
    dst = np.concatenate([v, u])
    key = np.unique(src * n + dst)
    src = key // n
    dst = key % n
    counts = np.bincount(src, minlength=n)
    xadj = np.zeros(n + 1, dtype=np.uint64)
    np.cumsum(counts, out=xadj[1:])
    return n, xadj, dst.astype(np.uint64)


def relabel(n, xadj, adjncy, perm):
    """The same graph with vertex u renamed perm[u]."""
    counts = np.diff(xadj.astype(np.int64))
    src = np.repeat(np.arange(n, dtype=np.int64), counts)
    return csr_from_edges(n, perm[src], perm[adjncy.astype(np.int64)])


def shuffled(n, xadj, adjncy, seed):
    perm = np.random.default_rng(seed).permutation(n)
    return relabel(n, xadj, adjncy, perm)


def grid2d(side, seed=None):
    """A side x side 4-neighbour grid, row-major ids, or shuffled ids when `seed` is given."""
    ids = np.arange(side * side).reshape(side, side)
    u = np.concatenate([ids[:, :-1].ravel(), ids[:-1, :].ravel()])
    v = np.concatenate([ids[:, 1:].ravel(), ids[1:, :].ravel()])
    graph = csr_from_edges(side * side, u, v)
    return graph if seed is None else shuffled(*graph, seed)


def grid3d(side):
    """A side^3 6-neighbour grid, row-major ids."""
    ids = np.arange(side**3).reshape(side, side, side)
    u = np.concatenate([ids[:, :, :-1].ravel(), ids[:, :-1, :].ravel(), ids[:-1, :, :].ravel()])
    v = np.concatenate([ids[:, :, 1:].ravel(), ids[:, 1:, :].ravel(), ids[1:, :, :].ravel()])
    return csr_from_edges(side**3, u, v)


def delaunay(n, seed=0):
    """The Delaunay triangulation of n random points in the unit square, ids in point order."""
    from scipy.spatial import Delaunay

    points = np.random.default_rng(seed).random((n, 2))
    simplices = Delaunay(points).simplices.astype(np.int64)
    a, b, c = simplices[:, 0], simplices[:, 1], simplices[:, 2]
    return csr_from_edges(n, np.concatenate([a, b, c]), np.concatenate([b, c, a]))


def random_geometric(n, degree=10.0, seed=0):
    """n random points in the unit square joined when closer than the radius that gives the
    requested average degree; ids in point order."""
    from scipy.spatial import cKDTree

    points = np.random.default_rng(seed).random((n, 2))
    radius = np.sqrt(degree / (np.pi * n))
    pairs = cKDTree(points).query_pairs(radius, output_type="ndarray")
    return csr_from_edges(n, pairs[:, 0], pairs[:, 1])


def preferential_attachment(n, edges_per_vertex=5, seed=0):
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
        chosen = set()
        while len(chosen) < m:
            chosen.update(targets[rng.integers(0, filled, size=m - len(chosen))].tolist())
        for u in chosen:
            us.append(u)
            vs.append(v)
            targets[filled : filled + 2] = (u, v)
            filled += 2
    return csr_from_edges(n, us, vs)


FAMILIES = {
    "delaunay": lambda size: delaunay(size),
    "grid2d-shuffled": lambda size: grid2d(int(round(size**0.5)), seed=1),
    "grid3d": lambda size: grid3d(int(round(size ** (1 / 3)))),
    "geometric": lambda size: random_geometric(size),
    "pref-attach": lambda size: preferential_attachment(size),
}
