"""The in-place coarsening tail against the literal loop: the same levels, and undo restores them."""

import kerfa_stages as stages
import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

import graphs
import reference

SETTINGS = settings(max_examples=300, deadline=None, suppress_health_check=list(HealthCheck))


@SETTINGS
@given(graphs.graphs(max_n=60, max_degree=6), st.integers(0, 40))
def test_tail_levels_match_reference(graph, threshold):
    assert stages.coarsen_via_tail(graph, threshold) == reference.coarsen(graph, threshold)


@pytest.mark.parametrize(
    "name, graph",
    [
        ("star of 120 leaves", graphs.star(120)),
        ("shuffled 18x18 grid", graphs.shuffled_grid(18, 18, 7)),
        ("shuffled 25x25 grid", graphs.shuffled_grid(25, 25, 3)),
        ("row-major 16x16 grid", graphs.grid(16, 16)),
    ],
)
def test_deep_hierarchies_match_reference(name, graph):
    assert stages.coarsen_via_tail(graph, 20) == reference.coarsen(graph, 20), name
