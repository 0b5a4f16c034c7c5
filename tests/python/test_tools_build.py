"""The builders of kerfa_tools against hand-made CSR arrays and a literal merge of edge lists; their
refusals; and part_weights and imbalance against plain sums."""

import copy
import math
from unittest import mock

import numpy as np
import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

import kerfa
import kerfa_tools
from kerfa_tools import _build

SETTINGS = dict(deadline=None, suppress_health_check=[HealthCheck.too_slow])
INT64_MAX = 2**63 - 1


def arrays(csr):
    """The record's arrays as lists (None stays None)."""
    return tuple(None if a is None else np.asarray(a).tolist() for a in (csr.xadj, csr.adjncy, csr.adjwgt, csr.vwgt))


def assert_checked(csr):
    kerfa_tools.check(csr.n, csr.xadj, csr.adjncy, csr.adjwgt, csr.vwgt, negative_weights=True)
    for a in (csr.xadj, csr.adjncy, csr.adjwgt, csr.vwgt):
        assert a is None or (isinstance(a, np.ndarray) and a.dtype == np.int64)


# ---------------------------------------------------------------- from_edges


@pytest.mark.parametrize("args, expected", [
    pytest.param((4, [0, 1, 2, 3], [1, 2, 3, 0]), ([0, 2, 4, 6, 8], [1, 3, 0, 2, 1, 3, 0, 2], None, None), id="cycle"),
    pytest.param((3, [2, 0, 1, 1], [0, 1, 0, 1]), ([0, 2, 3, 4], [1, 2, 0, 0], None, None),
                 id="repeats in both directions merge to weight 1, self-loop dropped"),
    pytest.param((3, [0, 1, 0, 2], [1, 0, 2, 2], [2, 3, -4, 9]), ([0, 2, 3, 4], [1, 2, 0, 0], [5, -4, 5, -4], None),
                 id="weights of repeats summed, self-loop's weight dropped"),
    pytest.param((3, np.array([0.0, 1.0]), [1, 2], np.array([1.0, 0.0]), [7, 0, -1]),
                 ([0, 1, 3, 4], [1, 0, 2, 1], [1, 1, 0, 0], [7, 0, -1]), id="whole floats, zero weight, vertex weights"),
    pytest.param((3, [], []), ([0, 0, 0, 0], [], None, None), id="no edges"),
    pytest.param((0, [], [], []), ([0], [], [], None), id="no vertices"),
    pytest.param((2, [0, 0], [1, 1], [2**62, -(2**62)]), ([0, 1, 2], [1, 0], [0, 0], None),
                 id="repeats that cancel keep an edge of weight 0"),
])
def test_from_edges_against_hand_made_csr(args, expected):
    before = copy.deepcopy(args)
    csr = kerfa_tools.from_edges(*args, negative_weights=True)
    assert csr.n == args[0] and arrays(csr) == expected
    assert_checked(csr)
    for value, old in zip(args, before):
        assert np.array_equal(np.asarray(value), np.asarray(old))


def literal_from_edges(n, edges, weights):
    """The merge by plain loops: {(u, v): weight} for both directions of every edge."""
    merged = {}
    for i, (u, v) in enumerate(edges):
        if u != v:
            w = 1 if weights is None else weights[i]
            for key in ((u, v), (v, u)):
                merged[key] = w + merged.get(key, 0) if weights is not None else 1
    return merged


@settings(max_examples=200, **SETTINGS)
@given(data=st.data(), n=st.integers(1, 30), weighted=st.booleans())
def test_from_edges_equals_a_literal_merge(data, n, weighted):
    edges = data.draw(st.lists(st.tuples(st.integers(0, n - 1), st.integers(0, n - 1)), max_size=4 * n))
    weights = data.draw(st.lists(st.integers(-5, 5), min_size=len(edges), max_size=len(edges))) if weighted else None
    csr = kerfa_tools.from_edges(n, [u for u, _ in edges], [v for _, v in edges], weights, negative_weights=True)
    merged = literal_from_edges(n, edges, weights)
    xadj, adjncy, adjwgt, _ = arrays(csr)
    got = {(u, adjncy[e]): (adjwgt[e] if weighted else 1) for u in range(n) for e in range(xadj[u], xadj[u + 1])}
    assert got == merged and len(adjncy) == len(merged)
    assert all(adjncy[e] < adjncy[e + 1] for u in range(n) for e in range(xadj[u], xadj[u + 1] - 1))
    assert_checked(csr)


