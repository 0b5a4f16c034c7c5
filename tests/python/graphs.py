"""Graph factories and hypothesis strategies shared by the Python tests.

Graphs are tuples `(n, xadj, adjncy, adjwgt, vwgt)` of an int and four lists; an empty weight
list means "no weights". `module_graph(graph)` builds the same graph as a `kerfa.Graph`.
"""

import random

from hypothesis import strategies as st

INT64_MIN = -(1 << 63)
INT64_MAX = (1 << 63) - 1


def module_graph(graph):
    """The tuple as a `kerfa.Graph`: an empty weight list is passed as None (absent weights)."""
    import kerfa

    n, xadj, adjncy, adjwgt, vwgt = graph
    return kerfa.Graph(n, xadj, adjncy, adjwgt or None, vwgt or None)


def from_lists(lists, weights=None, vwgt=None):
    """A graph from per-vertex neighbour lists (and matching per-vertex weight lists)."""
    xadj = [0]
    adjncy = []
    adjwgt = []
    for u, neighbours in enumerate(lists):
        adjncy.extend(neighbours)
        if weights is not None:
            adjwgt.extend(weights[u])
        xadj.append(len(adjncy))
    return (len(lists), xadj, adjncy, adjwgt, list(vwgt or []))


def from_edges(n, edges, weights=None, vwgt=None, symmetric=True):
    """A graph from undirected edges, each stored at both ends (or only at its first end)."""
    lists = [[] for _ in range(n)]
    wlists = [[] for _ in range(n)]
    for i, (u, v) in enumerate(edges):
        w = 1 if weights is None else weights[i]
        lists[u].append(v)
        wlists[u].append(w)
        if symmetric and u != v:
            lists[v].append(u)
            wlists[v].append(w)
    return from_lists(lists, wlists if weights is not None else None, vwgt)


def path(n, weights=None, vwgt=None):
    return from_edges(n, [(i, i + 1) for i in range(n - 1)], weights, vwgt)


def star(leaves):
    return from_edges(leaves + 1, [(0, i) for i in range(1, leaves + 1)])


def star_with_chords(rng, leaves, chords):
    """Edges of a star centred on 0 with `leaves` leaves, plus `chords` leaf-to-leaf edges drawn from
    `rng` (those that came out as self-loops dropped)."""
    n = leaves + 1
    edges = [(0, i) for i in range(1, n)]
    edges += [(rng.randrange(1, n), rng.randrange(1, n)) for _ in range(chords)]
    return [(u, v) for u, v in edges if u != v]


def edgeless(n):
    return from_lists([[] for _ in range(n)])


def triangle(weights=None):
    return from_edges(3, [(0, 1), (0, 2), (1, 2)], weights)


def grid(rows, cols, vwgt=None):
    edges = []
    for r in range(rows):
        for c in range(cols):
            u = r * cols + c
            if c + 1 < cols:
                edges.append((u, u + 1))
            if r + 1 < rows:
                edges.append((u, u + cols))
    return from_edges(rows * cols, edges, vwgt=vwgt)


def sorted_lists(graph):
    """The same graph with every adjacency list sorted by neighbour id (weights follow)."""
    n, xadj, adjncy, adjwgt, vwgt = graph
    lists, wlists = [], []
    for u in range(n):
        span = range(xadj[u], xadj[u + 1])
        order = sorted(span, key=lambda j: adjncy[j])
        lists.append([adjncy[j] for j in order])
        wlists.append([adjwgt[j] for j in order] if adjwgt else [])
    return from_lists(lists, wlists if adjwgt else None, vwgt)


def relabel(graph, perm):
    """The graph with vertex u renamed perm[u]; lists keep their order."""
    n, xadj, adjncy, adjwgt, vwgt = graph
    inverse = [0] * n
    for u, p in enumerate(perm):
        inverse[p] = u
    lists, wlists = [], []
    for new in range(n):
        old = inverse[new]
        span = range(xadj[old], xadj[old + 1])
        lists.append([perm[adjncy[j]] for j in span])
        wlists.append([adjwgt[j] for j in span] if adjwgt else [])
    new_vwgt = [vwgt[inverse[i]] for i in range(n)] if vwgt else None
    return from_lists(lists, wlists if adjwgt else None, new_vwgt)


def shuffled_grid(rows, cols, seed):
    perm = list(range(rows * cols))
    random.Random(seed).shuffle(perm)
    return relabel(grid(rows, cols), perm)


# ---------------------------------------------------------------- outcomes of calls


