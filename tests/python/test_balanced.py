"""kerfa_tools.partition_balanced: the promised bound on generated graphs, the edge cut, equal
answers for equal inputs, the refusals, and the trivial part counts."""

import math

import numpy as np
import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

import graphs
import kerfa
import kerfa_tools

SETTINGS = {"deadline": None, "suppress_health_check": [HealthCheck.too_slow]}


def promised_bound(vwgt, n, nparts, imbalance):
    """The doc string's bound: ceil((1 + imbalance) n / nparts) vertices with unit weights,
    (1 + imbalance) x the average plus the heaviest vertex with weights."""
    if vwgt is None:
        return math.ceil((1 + imbalance) * n / nparts)
    return (1 + imbalance) * sum(vwgt) / nparts + max(vwgt, default=0)


@st.composite
def weighted_graphs(draw):
    """The generated graphs with weights of 0 and above only (zeros, a few heavy vertices, stars,
    clusters, isolated vertices, one-sided lists), some with every weight at zero."""
    n, xadj, adjncy, adjwgt, vwgt = draw(graphs.graphs(max_n=60, vertex_kinds=("unit", "small", "heavy")))
    if vwgt and draw(st.booleans()):
        rng = draw(st.randoms(use_true_random=False))
        vwgt = [0 if rng.random() < 0.3 else w for w in vwgt]
    return n, xadj, adjncy, adjwgt, vwgt


def promise(weights, nparts, imbalance, targets=None, fixed=None):
    """The doc string's promise, literally: every part's goal, the heavy vertices that take a part
    alone (part -> vertex), and the heaviest vertex of the rest. Float arithmetic as the call's."""
    n = len(weights)
    fixed = fixed if fixed is not None else [-1] * n
    total = sum(weights)
    if targets is None:
        plain = [total / nparts] * nparts
    else:
        plain = [total * (t / sum(targets)) for t in targets]
    with_fixed = {q for q in fixed if q >= 0}
    candidates = sorted((q for q in range(nparts) if q not in with_fixed and plain[q] > 0), key=lambda q: -plain[q])
    free = sorted((u for u in range(n) if fixed[u] < 0), key=lambda u: -weights[u])
    goal, alone = list(plain), {}
    left, plain_left = total, sum(plain)
    for u in free:
        if len(candidates) - len(alone) <= 1 or plain_left <= 0:
            break
        q = candidates[len(alone)]
        if weights[u] <= math.ceil((1.0 + imbalance) * (left * (plain[q] / plain_left))):
            break
        alone[q] = u
        goal[q] = weights[u]
        left -= weights[u]
        plain_left -= plain[q]
    if alone:
        goal = [goal[q] if q in alone else (left * (plain[q] / plain_left) if plain_left > 0 else 0.0)
                for q in range(nparts)]
    heavy = set(alone.values())
    heaviest_light = max((weights[u] for u in range(n) if u not in heavy), default=0)
    return goal, alone, heaviest_light


@st.composite
def requests(draw, n):
    """Target shares (zeros among them, now and then equal ones) and fixed vertices, or neither."""
    nparts = draw(st.integers(1, 70))
    targets = None
    if draw(st.booleans()):
        targets = draw(st.lists(st.sampled_from([0.0, 0.5, 1.0, 2.0, 3.7, 64.0]), min_size=nparts, max_size=nparts))
        if not any(targets):
            targets[-1] = 1.0
    fixed = None
    if n and draw(st.booleans()):
        rng = draw(st.randoms(use_true_random=False))
        share = draw(st.sampled_from([0.01, 0.1, 0.5]))
        fixed = [rng.randrange(nparts) if rng.random() < share else -1 for _ in range(n)]
    return nparts, targets, fixed