@pytest.mark.parametrize("args, rule, entry, words", [
    pytest.param((3, [0, 1], [1, 3]), "ids", 1, "v[1] = 3 (edge 1, 1-3) is no vertex", id="id n"),
    pytest.param((3, [0, -1], [1, 2]), "ids", 1, "u[1] = -1", id="negative id"),
    pytest.param((3, [0, 1.5], [1, 2]), "ids", 1, "u[1] = 1.5 (edge 1) is not an integer", id="fraction id"),
    pytest.param((3, [0, 1], [1]), "lengths", None, "u has 2 ids and v has 1", id="u longer than v"),
    pytest.param((3, [0, 1], [1, 2], [1, 2.5]), "integers", 1, "w[1] = 2.5 (edge 1, 1-2)", id="fraction weight"),
    pytest.param((3, [0, 1], [1, 2], [1, float("nan")]), "integers", 1, "w[1] = nan", id="nan weight"),
    pytest.param((3, [0, 1], [1, 2], [1]), "lengths", None, "w has 1 weights for 2 edges", id="w short"),
    pytest.param((3, [0, 1], [1, 2], None, [1, 2]), "lengths", None, "vwgt has 2 weights for n = 3", id="vwgt short"),
    pytest.param((2, [0, 1], [1, 0], [INT64_MAX, 1]), "weight sum", 0,
                 "edge 0, 0-1, is given more than once (u-v and v-u alike)", id="repeats beyond the range"),
    pytest.param((3, [0, 1], [1, 2], [2**61, 2**61]), "weight sum", 1, "passes it at edge 1, 1-2", id="sum too large"),
    pytest.param((3, [1, 2], [2, 3]), "ids", 1, "look like one-based ids: subtract 1 from u and v", id="one-based"),
    pytest.param((3, [0, 1], [1, 2], [3, -1]), "negative", 1, "w[1] = -1 (edge 1, 1-2) is negative", id="negative w"),
    pytest.param((3, [0, 1], [1, 2], None, [1, -2, 0]), "negative", None, "vwgt[1] = -2 (vertex 1)",
                 id="negative vwgt"),
])
def test_from_edges_refuses(args, rule, entry, words):
    with pytest.raises(kerfa_tools.GraphError) as refused:
        kerfa_tools.from_edges(*args)
    assert (refused.value.rule, refused.value.entry) == (rule, entry), str(refused.value)
    assert words in str(refused.value), str(refused.value)


def literal_edge_merge(n, u, v, w, vwgt):
    """from_edges of valid ids by plain loops: the arrays, or the rule and the edge of its refusal.

    Entry s -> t of each edge kept (no self-loop) comes in the doubled list at position k (the k-th
    edge kept, s < t) or at K + k (s > t); a merged entry names the edge of its earliest position,
    and the first merged entry in (s, t) order whose exact sum leaves the 64-bit range refuses."""
    kept = [i for i in range(len(u)) if u[i] != v[i]]
    merged = {}  # (s, t) -> [exact sum, input edge of the earliest position]
    for low_first in (True, False):
        for i in kept:
            s, t = (min(u[i], v[i]), max(u[i], v[i])) if low_first else (max(u[i], v[i]), min(u[i], v[i]))
            entry = merged.setdefault((s, t), [0, i])
            entry[0] += 1 if w is None else w[i]
    keys = sorted(merged)
    if w is not None:
        for key in keys:
            if not -(2**63) <= merged[key][0] <= INT64_MAX:
                return "weight sum", merged[key][1]
        total = 0
        for key in keys:
            total += abs(merged[key][0])
            if total > INT64_MAX:
                return "weight sum", merged[key][1]
    if vwgt is not None and sum(abs(x) for x in vwgt) > INT64_MAX:
        return "weight sum", None
    xadj = [0] * (n + 1)
    for s, _ in keys:
        xadj[s + 1] += 1
    for s in range(n):
        xadj[s + 1] += xadj[s]
    return xadj, [t for _, t in keys], None if w is None else [merged[key][0] for key in keys], vwgt