def internal_error_class():
    """kerfa's internal-error class, found by provoking it (it is not a module attribute)."""
    import kerfa

    try:
        kerfa.Graph(2, [0, 1, 2], [1, 0]).edge_cut([0])
    except BaseException as error:  # noqa: B036 - the class is what is being looked for
        return type(error)
    raise AssertionError("edge_cut with a short part did not fail")


def failure(call):
    """The type, text and notes of what `call` raised, or None when it returned."""
    try:
        call()
    except BaseException as error:  # noqa: B036
        return type(error), str(error), getattr(error, "__notes__", None)
    return None


def outcome(call, args, error):
    """(True, result) of `call(*args)`, or (False, None) when it raised `error`."""
    try:
        return True, call(*args)
    except error:
        return False, None


def same_nested(a, b):
    """Tuples and lists of the two sides compare alike."""
    if isinstance(a, (list, tuple)) and isinstance(b, (list, tuple)):
        return len(a) == len(b) and all(same_nested(x, y) for x, y in zip(a, b))
    return a == b


def outcome_difference(ours, theirs, args):
    """`ours` and `theirs` are (call, error) pairs. Both must end in their error, or both return the
    same result, as the differential fuzz target compares them: an error raised where the plain
    loops return (or the reverse) is a fault like a wrong result. None when they agree, else what
    differed."""
    ours_ok, ours_result = outcome(ours[0], args, ours[1])
    theirs_ok, theirs_result = outcome(theirs[0], args, theirs[1])
    if ours_ok != theirs_ok:
        return f"the library {'returned' if ours_ok else 'failed'}, the reference {'returned' if theirs_ok else 'failed'}"
    if ours_ok and not same_nested(ours_result, theirs_result):
        return f"results differ: {ours_result!r} against {theirs_result!r}"
    return None


# ---------------------------------------------------------------- hypothesis strategies

EDGE_WEIGHTS = {
    "unit": None,
    "small": st.integers(1, 9),
    "signed": st.integers(-3, 4),
    "huge": st.one_of(
        st.sampled_from([INT64_MAX, INT64_MIN, INT64_MAX - 1, 1 << 62, -(1 << 62), 0, -1, 1]),
        st.integers(INT64_MIN, INT64_MAX),
    ),
}
VERTEX_WEIGHTS = {
    "unit": None,
    "small": st.integers(1, 6),
    "signed": st.integers(-2, 5),
    "heavy": st.one_of(st.integers(1, 3), st.integers(50, 1000)),
    "huge": st.one_of(st.sampled_from([INT64_MAX, INT64_MIN, 1 << 62, 0, 1]), st.integers(INT64_MIN, INT64_MAX)),
}