@settings(max_examples=500, **SETTINGS)
@given(weighted_graphs(), st.data(), st.sampled_from([0.0, 0.01, 0.03, 0.2, 0.99]), st.booleans())
def test_every_part_keeps_the_promised_bound(graph, data, imbalance, as_csr):
    n, xadj, adjncy, adjwgt, vwgt = graph
    nparts, targets, fixed = data.draw(requests(n))
    built = graphs.module_graph(graph)
    given_graph = (kerfa_tools.CSR(n, np.array(xadj, dtype=np.int64), np.array(adjncy, dtype=np.int64),
                                   np.array(adjwgt, dtype=np.int64) if adjwgt else None,
                                   np.array(vwgt, dtype=np.int64) if vwgt else None)
                   if as_csr else built)
    asked = {"imbalance": imbalance, "target_weights": targets,
             "fixed": np.array(fixed, dtype=np.int64) if fixed is not None and as_csr else fixed}
    cut, part = kerfa_tools.partition_balanced(given_graph, nparts, **asked)
    assert len(part) == n and all(0 <= p < nparts for p in part)
    assert cut == built.edge_cut(part)
    assert kerfa_tools.partition_balanced(given_graph, nparts, **asked) == (cut, part)
    weights = vwgt or [1] * n
    loads = [0] * nparts
    for u, p in enumerate(part):
        loads[p] += weights[u]  # the bound is on weight, not on counts
    if fixed is not None:
        assert all(part[u] == q for u, q in enumerate(fixed) if q >= 0), "a fixed vertex left its part"
    if nparts >= n:
        return  # each vertex alone
    goal, alone, heaviest_light = promise(weights, nparts, imbalance, targets, fixed)
    fixed_load = [0] * nparts
    for u, q in enumerate(fixed or []):
        if q >= 0:
            fixed_load[q] += weights[u]
    for q in range(nparts):
        if q in alone:
            assert loads[q] == weights[alone[q]] and part[alone[q]] == q, f"heavy vertex {alone[q]} not alone in {q}"
        elif vwgt is None and fixed is None:
            assert loads[q] <= math.ceil((1.0 + imbalance) * goal[q]), f"part {q}: {loads[q]} for goal {goal[q]}"
        else:
            bound = (1.0 + imbalance) * goal[q] + heaviest_light
            assert loads[q] <= max(bound, fixed_load[q] + heaviest_light) + 1e-6, f"part {q}: {loads[q]}"
    free_positive = sum(1 for u in range(n) if weights[u] > 0 and (fixed is None or fixed[u] < 0))
    if free_positive >= nparts:
        holding = {part[u] for u in range(n) if weights[u] > 0}
        assert all(q in holding for q in range(nparts) if goal[q] > 0), "a part with a goal is empty"


@pytest.mark.parametrize("shape", ["grid", "shuffled grid", "star", "edgeless", "vertex heavier than a part",
                                   "vertex of nearly all 2^63"])
@pytest.mark.parametrize("nparts", [1, 2, 3, 7, 64])
def test_fixed_shapes_keep_the_bound(shape, nparts):
    graph = {
        "grid": graphs.grid(30, 31),
        "shuffled grid": graphs.shuffled_grid(30, 31, 5),
        "star": graphs.star(200),
        "edgeless": graphs.edgeless(100),
        "vertex heavier than a part": graphs.path(90, vwgt=[1] * 89 + [500]),
        # Twice its weight does not fit in 64 bits: the pair caps saturate instead of wrapping.
        "vertex of nearly all 2^63": graphs.path(150, vwgt=[1] * 149 + [2**62 + 1]),
    }[shape]
    n, _, _, _, vwgt = graph
    cut, part = kerfa_tools.partition_balanced(graphs.module_graph(graph), nparts)
    loads = np.bincount(part, weights=vwgt or None, minlength=nparts)
    assert loads.max() <= promised_bound(vwgt or None, n, nparts, 0.03)
    assert cut == graphs.module_graph(graph).edge_cut(part)


def test_one_heavy_vertex_leaves_the_light_ones_spread():
    """A 100 x 100 grid with one vertex of 10^6, 8 parts: the heavy vertex alone, the 9,999 light
    ones over the other seven parts within 3 % of their average plus one vertex."""
    vwgt = [1] * 10000
    vwgt[5050] = 10**6
    graph = graphs.module_graph(graphs.grid(100, 100, vwgt=vwgt))
    _, part = kerfa_tools.partition_balanced(graph, 8)
    loads = np.bincount(part, weights=vwgt, minlength=8)
    heavy_part = part[5050]
    assert loads[heavy_part] == 10**6
    light = np.delete(loads, heavy_part)
    assert light.min() > 0 and light.max() <= math.ceil(1.03 * 9999 / 7) + 1


@pytest.mark.parametrize("shares", [[1, 2, 3], [1, 1, 2, 4, 8, 16, 32, 64], [0, 1, 1]], ids=str)
def test_target_weights_give_each_part_its_share(shares):
    graph = graphs.module_graph(graphs.shuffled_grid(60, 60, 3))
    _, part = kerfa_tools.partition_balanced(graph, len(shares), target_weights=shares)
    loads = np.bincount(part, minlength=len(shares))
    for q, share in enumerate(shares):
        assert loads[q] <= math.ceil(1.03 * 3600 * (share / sum(shares))), (q, loads.tolist())


