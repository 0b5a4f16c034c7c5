"""The in-place coarsening tail against the literal loops: the same levels, undo restores them, and
refinement back through it gives the literal pipeline's part vectors. Every case runs with the
narrow storage and with the 64-bit one."""

import kerfa_stages as stages
import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

import graphs
import reference

SETTINGS = settings(max_examples=300, deadline=None, suppress_health_check=list(HealthCheck))
WIDTHS = pytest.mark.parametrize("wide", [0, 1], ids=["narrow", "wide"])


@WIDTHS
@SETTINGS
@given(graph=graphs.graphs(max_n=60, max_degree=6), threshold=st.integers(0, 40))
def test_tail_levels_match_reference(graph, threshold, wide):
    try:
        expected = reference.coarsen(graph, threshold)
    except reference.ReferenceIndexError:
        with pytest.raises(stages.InternalError):
            stages.coarsen_via_tail(graph, threshold, wide)
        return
    assert stages.coarsen_via_tail(graph, threshold, wide) == expected


DEEP = [
    ("star of 120 leaves", graphs.star(120)),
    ("shuffled 18x18 grid", graphs.shuffled_grid(18, 18, 7)),
    ("shuffled 25x25 grid", graphs.shuffled_grid(25, 25, 3)),
    ("row-major 16x16 grid", graphs.grid(16, 16)),
]


@WIDTHS
@pytest.mark.parametrize("name, graph", DEEP, ids=[name for name, _ in DEEP])
def test_deep_hierarchies_match_reference(name, graph, wide):
    levels = stages.coarsen_via_tail(graph, 20, wide)
    assert len(levels) > 2, f"{name}: the tail was not reached"
    assert levels == reference.coarsen(graph, 20), name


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
    expected = reference.partition_kway(graph, nparts)
    assert stages.partition_kway(graph, nparts) == expected
    assert stages.partition_kway_wide(graph, nparts) == expected


def reference_part_at(graph, nparts, depth):
    """The literal pipeline's refined part vector of level `depth - 1`'s coarse graph, on the way
    back from the coarsest graph."""
    passes = stages.refinement_passes
    levels = reference.coarsen(graph, stages.coarsening_threshold(nparts))
    coarsest = levels[-1][0]
    part = reference.refine_kway(coarsest, reference.recursive_bisection(coarsest, nparts), nparts, passes)
    for k in range(len(levels) - 1, depth - 1, -1):
        finer = levels[k - 1][0]
        part = reference.refine_kway(finer, [part[c] for c in levels[k][1]], nparts, passes)
    return part


@WIDTHS
@settings(max_examples=60, deadline=None, suppress_health_check=list(HealthCheck))
@given(graph=st.one_of(weighted_stars(), graphs.meshes(max_side=12)), nparts=st.integers(2, 9),
       full_every=st.integers(0, 4))
def test_walk_back_through_the_tail_matches_reference(graph, nparts, full_every, wide):
    # Refining some or all tail levels in full (refine_kway on each level's explicit graph), or only
    # those not known to be fixed points (0), gives the literal pipeline's vector at the level the
    # tail started from.
    explicit, tail_steps, _ = stages.hierarchy_profile(graph, stages.coarsening_threshold(nparts))
    if tail_steps == 0:
        assert stages.tail_partition(graph, nparts, full_every, wide) is None
        return
    assert stages.tail_partition(graph, nparts, full_every, wide) == reference_part_at(graph, nparts, explicit)


def test_walk_back_cases_reach_the_tail():
    # The generated cases above compare a walk only where there is a tail; make sure there is one
    # for the kinds they draw.
    for graph in (graphs.star(60), graphs.shuffled_grid(30, 30, 2)):
        explicit, tail_steps, _ = stages.hierarchy_profile(graph, stages.coarsening_threshold(2))
        assert tail_steps > 0
        assert stages.tail_partition(graph, 2, 0, 0) == reference_part_at(graph, 2, explicit)