@st.composite
def graphs(draw, max_n=40, max_degree=4, edge_kinds=tuple(EDGE_WEIGHTS), vertex_kinds=tuple(VERTEX_WEIGHTS)):
    """Well-formed graphs: offsets from 0, non-decreasing, ending at len(adjncy); ids below n.

    Mixes symmetric and one-sided storage, self-loops, parallel entries, isolated vertices,
    several components, permuted ids and shuffled adjacency order.
    """
    n = draw(st.integers(0, max_n))
    edge_kind = draw(st.sampled_from(edge_kinds))
    vertex_kind = draw(st.sampled_from(vertex_kinds))
    symmetric = draw(st.booleans()) or draw(st.booleans())
    rng = draw(st.randoms(use_true_random=False))
    edges = []
    if n:
        shape = draw(st.sampled_from(["random", "path", "clusters", "star"]))
        count = draw(st.integers(0, max_degree * n // 2 + 1))
        if shape == "path":
            edges = [(i, i + 1) for i in range(n - 1)]
        elif shape == "star":
            edges = [(0, i) for i in range(1, n)]
        elif shape == "clusters":
            size = max(1, draw(st.integers(1, 8)))
            edges = [(rng.randrange(n), rng.randrange(n)) for _ in range(count)]
            edges = [(u, (u // size) * size + v % size) for u, v in edges if (u // size) * size + v % size < n]
        else:
            edges = [(rng.randrange(n), rng.randrange(n)) for _ in range(count)]
        if draw(st.booleans()):  # parallel entries and self-loops
            extra = draw(st.integers(0, 3))
            edges += rng.sample(edges, min(extra, len(edges)))
            edges += [(u, u) for u in rng.sample(range(n), min(extra, n))]
    strategy = EDGE_WEIGHTS[edge_kind]
    weights = None if strategy is None else draw(st.lists(strategy, min_size=len(edges), max_size=len(edges)))
    strategy = VERTEX_WEIGHTS[vertex_kind]
    vwgt = None if strategy is None else draw(st.lists(strategy, min_size=n, max_size=n))
    graph = from_edges(n, edges, weights, vwgt, symmetric=symmetric)
    if draw(st.booleans()):
        perm = list(range(n))
        rng.shuffle(perm)
        graph = relabel(graph, perm)
    if draw(st.booleans()):
        graph = shuffle_lists(graph, rng)
    return graph


def shuffle_lists(graph, rng):
    n, xadj, adjncy, adjwgt, vwgt = graph
    lists, wlists = [], []
    for u in range(n):
        span = list(range(xadj[u], xadj[u + 1]))
        rng.shuffle(span)
        lists.append([adjncy[j] for j in span])
        wlists.append([adjwgt[j] for j in span] if adjwgt else [])
    return from_lists(lists, wlists if adjwgt else None, vwgt)


@st.composite
def meshes(draw, max_side=14):
    """Grids, row-major or with shuffled ids: the shapes that make deep hierarchies."""
    rows = draw(st.integers(1, max_side))
    cols = draw(st.integers(1, max_side))
    seed = draw(st.integers(0, 2**32 - 1))
    return shuffled_grid(rows, cols, seed) if draw(st.booleans()) else grid(rows, cols)


@st.composite
def malformed_graphs(draw, max_n=12):
    """Graphs that pass the constructor's length checks but nothing else: offsets in any order
    and past the end, neighbour ids at and past n, weights anywhere in the 64-bit range."""
    n = draw(st.integers(0, max_n))
    m = draw(st.integers(0, 3 * max_n))
    big = st.integers(0, 2**64 - 1)
    small = st.integers(0, m + 2)
    xadj = draw(st.lists(st.one_of(small, big), min_size=n + 1, max_size=n + 1))
    adjncy = draw(st.lists(st.one_of(st.integers(0, n + 2), big), min_size=m, max_size=m))
    weight = st.integers(INT64_MIN, INT64_MAX)
    adjwgt = draw(st.one_of(st.just([]), st.lists(weight, min_size=m, max_size=m)))
    vwgt = draw(st.one_of(st.just([]), st.lists(weight, min_size=n, max_size=n)))
    return (n, xadj, adjncy, adjwgt, vwgt)


@st.composite
def symmetric_graphs(draw, max_n=40, max_degree=4):
    """Graphs that kerfa_tools.check accepts, with the undirected edge list they were stored from:
    `(graph, edges)`, edges a list of (u, v, w) with u != v (w 1 without edge weights).

    Each edge is stored at both ends with one weight; repeated edges (parallel entries), isolated
    vertices, several components, permuted ids and shuffled lists included. Weights run up to the
    largest that keeps the absolute sums within 2^63 - 1 (every edge counted at both ends), with
    zero and negative ones."""
    n = draw(st.integers(0, max_n))
    rng = draw(st.randoms(use_true_random=False))
    count = draw(st.integers(0, max_degree * n // 2 + 1)) if n >= 2 else 0
    pairs = [(rng.randrange(n), rng.randrange(n)) for _ in range(count)]
    pairs = [(u, v) for u, v in pairs if u != v]
    pairs += rng.sample(pairs, min(len(pairs), draw(st.integers(0, 3))))  # repeated edges
    kind = draw(st.sampled_from(["unit", "small", "signed", "largest"]))
    if kind == "unit":
        weights = None
    else:
        bound = {"small": 9, "signed": 4, "largest": INT64_MAX // (2 * max(len(pairs), 1))}[kind]
        low = 1 if kind == "small" else -bound
        weight = st.one_of(st.sampled_from([bound, low, 0]), st.integers(low, bound))
        weights = draw(st.lists(weight, min_size=len(pairs), max_size=len(pairs)))
    vertex_bound = draw(st.sampled_from([None, 5, INT64_MAX // max(n, 1)]))
    vwgt = None
    if vertex_bound is not None:
        vertex_weight = st.one_of(st.sampled_from([vertex_bound, -vertex_bound, 0]),
                                  st.integers(-vertex_bound, vertex_bound))
        vwgt = draw(st.lists(vertex_weight, min_size=n, max_size=n))
    graph = shuffle_lists(from_edges(n, pairs, weights, vwgt), rng)
    edges = [(u, v, 1 if weights is None else weights[i]) for i, (u, v) in enumerate(pairs)]
    if draw(st.booleans()):
        perm = list(range(n))
        rng.shuffle(perm)
        graph = shuffle_lists(relabel(graph, perm), rng)
        edges = [(perm[u], perm[v], w) for u, v, w in edges]
    return graph, edges