EXTREMES = st.sampled_from([-(2**63), -(2**62), -1, 0, 1, 2**62, INT64_MAX])

# The ways _merged_csr orders the entries: ids and weight, or ids and edge index, in bit fields of
# one key (every graph a test can hold; "weights" where the weights' spread fits, as chosen), and for
# larger ones a stable argsort of the pair keys or a lexsort of the pairs.
SORTS = ["as chosen", "shifts", "argsort", "lexsort"]


@pytest.mark.parametrize("sort", SORTS)
@settings(max_examples=300, **SETTINGS)
@given(data=st.data(), n=st.integers(0, 12), weighted=st.booleans(), vertex_weighted=st.booleans())
def test_from_edges_equals_the_literal_merge_errors_included(sort, data, n, weighted, vertex_weighted):
    """Repeats both ways, self-loops, isolated vertices, empty graphs, weights at the int64 limits."""
    count = data.draw(st.integers(0, 3 * n if n else 0))
    ids = st.lists(st.integers(0, n - 1), min_size=count, max_size=count) if n else st.just([])
    u, v = data.draw(ids), data.draw(ids)
    weights = st.one_of(st.integers(-3, 3), EXTREMES)
    w = data.draw(st.lists(weights, min_size=count, max_size=count)) if weighted else None
    vwgt = data.draw(st.lists(weights, min_size=n, max_size=n)) if vertex_weighted else None
    expected = literal_edge_merge(n, u, v, w, vwgt)
    chosen = _build.packing
    forced = (lambda n, edges, weight: chosen(n, edges, weight) if sort == "as chosen" else sort)
    with mock.patch.object(_build, "packing", side_effect=forced):
        try:
            got = arrays(kerfa_tools.from_edges(n, np.array(u, dtype=np.int64), v, w, vwgt, negative_weights=True))
        except kerfa_tools.GraphError as error:
            got = error.rule, error.entry
    assert got == expected


# ---------------------------------------------------------------- from_scipy

sp = pytest.importorskip("scipy.sparse", reason="scipy is part of the toolchain")


def one_way_grid(side):
    """The edges of a side x side grid, each once (u < v), as (u, v)."""
    ids = np.arange(side * side).reshape(side, side)
    return (np.concatenate([ids[:, :-1].ravel(), ids[:-1, :].ravel()]),
            np.concatenate([ids[:, 1:].ravel(), ids[1:, :].ravel()]))


@pytest.mark.parametrize("form", ["csr", "csc", "coo", "lil", "dok", "dia", "bsr", "csr_matrix"])
def test_from_scipy_takes_every_format_alike(form):
    u, v = one_way_grid(4)
    one_way = sp.coo_array((np.arange(1, len(u) + 1), (u, v)), shape=(16, 16))
    matrix = one_way + one_way.T + 5 * sp.eye_array(16, dtype=np.int64)  # a diagonal to drop
    converted = sp.csr_matrix(matrix) if form == "csr_matrix" else getattr(matrix, f"to{form}")()
    csr = kerfa_tools.from_scipy(converted)
    expected = kerfa_tools.from_edges(16, u, v, np.arange(1, len(u) + 1))
    assert arrays(csr) == arrays(expected)
    assert_checked(csr)


def test_from_scipy_sums_repeats_drops_zeros_and_changes_nothing():
    rows, cols = np.array([1, 0, 0, 1, 2, 2, 1]), np.array([0, 1, 1, 1, 0, 2, 2])
    data = np.array([3.0, 1.0, 2.0, 7.0, 0.0, 4.0, 0.0])  # (0, 1) twice, explicit zeros, a diagonal
    matrix = sp.coo_array((data, (rows, cols)), shape=(3, 3))
    before = (matrix.row.copy(), matrix.col.copy(), matrix.data.copy())
    csr = kerfa_tools.from_scipy(matrix, vwgt=[1, 2, 3])
    assert arrays(csr) == ([0, 1, 2, 2], [1, 0], [3, 3], [1, 2, 3])
    assert all(np.array_equal(a, b) for a, b in zip((matrix.row, matrix.col, matrix.data), before))
    assert arrays(kerfa_tools.from_scipy(sp.csr_array(np.array([[0, 1], [1, 0]], dtype=bool)))) == (
        [0, 1, 2], [1, 0], [1, 1], None)


