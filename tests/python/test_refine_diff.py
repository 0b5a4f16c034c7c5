"""K-way refinement against the literal reference: the bound, worked examples, errors, and many
generated graphs and assignments."""

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import case_tables
import graphs
import kerfa_stages
import reference

UINT64_MAX = (1 << 64) - 1


def outcome(function, *args):
    """The refined vector, or "error" where the call ends with the internal error."""
    try:
        return function(*args)
    except (kerfa_stages.InternalError, reference.ReferenceIndexError):
        return "error"


def assert_same(graph, part, nparts, max_passes):
    expected = outcome(reference.refine_kway, graph, part, nparts, max_passes)
    got = outcome(kerfa_stages.refine_kway, graph, part, nparts, max_passes)
    assert got == expected, f"graph={graph} part={part} nparts={nparts} max_passes={max_passes}"
    return got


BOUNDS = case_tables.read("refine.json")["max_part_weight"]


@pytest.mark.parametrize("case", BOUNDS, ids=[f"{case['total']}/{case['nparts']}" for case in BOUNDS])
def test_max_part_weight(case):
    total, nparts, expected = case["total"], case["nparts"], case["expected"]
    assert kerfa_stages.max_part_weight(total, nparts) == expected
    if nparts > 0:  # the reference divides in Python floats, which refuse a zero divisor
        assert reference.max_part_weight(total, nparts) == expected


EXAMPLES = case_tables.table("refine.json", "examples")


@pytest.mark.parametrize("case", EXAMPLES.values(), ids=EXAMPLES.keys())
def test_examples(case):
    graph = case_tables.graph_of(case["graph"])
    args = (graph, case["part"], case["nparts"], case["max_passes"])
    assert kerfa_stages.refine_kway(*args) == case["expected"]
    assert reference.refine_kway(*args) == case["expected"]


def test_path_example_cut_falls_from_3_to_1():
    path4 = graphs.path(4)
    part = kerfa_stages.refine_kway(path4, [0, 1, 0, 1], 2, 10)
    assert (kerfa_stages.edge_cut(path4, [0, 1, 0, 1]), kerfa_stages.edge_cut(path4, part)) == (3, 1)


def _with_xadj(graph, xadj):
    return (graph[0], xadj, *graph[2:])


TWO = graphs.from_lists([[1], [0]])
ERRORS = {
    "part shorter than n": (TWO, [0]),
    "part id >= nparts": (TWO, [0, 2]),
    "neighbour id >= len(part)": (graphs.from_lists([[2], [0]]), [0, 1]),
    "neighbour past n with a bad id": (graphs.from_lists([[2], [0]]), [0, 1, 5]),
    "xadj shorter than n + 1": (_with_xadj(TWO, [0, 1]), [0, 1]),
    "offset past adjncy": (_with_xadj(TWO, [0, 1, 4]), [0, 1]),
    "decreasing offsets": (_with_xadj(TWO, [0, 2, 1]), [0, 1]),
    "adjwgt short": ((2, [0, 1, 2], [1, 0], [1], []), [0, 1]),
    "vwgt short": ((2, [0, 1, 2], [1, 0], [], [1]), [0, 1]),
}


@pytest.mark.parametrize("graph, part", ERRORS.values(), ids=ERRORS.keys())
def test_malformed_input_is_an_internal_error(graph, part):
    with pytest.raises(kerfa_stages.InternalError):
        kerfa_stages.refine_kway(graph, part, 2, 10)
    with pytest.raises(reference.ReferenceIndexError):
        reference.refine_kway(graph, part, 2, 10)


def test_neighbours_past_n_inside_part_are_read_as_given():
    graph = (2, [0, 2, 3], [2, 3, 0], [], [])  # vertex 0 lists 2 and 3, both in part 1
    assert assert_same(graph, [0, 1, 1, 1], 2, 10) == [1, 1, 1, 1]


# Passes that return to an earlier assignment repeat with that period for ever; any count of
# them is answered at once, as the literal loop would after running them all.
CYCLE = ((3, [0, 1, 3, 4], [2, 0, 0, 1], [3, -1, 4, 3], []), [0, 1, 0])


@pytest.mark.parametrize("max_passes", [37, 10**18, UINT64_MAX], ids=["37", "1e18", "2^64-1"])
def test_repeating_passes(max_passes):
    graph, start = CYCLE
    flipped = [1, 0, 1]
    assert reference.refine_kway(graph, start, 2, 1) == flipped
    assert reference.refine_kway(graph, start, 2, 2) == start
    assert kerfa_stages.refine_kway(graph, start, 2, max_passes) == (start if max_passes % 2 == 0 else flipped)


@st.composite
def assignments(draw, graph, nparts):
    """A part vector for `graph`: ids from a few distinct ones below nparts, or all spread."""
    n = graph[0]
    if draw(st.booleans()):
        ids = draw(st.lists(st.integers(0, nparts - 1), min_size=1, max_size=4))
    else:
        ids = list(range(nparts))
    return draw(st.lists(st.sampled_from(ids), min_size=n, max_size=n))


@st.composite
def refinement_inputs(draw, max_n=30):
    graph = draw(graphs.graphs(max_n=max_n, max_degree=5))
    nparts = draw(st.one_of(st.integers(2, 4), st.integers(2, 40)))
    part = draw(assignments(graph, nparts))
    max_passes = draw(st.one_of(st.just(10), st.integers(0, 25)))
    return graph, part, nparts, max_passes


@settings(max_examples=600, deadline=None)
@given(refinement_inputs())
def test_matches_reference(case):
    assert_same(*case)


@settings(max_examples=150, deadline=None)
@given(graphs.meshes(max_side=9), st.integers(2, 12), st.randoms(use_true_random=False))
def test_matches_reference_on_meshes(graph, nparts, rng):
    n = graph[0]
    # Stripes by id with a few random strays: long borders with many moves to make.
    part = [min(u * nparts // max(n, 1), nparts - 1) if rng.random() < 0.8 else rng.randrange(nparts) for u in range(n)]
    assert_same(graph, part, nparts, 10)


@st.composite
def outside_neighbours(draw):
    """Graphs whose lists also name ids at and past n, with a part vector long enough to cover
    some of them (or not), ids possibly at or past nparts."""
    graph = draw(graphs.graphs(max_n=12, max_degree=4))
    n, xadj, adjncy, adjwgt, vwgt = graph
    extra = draw(st.integers(0, 3))
    targets = st.one_of(st.integers(0, max(n - 1, 0)), st.integers(n, n + extra + 1)) if n else st.just(0)
    adjncy = [draw(targets) if draw(st.booleans()) else a for a in adjncy]
    nparts = draw(st.integers(0, 5))
    part = draw(st.lists(st.integers(0, nparts + 1), min_size=max(n + extra - 1, 0), max_size=n + extra))
    return (n, xadj, adjncy, adjwgt, vwgt), part, nparts, draw(st.integers(0, 4))


@settings(max_examples=300, deadline=None)
@given(outside_neighbours())
def test_matches_reference_past_n_and_on_bad_ids(case):
    assert_same(*case)


@settings(max_examples=300, deadline=None)
@given(graphs.malformed_graphs(), st.integers(0, 5), st.integers(0, 3), st.randoms(use_true_random=False))
def test_matches_reference_on_malformed_graphs(graph, nparts, max_passes, rng):
    part = [rng.randrange(nparts + 1) for _ in range(graph[0] + rng.randrange(3))]
    assert_same(graph, part, nparts, max_passes)
