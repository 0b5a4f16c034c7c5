"""The whole partitioner (kerfa.partition and the driver stage) against the literal reference."""

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import graphs
import kerfa
import kerfa_stages
import reference

UINT64_MAX = (1 << 64) - 1


def module_graph_of(graph):
    """kerfa.Graph of a graph tuple; an empty weight list is passed as None (absent)."""
    n, xadj, adjncy, adjwgt, vwgt = graph
    return kerfa.Graph(n, xadj, adjncy, adjwgt or None, vwgt or None)


def partition_all_ways(graph, nparts):
    """The (edge_cut, part) of the module, checked against the stage and the reference."""
    expected = reference.partition_kway(graph, nparts)
    staged = kerfa_stages.partition_kway(graph, nparts)
    module_graph = module_graph_of(graph)
    result = kerfa.partition(module_graph, nparts)
    assert staged == expected, f"kerfa_stages.partition_kway differs: graph={graph} nparts={nparts}"
    assert result == expected, f"kerfa.partition differs: graph={graph} nparts={nparts}"
    assert kerfa.partition(module_graph, nparts) == result, f"second call differs: graph={graph} nparts={nparts}"
    return result, module_graph


def check_result(graph, nparts, result, module_graph):
    edge_cut, part = result
    n = graph[0]
    assert isinstance(edge_cut, int) and isinstance(part, list) and len(part) == n
    assert module_graph.edge_cut(part) == edge_cut, f"edge_cut field: graph={graph} nparts={nparts}"
    limit = n if nparts >= n else nparts  # the identity path uses only 0 .. n-1
    assert all(0 <= p < max(limit, 1) for p in part), f"part ids out of range: graph={graph} nparts={nparts}"


TRIVIAL = {
    "empty, nparts 0": ((0, [0], [], [], []), 0, (0, [])),
    "empty, nparts 2^64-1": ((0, [0], [], [], []), UINT64_MAX, (0, [])),
    "nparts 0": (graphs.triangle(), 0, (0, [0, 0, 0])),
    "nparts 1": (graphs.path(5), 1, (0, [0] * 5)),
    "one vertex, nparts 2": (graphs.from_lists([[]]), 2, (0, [0])),
    "triangle, nparts = n": (graphs.triangle(), 3, (3, [0, 1, 2])),
    "path of 3, nparts = n": (graphs.path(3), 3, (2, [0, 1, 2])),
    "edgeless, nparts > n": (graphs.from_lists([[], [], []]), 7, (0, [0, 1, 2])),
    "triangle, nparts 2^64-1": (graphs.triangle(), UINT64_MAX, (3, [0, 1, 2])),
}


@pytest.mark.parametrize("graph, nparts, expected", TRIVIAL.values(), ids=TRIVIAL.keys())
def test_trivial_requests(graph, nparts, expected):
    result, _ = partition_all_ways(graph, nparts)
    assert result == expected


# The threshold is max(20, 2 * nparts): 22 for 11 parts, 20 for 10 and for 2. Each graph is one
# where the neighbouring threshold gives another result, so agreement pins the threshold down.
THRESHOLDS = {
    "11 parts: 22": (graphs.path(22), 11, 22, 20),
    "10 parts: 20": (graphs.path(21), 10, 20, 22),
    "2 parts: 20": (graphs.grid(3, 7), 2, 20, 22),
}


def pipeline_with_threshold(graph, nparts, threshold):
    levels = reference.coarsen(graph, threshold)
    coarsest = levels[-1][0] if levels else graph
    part = reference.refine_kway(coarsest, reference.recursive_bisection(coarsest, nparts), nparts, 10)
    for k in range(len(levels) - 1, -1, -1):
        finer = levels[k - 1][0] if k > 0 else graph
        part = reference.refine_kway(finer, [part[c] for c in levels[k][1]], nparts, 10)
    return reference.edge_cut(graph, part), part


@pytest.mark.parametrize("graph, nparts, threshold, other", THRESHOLDS.values(), ids=THRESHOLDS.keys())
def test_threshold(graph, nparts, threshold, other):
    expected = pipeline_with_threshold(graph, nparts, threshold)
    assert pipeline_with_threshold(graph, nparts, other) != expected, "fixture does not tell the thresholds apart"
    result, _ = partition_all_ways(graph, nparts)
    assert result == expected


def test_small_graph_skips_coarsening():
    graph = graphs.path(15)  # 15 vertices, 3 parts: threshold 20, so no level is built
    assert reference.coarsen(graph, 20) == []
    part = reference.refine_kway(graph, reference.recursive_bisection(graph, 3), 3, 10)
    result, _ = partition_all_ways(graph, 3)
    assert result == (reference.edge_cut(graph, part), part)


@st.composite
def part_counts(draw, n):
    return draw(
        st.one_of(
            st.integers(0, n + 2),
            st.integers(2, max(2, min(n, 8))),
            st.just(UINT64_MAX),
            st.integers(2, UINT64_MAX),
        )
    )


@settings(max_examples=300, deadline=None)
@given(st.data())
def test_matches_reference(data):
    graph = data.draw(graphs.graphs(max_n=40, max_degree=4))
    nparts = data.draw(part_counts(graph[0]))
    result, module_graph = partition_all_ways(graph, nparts)
    check_result(graph, nparts, result, module_graph)


@settings(max_examples=60, deadline=None)
@given(st.data())
def test_matches_reference_on_meshes(data):
    graph = data.draw(graphs.meshes(max_side=12))
    nparts = data.draw(st.integers(2, 6))
    result, module_graph = partition_all_ways(graph, nparts)
    check_result(graph, nparts, result, module_graph)


@st.composite
def slow_coarsening(draw):
    """Stars of 40 to 90 leaves with a few extra edges, ids possibly shuffled: each coarsening
    step pairs few vertices, so the hierarchy ends in a long tail of nearly equal levels."""
    leaves = draw(st.integers(40, 90))
    rng = draw(st.randoms(use_true_random=False))
    n = leaves + 1
    edges = graphs.star_with_chords(rng, leaves, draw(st.integers(0, 4)))
    weights = draw(st.one_of(st.none(), st.lists(st.integers(1, 5), min_size=len(edges), max_size=len(edges))))
    graph = graphs.from_edges(n, edges, weights)
    if draw(st.booleans()):
        perm = list(range(n))
        rng.shuffle(perm)
        graph = graphs.relabel(graph, perm)
    return graph


@settings(max_examples=25, deadline=None)
@given(slow_coarsening(), st.integers(2, 5))
def test_matches_reference_through_a_coarsening_tail(graph, nparts):
    result, module_graph = partition_all_ways(graph, nparts)
    check_result(graph, nparts, result, module_graph)


@pytest.mark.parametrize(
    "graph",
    [(3, [0, 1, 2, 2], [1, 3], [], []), (3, [0, 2, 1, 2], [1, 2], [], [])],
    ids=["neighbour id n", "decreasing offsets"],
)
def test_malformed_graph_ends_with_internal_error(graph):
    with pytest.raises(kerfa_stages.InternalError):
        kerfa_stages.partition_kway(graph, 2)
    with pytest.raises(reference.ReferenceIndexError):
        reference.partition_kway(graph, 2)