@pytest.mark.parametrize("matrix, rule, entry, words", [
    pytest.param(sp.csr_array((2, 3)), "square", None, "the matrix is 2 x 3", id="not square"),
    pytest.param(sp.diags_array([-1, 2, -1], offsets=[-1, 0, 1], shape=(3, 3), dtype=np.int64), "negative", (0, 1), "pass abs(A)",
                 id="a Laplacian"),
    pytest.param(sp.csr_array((np.ones(2), ([0, 1], [1, 2])), shape=(3, 3)), "symmetry", (0, 1),
                 "one triangle only: A + A.T", id="one triangle"),
    pytest.param(sp.csr_array(np.array([[0, 2, 0], [2, 0, 3], [0, 1, 0]])), "symmetry", (1, 2),
                 "entry (1, 2) = 3, but entry (2, 1) = 1", id="two values"),
    pytest.param(sp.csr_array(np.array([[0, 0, 1], [1, 0, 0], [1, 0, 0]])), "symmetry", (1, 0),
                 "A.maximum(A.T)", id="one entry without mirror"),
    pytest.param(sp.csr_array(np.array([[0, 0.5], [0.5, 0]])), "integers", (0, 1), "np.rint(1000 * B.data)",
                 id="fractions"),
])
def test_from_scipy_refuses_with_the_entry_and_the_fix(matrix, rule, entry, words):
    if rule == "negative":  # taken when asked for
        assert kerfa_tools.from_scipy(matrix, negative_weights=True).adjwgt.min() < 0
    with pytest.raises(kerfa_tools.GraphError) as refused:
        kerfa_tools.from_scipy(matrix)
    assert (refused.value.rule, refused.value.entry) == (rule, entry), str(refused.value)
    assert words in str(refused.value), str(refused.value)


def test_a_one_way_matrix_is_refused_and_its_fix_gives_the_real_cut():
    u, v = one_way_grid(10)
    one_way = sp.csr_array((np.ones(len(u), dtype=np.int64), (u, v)), shape=(100, 100))
    with pytest.raises(kerfa_tools.GraphError, match="A \\+ A.T"):
        kerfa_tools.from_scipy(one_way)
    cut, part = kerfa.partition(kerfa_tools.from_scipy(one_way + one_way.T).graph(), 4)
    assert cut == sum(1 for a, b in zip(u, v) if part[a] != part[b])


def literal_matrix_graph(n, entries):
    """from_scipy by plain loops: the entries (i, j, value) summed per (i, j), the diagonal and the
    zeros dropped, rows in order; the arrays, or the rule and the entry of the first refusal."""
    summed = {}
    for i, j, value in entries:
        summed[i, j] = summed.get((i, j), 0) + value
    kept = {key: value for key, value in sorted(summed.items()) if key[0] != key[1] and value != 0}
    for key, value in kept.items():
        if value < 0:
            return "negative", key
    for (i, j), value in kept.items():
        if kept.get((j, i)) != value:
            return "symmetry", (i, j)
    xadj = [0] * (n + 1)
    for i, _ in kept:
        xadj[i + 1] += 1
    for i in range(n):
        xadj[i + 1] += xadj[i]
    return xadj, [j for _, j in kept], list(kept.values()), None


@settings(max_examples=300, **SETTINGS)
@given(data=st.data(), n=st.integers(1, 10), mirrored=st.booleans())
def test_from_scipy_equals_a_literal_sum_of_the_entries(data, n, mirrored):
    """Repeated entries, explicit zeros, a diagonal, negative entries, and (unless mirrored) entries
    without their mirror, in COO form."""
    ids = st.integers(0, n - 1)
    entries = data.draw(st.lists(st.tuples(ids, ids, st.integers(-2, 3)), max_size=4 * n))
    if mirrored:
        entries += [(j, i, value) for i, j, value in entries]
    rows, cols, values = ([e[k] for e in entries] for k in range(3))
    matrix = sp.coo_array((np.array(values, dtype=np.int64), (rows, cols)), shape=(n, n))
    try:
        got = arrays(kerfa_tools.from_scipy(matrix))
    except kerfa_tools.GraphError as error:
        got = error.rule, error.entry
    assert got == literal_matrix_graph(n, entries)


