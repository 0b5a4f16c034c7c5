"""K-way refinement against the literal reference: the bound, worked examples, errors, and many
generated graphs and assignments."""

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import graphs
import kerfa_stages
import reference
from graphs import INT64_MAX, INT64_MIN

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


@pytest.mark.parametrize(
    "total, nparts, expected",
    [
        (40, 2, 21),
        (100, 4, 27),
        (1000, 3, 350),
        (21, 2, 12),
        (20, 3, 7),  # the product is exactly 21.0; dividing first would give 8
        (0, 5, 0),
        (-7, 2, -3),
        (1, UINT64_MAX, 1),
        (-1, UINT64_MAX, 0),
        (INT64_MAX, 1, INT64_MAX),  # saturation
        (INT64_MIN, 1, INT64_MIN),
        (INT64_MAX, 2, 4842270319348757504),
    ],
    ids=lambda value: str(value),
)
def test_max_part_weight(total, nparts, expected):
    assert kerfa_stages.max_part_weight(total, nparts) == expected
    assert reference.max_part_weight(total, nparts) == expected


@pytest.mark.parametrize("total, expected", [(5, INT64_MAX), (-5, INT64_MIN), (0, 0)], ids=["+inf", "-inf", "nan"])
def test_max_part_weight_of_zero_parts_saturates(total, expected):
    assert kerfa_stages.max_part_weight(total, 0) == expected


PATH4 = graphs.from_lists([[1], [0, 2], [1, 3], [2]])

EXAMPLES = {
    # Vertices 1 and 2 tie at gain 2 and 1 wins; then 3 -> 0 (gain 1) would bring part 0 to 4 > 3.
    "path 0-1-2-3": (PATH4, [0, 1, 0, 1], 2, 10, [0, 0, 0, 1]),
    "path, one pass": (PATH4, [0, 1, 0, 1], 2, 1, [0, 0, 0, 1]),
    "max_passes 0": (PATH4, [0, 1, 0, 1], 2, 0, [0, 1, 0, 1]),
    "nparts 0": (PATH4, [7, 8, 9, 7], 0, 10, [7, 8, 9, 7]),
    "nparts 1": (PATH4, [0, 0, 0, 0], 1, 10, [0, 0, 0, 0]),
    "empty graph": ((0, [0], [], [], []), [], 2, 10, []),
    "no edges": (graphs.from_lists([[], [], []]), [0, 1, 1], 2, 10, [0, 1, 1]),
    "all neighbours at home": (graphs.from_lists([[1], [0], [3], [2]]), [0, 0, 1, 1], 2, 10, [0, 0, 1, 1]),
    "zero-weight entries": (graphs.from_lists([[1], [0]], [[0], [0]]), [0, 1], 2, 10, [0, 1]),
    "non-positive entries": (graphs.from_lists([[1, 2], [0], [0]], [[0, -1], [0], [-1]]), [0, 1, 2], 3, 10, [0, 1, 2]),
    # Vertex 0 (self-loop -5) cannot enter part 1 (weight 5); part 2, with connection -1, is a
    # target all the same: gain -1 - (-5) = 4.
    "negative connection": (
        graphs.from_lists([[0, 1, 2], [0], [0]], [[-5, 1, -1], [1], [-1]], [1, 5, 1]),
        [0, 1, 2],
        3,
        10,
        [2, 1, 2],
    ),
    # 0 and 1 tie and 0 moves; a self-loop of weight 1 takes 0's gain to 0, so 1 moves.
    "no self-loop": (graphs.from_lists([[1], [0]]), [0, 1], 2, 10, [1, 1]),
    "self-loop": (graphs.from_lists([[0, 1], [0]], [[1, 1], [1]]), [0, 1], 2, 10, [0, 0]),
    "heavy vertex stays": (graphs.from_lists([[1, 2], [0], [0]], None, [10, 1, 1]), [0, 1, 1], 2, 10, [0, 1, 1]),
    # Part 0 holds 4 of 5 (bound 3): it loses vertex 0 by a positive move and nothing else.
    "over the bound": (graphs.from_lists([[4], [2], [1, 3], [2], [0]]), [0, 0, 0, 0, 1], 2, 10, [1, 0, 0, 0, 1]),
}


@pytest.mark.parametrize("graph, part, nparts, max_passes, expected", EXAMPLES.values(), ids=EXAMPLES.keys())
def test_examples(graph, part, nparts, max_passes, expected):
    assert kerfa_stages.refine_kway(graph, part, nparts, max_passes) == expected
    assert reference.refine_kway(graph, part, nparts, max_passes) == expected


def test_path_example_cut_falls_from_3_to_1():
    part = kerfa_stages.refine_kway(PATH4, [0, 1, 0, 1], 2, 10)
    assert (kerfa_stages.edge_cut(PATH4, [0, 1, 0, 1]), kerfa_stages.edge_cut(PATH4, part)) == (3, 1)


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
