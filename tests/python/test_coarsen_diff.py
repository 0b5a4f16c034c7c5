"""Matching, contraction and the coarsening loop against the literal reference, field by field."""

import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

import graphs as g
import kerfa_stages as stages
import reference as ref

SETTINGS = dict(deadline=None, suppress_health_check=[HealthCheck.too_slow, HealthCheck.data_too_large])
GRAPH_FIELDS = ("n", "xadj", "adjncy", "adjwgt", "vwgt")


def assert_same_graph(actual, expected, what):
    for field, a, e in zip(GRAPH_FIELDS, actual, expected):
        assert a == e, f"{what}: field {field} differs"


def assert_same_levels(actual, expected):
    assert len(actual) == len(expected), f"number of levels: {len(actual)} != {len(expected)}"
    for i, (level, want) in enumerate(zip(actual, expected)):
        assert_same_graph(level[0], want[0], f"level {i} coarse_graph")
        assert level[1] == want[1], f"level {i}: fine_to_coarse differs"
        assert level[2] == want[2], f"level {i}: coarse_n differs"


@st.composite
def graphs_with_maps(draw):
    """A graph and any map onto coarse ids: groups of any size, empty groups, far-apart members."""
    graph = draw(g.graphs(max_n=80))
    n = graph[0]
    coarse_n = draw(st.integers(1 if n else 0, n + 3))
    fine_to_coarse = draw(st.lists(st.integers(0, coarse_n - 1), min_size=n, max_size=n)) if n else []
    return graph, fine_to_coarse, coarse_n


@settings(max_examples=300, **SETTINGS)
@given(g.graphs(max_n=150, max_degree=6))
def test_match_vertices_and_contract_equal_the_reference(graph):
    fine_to_coarse, coarse_n = stages.match_vertices(graph)
    want_map, want_n = ref.match_vertices(graph)
    assert fine_to_coarse == want_map, "match_vertices: fine_to_coarse differs"
    assert coarse_n == want_n, "match_vertices: coarse_n differs"
    assert_same_graph(stages.contract(graph, want_map, want_n), ref.contract(graph, want_map, want_n), "contract")


@settings(max_examples=300, **SETTINGS)
@given(graphs_with_maps())
def test_contract_of_any_map_equals_the_reference(case):
    graph, fine_to_coarse, coarse_n = case
    assert_same_graph(
        stages.contract(graph, fine_to_coarse, coarse_n), ref.contract(graph, fine_to_coarse, coarse_n), "contract"
    )


@settings(max_examples=200, **SETTINGS)
@given(st.one_of(g.graphs(max_n=150), g.meshes(max_side=16)), st.integers(0, 40))
def test_coarsen_equals_the_reference(graph, threshold):
    assert_same_levels(stages.coarsen(graph, threshold), ref.coarsen(graph, threshold))


@pytest.mark.parametrize(
    "graph, threshold",
    [
        pytest.param(g.star(300), 20, id="star-300-one-vertex-per-step"),
        pytest.param(g.grid(30, 30), 20, id="grid-30x30"),
        pytest.param(g.shuffled_grid(30, 30, seed=7), 20, id="shuffled-grid-30x30"),
        pytest.param(g.path(500, vwgt=[3] * 500), 0, id="path-500-to-one-vertex"),
        pytest.param(g.from_edges(300, [(2 * i, 2 * i + 1) for i in range(150)]), 20, id="disjoint-edges-stall"),
    ],
)
def test_coarsen_of_deep_hierarchies_equals_the_reference(graph, threshold):
    assert_same_levels(stages.coarsen(graph, threshold), ref.coarsen(graph, threshold))


# Graphs that break the offsets, ids or lengths: the library must end in its internal error exactly
# where the reference fails, never crash, and otherwise return the reference's result.
MALFORMED_STAGES = {
    "match_vertices": lambda graph, data: (graph,),
    "contract": lambda graph, data: (graph, *data.draw(coarse_map(graph[0]))),
    "coarsen_level": lambda graph, data: (graph,),
    "coarsen": lambda graph, data: (graph, data.draw(st.integers(0, 4))),
}


def coarse_map(n):
    return st.integers(1, max(1, n)).flatmap(
        lambda c: st.tuples(st.lists(st.integers(0, c), min_size=n, max_size=n + 1), st.just(c))
    )


@pytest.mark.parametrize("stage", list(MALFORMED_STAGES))
@settings(max_examples=300, **SETTINGS)
@given(graph=g.malformed_graphs(), data=st.data())
def test_malformed_graphs_fail_or_agree_as_the_reference(stage, graph, data):
    args = MALFORMED_STAGES[stage](graph, data)
    ours = (getattr(stages, stage), stages.InternalError)
    theirs = (getattr(ref, stage), ref.ReferenceIndexError)
    difference = g.outcome_difference(ours, theirs, args)
    assert difference is None, f"{stage}: {difference}"