def test_from_scipy_refuses_what_is_no_sparse_matrix():
    with pytest.raises(TypeError, match="csr_array"):
        kerfa_tools.from_scipy(np.eye(3))


# ---------------------------------------------------------------- from_networkx

nx = pytest.importorskip("networkx", reason="networkx is part of the toolchain")


def test_from_networkx_with_names_self_loops_and_missing_weights():
    G = nx.Graph()
    G.add_node("isolated", size=4)
    G.add_edge("b", "a", weight=3.0)
    G.add_edge("a", "a", weight=100)  # a self-loop: dropped
    G.add_edge("c", "b")  # no weight: 1
    csr, nodes = kerfa_tools.from_networkx(G, node_weight="size")
    assert nodes == ["isolated", "b", "a", "c"]
    assert arrays(csr) == ([0, 0, 2, 3, 4], [2, 3, 1, 1], [3, 1, 3, 1], [4, 1, 1, 1])
    assert_checked(csr)
    cut, part = kerfa.partition(csr.graph(), 2)
    side = {node: part[i] for i, node in enumerate(nodes)}
    assert cut == nx.cut_size(G, [n for n in nodes if side[n] == 0], weight="weight")
    unweighted, _ = kerfa_tools.from_networkx(G, weight=None)
    assert unweighted.adjwgt is None and unweighted.vwgt is None


def test_from_networkx_merges_parallel_edges_and_leaves_an_unweighted_graph_unweighted(tmp_path):
    M = nx.MultiGraph([(0, 1, {"weight": 2}), (1, 0, {"weight": 5}), (1, 2, {})])
    csr, _ = kerfa_tools.from_networkx(M)
    assert arrays(csr) == ([0, 1, 3, 4], [1, 0, 2, 1], [7, 7, 1, 1], None)
    # No edge carries "weight" and none was asked for: no edge weights, and the file says so.
    for graph in (nx.path_graph(3), nx.Graph([(0, 1, {"colour": "red"}), (1, 2, {})]), nx.empty_graph(2)):
        csr, _ = kerfa_tools.from_networkx(graph)
        assert csr.adjwgt is None, graph
    kerfa_tools.write_graph(tmp_path / "path.graph", kerfa_tools.from_networkx(nx.path_graph(3))[0])
    assert (tmp_path / "path.graph").read_text().splitlines()[0] == "3 2"


WEIGHTED = nx.Graph([("x", "y", {"weight": 2}), ("y", "z", {"weight": -2})])
WEIGHTED.add_nodes_from([("x", {"weight": 1}), ("y", {"weight": -3})])


