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


@settings(max_examples=400, **SETTINGS)
@given(weighted_graphs(), st.integers(1, 70), st.sampled_from([0.0, 0.01, 0.03, 0.2, 0.99]), st.booleans())
def test_every_part_keeps_the_promised_bound(graph, nparts, imbalance, as_csr):
    n, xadj, adjncy, adjwgt, vwgt = graph
    built = graphs.module_graph(graph)
    given_graph = (kerfa_tools.CSR(n, np.array(xadj, dtype=np.int64), np.array(adjncy, dtype=np.int64),
                                   np.array(adjwgt, dtype=np.int64) if adjwgt else None,
                                   np.array(vwgt, dtype=np.int64) if vwgt else None)
                   if as_csr else built)
    cut, part = kerfa_tools.partition_balanced(given_graph, nparts, imbalance=imbalance)
    assert len(part) == n and all(0 <= p < nparts for p in part)
    weights = vwgt or [1] * n
    loads = [0] * nparts
    for u, p in enumerate(part):
        loads[p] += weights[u]  # the bound is on weight, not on counts
    assert max(loads, default=0) <= promised_bound(vwgt or None, n, nparts, imbalance)
    assert cut == built.edge_cut(part)
    assert kerfa_tools.partition_balanced(given_graph, nparts, imbalance=imbalance) == (cut, part)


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


def test_exact_partition_is_untouched():
    """The module keeps exactly its two names; the balanced call lives in the companion."""
    assert kerfa.__all__ == ["Graph", "partition"]
    assert not hasattr(kerfa, "partition_balanced")
