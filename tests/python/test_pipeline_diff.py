"""The whole partitioner (kerfa.partition and the driver stage) against the literal reference."""

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import case_tables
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


TRIVIAL = case_tables.table("pipeline.json", "trivial")


@pytest.mark.parametrize("case", TRIVIAL.values(), ids=TRIVIAL.keys())
def test_trivial_requests(case):
    result, _ = partition_all_ways(case_tables.graph_of(case["graph"]), case["nparts"])
    assert result == (case["edge_cut"], case["part"])


# The threshold is max(threshold_floor, 2 * nparts). Each graph is one where the neighbouring
# threshold ("other") gives another result, so agreement pins the threshold down.
THRESHOLDS = case_tables.table("pipeline.json", "thresholds")


def pipeline_with_threshold(graph, nparts, threshold):
    passes = kerfa_stages.refinement_passes
    levels = reference.coarsen(graph, threshold)
    coarsest = levels[-1][0] if levels else graph
    part = reference.refine_kway(coarsest, reference.recursive_bisection(coarsest, nparts), nparts, passes)
    for k in range(len(levels) - 1, -1, -1):
        finer = levels[k - 1][0] if k > 0 else graph
        part = reference.refine_kway(finer, [part[c] for c in levels[k][1]], nparts, passes)
    return reference.edge_cut(graph, part), part


@pytest.mark.parametrize("case", THRESHOLDS.values(), ids=THRESHOLDS.keys())
def test_threshold(case):
    graph, nparts, threshold = case_tables.graph_of(case["graph"]), case["nparts"], case["threshold"]
    assert kerfa_stages.coarsening_threshold(nparts) == threshold
    expected = pipeline_with_threshold(graph, nparts, threshold)
    assert pipeline_with_threshold(graph, nparts, case["other"]) != expected, "fixture does not tell the thresholds apart"
    result, _ = partition_all_ways(graph, nparts)
    assert result == expected


def test_small_graph_skips_coarsening():
    graph = graphs.path(15)  # 15 vertices, 3 parts: at most the threshold, so no level is built
    threshold = kerfa_stages.coarsening_threshold(3)
    assert graph[0] <= threshold and reference.coarsen(graph, threshold) == []
    part = reference.refine_kway(graph, reference.recursive_bisection(graph, 3), 3, kerfa_stages.refinement_passes)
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
