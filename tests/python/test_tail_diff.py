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


@st.composite
def weighted_stars(draw):
    """Stars with a few chords and vertex weights that make parts fill up and empty (zero and
    negative ones included): refinement moves at some tail levels and not at others."""
    leaves = draw(st.integers(30, 80))
    rng = draw(st.randoms(use_true_random=False))
    n = leaves + 1
    edges = graphs.star_with_chords(rng, leaves, draw(st.integers(0, 12)))
    weights = draw(st.lists(st.integers(-1, 6), min_size=len(edges), max_size=len(edges)))
    vwgt = draw(st.lists(st.one_of(st.integers(-2, 3), st.integers(20, 60)), min_size=n, max_size=n))
    graph = graphs.from_edges(n, edges, weights, vwgt)
    perm = list(range(n))
    rng.shuffle(perm)
    return graphs.relabel(graph, perm) if draw(st.booleans()) else graph


@settings(max_examples=60, deadline=None, suppress_health_check=list(HealthCheck))
@given(weighted_stars(), st.integers(2, 9))
def test_refinement_through_the_tail_matches_reference(graph, nparts):
    assert stages.partition_kway(graph, nparts) == reference.partition_kway(graph, nparts)


@settings(max_examples=60, deadline=None, suppress_health_check=list(HealthCheck))
@given(st.one_of(weighted_stars(), graphs.meshes(max_side=12)), st.integers(2, 9), st.integers(1, 4))
def test_levels_left_unrefined_are_the_ones_refinement_would_leave(graph, nparts, full_every):
    # Refining some or all tail levels in full (refine_kway on each level's explicit graph) gives
    # exactly what skipping the levels known to be fixed points gives.
    assert stages.tail_partition(graph, nparts, full_every) == stages.tail_partition(graph, nparts, 0)
