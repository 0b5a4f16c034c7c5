"""Region-growing bisection, subgraph extraction and recursive bisection against the literal
reference, field by field."""

import random

import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

import graphs as g
import kerfa_stages as stages
import reference as ref

SETTINGS = dict(deadline=None, suppress_health_check=[HealthCheck.too_slow, HealthCheck.data_too_large])
GRAPH_FIELDS = ("n", "xadj", "adjncy", "adjwgt", "vwgt")

# The reference rescans every outside vertex per growth step, so its graphs stay small; meshes
# bring the many equal degrees and attachments that exercise the tie-breaking.
def random_graph(n, edges, weights, seed, symmetric=True):
    rng = random.Random(seed)
    pairs = [(rng.randrange(n), rng.randrange(n)) for _ in range(edges)]
    return g.from_edges(n, pairs, [rng.randint(*weights) for _ in pairs], symmetric=symmetric)


small_graphs = st.one_of(g.graphs(max_n=60, max_degree=5), g.meshes(max_side=9))


@settings(max_examples=400, **SETTINGS)
@given(small_graphs)
def test_grow_bisection_equals_the_reference(graph):
    assert stages.grow_bisection(graph) == ref.grow_bisection(graph), "grow_bisection: part differs"


@pytest.mark.parametrize(
    "graph",
    [
        pytest.param(g.grid(12, 12), id="grid-12x12"),
        pytest.param(g.shuffled_grid(12, 12, seed=3), id="shuffled-grid-12x12"),
        pytest.param(g.star(150), id="star-150"),
        pytest.param(g.from_edges(150, [(i, (i * 7 + 3) % 150) for i in range(150)]), id="one-sided-random"),
        pytest.param(g.from_edges(120, [(i, i + 1) for i in range(119)], [(-1) ** i * 3 for i in range(119)]),
                     id="path-alternating-signs"),
        pytest.param(g.from_edges(100, [], None, [(u * 37) % 11 - 3 for u in range(100)]), id="edgeless-signed-vwgt"),
        pytest.param(random_graph(90, 300, weights=(-3, 4), seed=5), id="random-signed-weights"),
        pytest.param(random_graph(90, 300, weights=(-3, 4), seed=6, symmetric=False), id="random-signed-one-sided"),
    ],
)
def test_grow_bisection_of_larger_graphs_equals_the_reference(graph):
    assert stages.grow_bisection(graph) == ref.grow_bisection(graph), "grow_bisection: part differs"


@st.composite
def graphs_with_lists(draw):
    """A graph and a list of distinct vertex ids: ascending as the library passes them, or in any order."""
    graph = draw(g.graphs(max_n=120, max_degree=6))
    vertices = draw(st.lists(st.integers(0, graph[0] - 1), unique=True)) if graph[0] else []
    if draw(st.booleans()):
        vertices.sort()
    return graph, vertices


@settings(max_examples=300, **SETTINGS)
@given(graphs_with_lists())
def test_extract_subgraph_equals_the_reference(case):
    graph, vertices = case
    ours = stages.extract_subgraph(graph, vertices)
    theirs = ref.extract_subgraph(graph, vertices)
    for field, a, b in zip(GRAPH_FIELDS, ours, theirs):
        assert a == b, f"extract_subgraph: field {field} differs"


nparts_values = st.one_of(st.integers(0, 12), st.sampled_from([63, 64, 2**63, 2**64 - 1]))


@settings(max_examples=300, **SETTINGS)
@given(small_graphs, nparts_values)
def test_recursive_bisection_equals_the_reference(graph, nparts):
    ours = stages.recursive_bisection(graph, nparts)
    assert ours == ref.recursive_bisection(graph, nparts), f"recursive_bisection into {nparts}: part differs"


@pytest.mark.parametrize("nparts", [3, 5, 8, 13, 40])
def test_recursive_bisection_of_a_coarsest_mesh_equals_the_reference(nparts):
    # What the driver bisects: the coarsest level of a mesh, heavy vertices and summed edges.
    graph = stages.coarsen(g.shuffled_grid(16, 16, seed=11), stages.coarsening_threshold(nparts))[-1][0]
    assert stages.recursive_bisection(graph, nparts) == ref.recursive_bisection(graph, nparts)


# Graphs that break the offsets, ids or lengths: the library must end in its internal error exactly
# where the reference fails, never crash, and otherwise return the reference's result.
MALFORMED_STAGES = {
    "grow_bisection": lambda graph, data: (graph,),
    "extract_subgraph": lambda graph, data: (
        graph,
        data.draw(st.lists(st.integers(0, graph[0] - 1), unique=True)) if graph[0] else [],
    ),
    "recursive_bisection": lambda graph, data: (graph, data.draw(nparts_values)),
}


@pytest.mark.parametrize("stage", list(MALFORMED_STAGES))
@settings(max_examples=300, **SETTINGS)
@given(graph=g.malformed_graphs(), data=st.data())
def test_malformed_graphs_fail_or_agree_as_the_reference(stage, graph, data):
    args = MALFORMED_STAGES[stage](graph, data)
    ours = (getattr(stages, stage), stages.InternalError)
    theirs = (getattr(ref, stage), ref.ReferenceIndexError)
    difference = g.outcome_difference(ours, theirs, args)
    assert difference is None, f"{stage}: {difference}"