@pytest.mark.parametrize("graph, keywords, rule, vertex, words", [
    pytest.param(nx.DiGraph([(0, 1)]), {}, "directed", None, "^directed: .*G.to_undirected", id="directed"),
    pytest.param(nx.Graph([("x", "y", {"weight": 0.5})]), {}, "integers", 0, "edge 'x'-'y' has 'weight' = 0.5",
                 id="fraction"),
    # Negative weights name the nodes by their labels, not by internal indices.
    pytest.param(WEIGHTED, {}, "negative", 1, r"^negative: edge 'y'-'z' has 'weight' = -2, .*negative_weights=True",
                 id="negative edge weight"),
    pytest.param(WEIGHTED, {"weight": None, "node_weight": "weight"}, "negative", 1,
                 r"^negative: node 'y' has 'weight' = -3, ", id="negative node weight"),
    # A name that no edge or node carries is a mistake, most often a misspelling.
    pytest.param(WEIGHTED, {"weight": "wieght"}, "attribute", None,
                 r"^attribute: no edge of the graph carries the attribute 'wieght' \(the edges carry 'weight'\): "
                 r"pass weight='weight', or weight=None for unit weights", id="misspelt edge attribute"),
    pytest.param(WEIGHTED, {"weight": None, "node_weight": "weigth"}, "attribute", None,
                 r"^attribute: no node of the graph carries the attribute 'weigth' \(the nodes carry 'weight'\): "
                 r"pass node_weight='weight', or node_weight=None", id="misspelt node attribute"),
    pytest.param(nx.Graph([(0, 1, {"capacity": 2, "length": 3})]), {"weight": "cost"}, "attribute", None,
                 r"\(the edges carry 'capacity', 'length'\): pass weight= one of those names", id="other attributes"),
    pytest.param(nx.path_graph(3), {"weight": "weight"}, "attribute", None,
                 r"\(the edges carry no attributes\): pass weight=None for unit weights", id="asked for on purpose"),
])
def test_from_networkx_refuses_what_it_cannot_take(graph, keywords, rule, vertex, words):
    with pytest.raises(kerfa_tools.GraphError, match=words) as refused:
        kerfa_tools.from_networkx(graph, **keywords)
    assert (refused.value.rule, refused.value.vertex) == (rule, vertex)


def test_from_networkx_takes_only_a_networkx_graph():
    with pytest.raises(TypeError, match=r"takes a networkx graph .*, not list; for a list of edges, pass "
                                        r"networkx.Graph\(edges\), or call kerfa_tools.from_edges"):
        kerfa_tools.from_networkx([(0, 1)])


# ---------------------------------------------------------------- part_weights and imbalance


@pytest.mark.parametrize("part, nparts, vwgt, weights, ratio", [
    pytest.param([0, 1, 1, 0], 2, None, [2, 2], 1.0, id="counts"),
    pytest.param([0, 2, 2], 4, None, [1, 0, 2, 0], 2 * 4 / 3, id="empty parts"),
    pytest.param([1, 1, 0], 2, [INT64_MAX - 5, 3, 2], [2, INT64_MAX - 2], (INT64_MAX - 2) * 2 / INT64_MAX,
                 id="exact at 2^63"),
    pytest.param(np.array([0, 1, 0]), 2, [-(2**61), 2**61 - 1, 2**61], [0, 2**61 - 1], 2.0, id="signs"),
    pytest.param([0, 1], 2, [1, -1], [1, -1], math.nan, id="no positive total"),
    pytest.param([], 3, None, [0, 0, 0], math.nan, id="no vertices"),
])
def test_part_weights_and_imbalance(part, nparts, vwgt, weights, ratio):
    got = kerfa_tools.part_weights(part, nparts, vwgt)
    assert got.dtype == np.int64 and got.tolist() == weights
    balance = kerfa_tools.imbalance(part, nparts, vwgt)
    assert balance == ratio or (math.isnan(ratio) and math.isnan(balance))


@pytest.mark.parametrize("part, nparts, vwgt, rule", [
    ([0, 2], 2, None, "parts"), ([0, -1], 2, None, "parts"), ([0, 1], 0, None, "nparts"),
    ([0, 1], 2, [1], "lengths"), ([0, 1], 2, [2**62, 2**62], "weight sum"), ([0, 0.5], 2, None, "integers"),
])
def test_part_weights_refuses(part, nparts, vwgt, rule):
    with pytest.raises(kerfa_tools.GraphError) as refused:
        kerfa_tools.part_weights(part, nparts, vwgt)
    assert refused.value.rule == rule


@settings(max_examples=100, **SETTINGS)
@given(data=st.data(), nparts=st.integers(1, 6))
def test_part_weights_equal_plain_sums(data, nparts):
    n = data.draw(st.integers(0, 40))
    part = data.draw(st.lists(st.integers(0, nparts - 1), min_size=n, max_size=n))
    bound = INT64_MAX // max(n, 1)
    vwgt = data.draw(st.lists(st.integers(-bound, bound), min_size=n, max_size=n))
    assert kerfa_tools.part_weights(part, nparts, vwgt).tolist() == [
        sum(w for p, w in zip(part, vwgt) if p == k) for k in range(nparts)]