@pytest.mark.parametrize("graph", [graphs.grid(30, 31), graphs.shuffled_grid(30, 31, 5)], ids=["grid", "shuffled grid"])
def test_a_grid_is_halved_by_a_straight_cut(graph):
    """The 30 x 31 grid's best balanced halves are 15 rows each (a cut of 31 edges; 15 columns
    against 16 would break the bound): the refinement finds them whatever the numbering."""
    assert kerfa_tools.partition_balanced(graphs.module_graph(graph), 2)[0] == 31


def test_trivial_part_counts():
    graph = graphs.module_graph(graphs.path(5))
    assert kerfa_tools.partition_balanced(graph, 1) == (0, [0] * 5)
    assert kerfa_tools.partition_balanced(graph, 5) == (4, [0, 1, 2, 3, 4])
    assert kerfa_tools.partition_balanced(graph, 10**12) == (4, [0, 1, 2, 3, 4])
    assert kerfa_tools.partition_balanced(kerfa.Graph(0, [0], []), 3) == (0, [])


PATH = graphs.module_graph(graphs.path(6))


@pytest.mark.parametrize(
    "graph, nparts, imbalance, error, words",
    [
        pytest.param(PATH, 2, -0.01, ValueError, "imbalance must be a finite number of at least 0", id="negative"),
        pytest.param(PATH, 2, math.nan, ValueError, "imbalance must be a finite number", id="nan"),
        pytest.param(PATH, 2, math.inf, ValueError, "imbalance must be a finite number", id="infinite"),
        # An allowance, not a ratio: 1.03 (what kerfa_tools.imbalance returns) and 3 (3 %) are mistakes.
        pytest.param(PATH, 2, 1.03, ValueError, r"imbalance must be below 1, got 1\.03: it is an allowance over the "
                     r"average part weight \(0\.03 for 3 %\), and a value such as 1\.03 looks like a ratio",
                     id="a ratio for an allowance"),
        pytest.param(PATH, 2, 1.0, ValueError, "imbalance must be below 1, got 1:", id="one"),
        pytest.param(PATH, 2, 3, ValueError, "imbalance must be below 1, got 3:", id="percent for a fraction"),
        pytest.param(PATH, 0, 0.03, ValueError, "nparts must be at least 1", id="no parts"),
        pytest.param(PATH, -1, 0.03, OverflowError, "negative", id="negative parts"),
        pytest.param(graphs.module_graph(graphs.path(4, vwgt=[1, -2, 1, 1])), 2, 0.03, ValueError,
                     "vertex weights must not be negative: vertex 1 weighs -2", id="negative vertex weight"),
        pytest.param([0, 1], 2, 0.03, TypeError, "is not an instance of 'Graph'", id="not a graph"),
        pytest.param(PATH, 2, "0.1", TypeError, "must be real number", id="imbalance a string"),
    ],
)
def test_refusals(graph, nparts, imbalance, error, words):
    with pytest.raises(error, match=words):
        kerfa_tools.partition_balanced(graph, nparts, imbalance=imbalance)


@pytest.mark.parametrize(
    "asked, error, words",
    [
        pytest.param({"target_weights": [1, 2]}, ValueError, "target_weights must hold one share per part: 2 for nparts 3",
                     id="targets of another length"),
        pytest.param({"target_weights": [0, 0, 0]}, ValueError, "must give some part a share above 0", id="no share"),
        pytest.param({"target_weights": [1, -1, 1]}, ValueError, "finite and at least 0: part 1 has -1",
                     id="negative share"),
        pytest.param({"target_weights": [1, math.nan, 1]}, ValueError, "part 1 has nan", id="nan share"),
        pytest.param({"target_weights": [1, "a", 1]}, TypeError, "must be real number", id="share a string"),
        pytest.param({"fixed": [0] * 5}, ValueError, "fixed must hold one part \\(or -1\\) per vertex: 5 for 6 vertices",
                     id="fixed of another length"),
        pytest.param({"fixed": [-1, -1, 3, -1, -1, -1]}, ValueError, "below nparts 3: vertex 2 is fixed to 3",
                     id="fixed past nparts"),
        pytest.param({"fixed": [-1, -2, -1, -1, -1, -1]}, ValueError, "vertex 1 is fixed to -2", id="fixed below -1"),
        pytest.param({"fixed": [0, 0.5, 0, 0, 0, 0]}, TypeError, "integer", id="fixed a float"),
    ],
)
def test_refusals_of_targets_and_fixed_vertices(asked, error, words):
    with pytest.raises(error, match=words):
        kerfa_tools.partition_balanced(PATH, 3, **asked)


def test_exact_partition_is_untouched():
    """The module keeps exactly its two names; the balanced call lives in the companion."""
    assert kerfa.__all__ == ["Graph", "partition"]
    assert not hasattr(kerfa, "partition_balanced")
