"""Integer and sequence conversions of the arguments: what is accepted, every refusal with its note,
and the direct paths (lists, tuples, ranges, buffers) against the generic iteration."""

import array
import collections

import numpy as np
import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import graphs
import kerfa
import reference

U64_MAX = 2**64 - 1
I64_MIN, I64_MAX = -(2**63), 2**63 - 1
NUMPY_INTEGERS = [np.int8, np.uint8, np.int16, np.uint16, np.int32, np.uint32, np.int64, np.uint64]
ARRAY_INTEGERS = "bBhHiIlLqQ"


def outcome(call):
    """The result of `call`, or the type, text and notes of what it raised."""
    try:
        return ("ok", call())
    except BaseException as error:  # noqa: B036 - the internal error is compared as well
        return (type(error), str(error), getattr(error, "__notes__", None))


class Generic:
    """Iterates exactly like the wrapped object but is a plain Python class, so that no direct
    conversion path applies: the reference behaviour for every container."""

    def __init__(self, wrapped):
        self.wrapped = wrapped

    def __len__(self):
        return len(self.wrapped)

    def __getitem__(self, index):
        return self.wrapped[index]

    def __iter__(self):
        return iter(self.wrapped)


class Index:
    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


class Raises:
    """An item whose __index__ raises a fresh `error_type(message)`."""

    def __init__(self, error_type, message):
        self.error_type, self.message = error_type, message

    def __index__(self):
        raise self.error_type(self.message)


class IntSubclass(int):
    pass


# ---------------------------------------------------------------- probes
#
# Each probe puts one converted argument where its values become visible: the printed form,
# edge cuts (which expose equality of part ids, and weights up to the halving), and the
# internal errors, whose messages name the offending index.

# The complete graph on 4 vertices whose six edges weigh distinct powers of two: its edge cut
# tells exactly which pairs of part ids differ.
K4 = graphs.from_edges(4, [(u, v) for u in range(4) for v in range(u + 1, 4)], [2**i for i in range(6)])


def _cuts(graph, parts):
    return [outcome(lambda p=p: graph.edge_cut(p)) for p in parts]


def probe(parameter, value):
    if parameter == "n":
        return repr(kerfa.Graph(value, [0] * 4, []))
    if parameter == "xadj":
        g = kerfa.Graph(3, value, [1, 2, 0, 2, 0, 1, 1, 1])
        return repr(g), _cuts(g, [[0, 1, 2], [0, 0, 1], [5, 5, 5]])
    if parameter == "adjncy":
        g = kerfa.Graph(2, [0, 1, 2], value) if len(value) == 2 else kerfa.Graph(1, [0, len(value)], value)
        return repr(g), _cuts(g, [[0, 1], [0, 0], [1, 0, 1, 0, 1]])
    if parameter == "part":
        g = kerfa.Graph(*K4[:4])
        return outcome(lambda: g.edge_cut(value))
    if parameter == "adjwgt":
        # Four leaves of a star stored at its centre only: isolating leaf k cuts weight k,
        # halved toward zero.
        g = kerfa.Graph(5, [0, 4, 4, 4, 4, 4], [1, 2, 3, 4], value)
        return [g.edge_cut([0] + [int(i == k) for i in range(4)]) for k in range(4)]
    if parameter == "vwgt":
        return repr(kerfa.Graph(4, [0] * 5, [], None, value))
    raise AssertionError(parameter)


def place(parameter, value):
    """`value` in the slot of `parameter` of an otherwise valid call; conversions run before any
    length check, so any value shows its conversion failure."""
    if parameter == "part":
        return lambda: kerfa.Graph(0, [0], []).edge_cut(value)
    args = {"n": 0, "xadj": [0], "adjncy": [], "adjwgt": None, "vwgt": None}
    args[parameter] = value
    return lambda: kerfa.Graph(**args)


ARRAY_PARAMETERS = ["xadj", "adjncy", "adjwgt", "vwgt", "part"]
UNSIGNED_ARRAYS = ["xadj", "adjncy", "part"]
SIGNED_ARRAYS = ["adjwgt", "vwgt"]


# ---------------------------------------------------------------- integers


@pytest.mark.parametrize(
    "value, expected",
    [
        pytest.param(3, "Graph(n=3, edges=0)", id="int"),
        pytest.param(True, (ValueError, "xadj must have length n + 1 (2), got 4"), id="bool is 1"),
        pytest.param(Index(3), "Graph(n=3, edges=0)", id="__index__"),
        pytest.param(IntSubclass(3), "Graph(n=3, edges=0)", id="int subclass"),
        pytest.param(np.uint8(3), "Graph(n=3, edges=0)", id="numpy scalar"),
        pytest.param(-1, (OverflowError, "can't convert negative int to unsigned"), id="negative"),
        pytest.param(Index(-1), (OverflowError, "can't convert negative int to unsigned"), id="negative __index__"),
        pytest.param(2**64, (OverflowError, "int too big to convert"), id="2**64"),
        pytest.param(U64_MAX, (ValueError, "xadj must have length n + 1 (18446744073709551616), got 4"),
                     id="2**64-1 converts"),
        pytest.param(3.0, (TypeError, "'float' object cannot be interpreted as an integer"), id="float"),
        pytest.param("3", (TypeError, "'str' object cannot be interpreted as an integer"), id="str"),
        pytest.param(None, (TypeError, "'NoneType' object cannot be interpreted as an integer"), id="None"),
        pytest.param(np.float64(3), (TypeError, "'numpy.float64' object cannot be interpreted as an integer"),
                     id="numpy float"),
        pytest.param(Index("3"), (TypeError, "__index__ returned non-int (type str)"), id="bad __index__"),
        pytest.param(Raises(LookupError, "boom"), (LookupError, "boom"), id="__index__ raises"),
    ],
)
def test_unsigned_scalar(value, expected):
    result = outcome(lambda: probe("n", value))
    if isinstance(expected, str):
        assert result == ("ok", expected)
    else:
        notes = None if expected[0] is ValueError else ["while processing 'n'"]
        assert result == (*expected, notes)


SIGNED_ELEMENTS = [
    pytest.param(I64_MIN, None, id="min"),
    pytest.param(I64_MAX, None, id="max"),
    pytest.param(-7, None, id="negative"),
    pytest.param(True, None, id="bool"),
    pytest.param(Index(-9), None, id="__index__"),
    pytest.param(np.int16(-5), None, id="numpy scalar"),
    pytest.param(2**63, (OverflowError, "int too big to convert"), id="2**63"),
    pytest.param(I64_MIN - 1, (OverflowError, "int too big to convert"), id="below min"),
    pytest.param(1.5, (TypeError, "'float' object cannot be interpreted as an integer"), id="float"),
    pytest.param(None, (TypeError, "'NoneType' object cannot be interpreted as an integer"), id="None"),
]


@pytest.mark.parametrize("value, error", SIGNED_ELEMENTS)
@pytest.mark.parametrize("parameter", SIGNED_ARRAYS)
def test_signed_elements(parameter, value, error):
    result = outcome(lambda: probe(parameter, [5, value, 6, 7]))
    if error is None:
        w = int(value)
        expected = [2, reference.trunc_div(w, 2), 3, 3] if parameter == "adjwgt" else "Graph(n=4, edges=0)"
        assert result == ("ok", expected)
    else:
        assert result == (*error, [f"while processing '{parameter}'"])


UNSIGNED_ELEMENTS = [
    pytest.param(-1, (OverflowError, "can't convert negative int to unsigned"), id="negative"),
    pytest.param(2**64, (OverflowError, "int too big to convert"), id="2**64"),
    pytest.param(1.5, (TypeError, "'float' object cannot be interpreted as an integer"), id="float"),
    pytest.param("0", (TypeError, "'str' object cannot be interpreted as an integer"), id="str item"),
    pytest.param(np.bool_(True), (TypeError, "'numpy.bool' object cannot be interpreted as an integer"),
                 id="numpy bool"),
    pytest.param(Raises(ZeroDivisionError, "item"), (ZeroDivisionError, "item"), id="__index__ raises"),
]


@pytest.mark.parametrize("value, error", UNSIGNED_ELEMENTS)
@pytest.mark.parametrize("parameter", UNSIGNED_ARRAYS)
def test_unsigned_element_errors(parameter, value, error):
    assert outcome(place(parameter, [0, value])) == (*error, [f"while processing '{parameter}'"])


def test_unsigned_elements_cover_the_whole_range():
    g = kerfa.Graph(2, [0, 1, 2], [1, 0])
    assert g.edge_cut([U64_MAX, U64_MAX]) == 0
    assert g.edge_cut([U64_MAX, U64_MAX - 1]) == 1
    assert g.edge_cut([2**63, I64_MAX]) == 1
    assert g.edge_cut([True, 1]) == 0
    # Neighbour ids beyond the signed range reach the checked access unchanged.
    with pytest.raises(BaseException, match="^index 18446744073709551615 out of range for part of length 2$"):
        kerfa.Graph(2, [0, 1, 1], [U64_MAX]).edge_cut([0, 1])


# ---------------------------------------------------------------- refusals


class Outer:
    class Inner:
        pass


class OnlyIter:
    """Iterable, but not a sequence: it has no __getitem__."""

    def __iter__(self):
        return iter([0])


class MappingWithGetitem(dict):
    def __getitem__(self, key):
        return 0


NOT_A_STRING = "a str cannot be converted to an array of integers"

REFUSED = [
    pytest.param("0", NOT_A_STRING, id="str"),
    pytest.param("", NOT_A_STRING, id="empty str"),
    pytest.param(type("Text", (str,), {})("0"), NOT_A_STRING, id="str subclass"),
    pytest.param({0: 0}, "'dict' object is not an instance of 'Sequence'", id="dict"),
    pytest.param(MappingWithGetitem(), "'MappingWithGetitem' object is not an instance of 'Sequence'",
                 id="dict subclass with __getitem__"),
    pytest.param({0}, "'set' object is not an instance of 'Sequence'", id="set"),
    pytest.param(frozenset(), "'frozenset' object is not an instance of 'Sequence'", id="frozenset"),
    pytest.param(iter([0]), "'list_iterator' object is not an instance of 'Sequence'", id="iterator"),
    pytest.param((i for i in [0]), "'generator' object is not an instance of 'Sequence'", id="generator"),
    pytest.param(OnlyIter(), "'OnlyIter' object is not an instance of 'Sequence'", id="iterable only"),
    pytest.param(Outer.Inner(), "'Outer.Inner' object is not an instance of 'Sequence'", id="qualified name"),
    pytest.param(0, "'int' object is not an instance of 'Sequence'", id="int"),
    pytest.param(None, "'None' is not an instance of 'Sequence'", id="None"),
]


@pytest.mark.parametrize("value, message", REFUSED)
@pytest.mark.parametrize("parameter", ARRAY_PARAMETERS)
def test_refused_sequences(parameter, value, message):
    if value is None and parameter in SIGNED_ARRAYS:
        assert outcome(place(parameter, value))[0] == "ok"  # None means "no weights" there
        return
    assert outcome(place(parameter, value)) == (TypeError, message, [f"while processing '{parameter}'"])


# ---------------------------------------------------------------- what a sequence may be


class LyingLength(Generic):
    def __len__(self):
        return 2**62


class BrokenLength(Generic):
    def __len__(self):
        raise RuntimeError("no length")


class NegativeLength(Generic):
    def __len__(self):
        return -1


class HugeLength(Generic):
    def __len__(self):
        return 2**70


class OldStyle:
    """A sequence through __getitem__ alone: iteration stops at IndexError."""

    def __init__(self, values):
        self.values = values

    def __getitem__(self, index):
        return self.values[index]


class AbcSequence(collections.abc.Sequence):
    def __init__(self, values):
        self.values = values

    def __len__(self):
        return len(self.values)

    def __getitem__(self, index):
        return self.values[index]


ACCEPTED = [
    pytest.param(list, id="list"),
    pytest.param(tuple, id="tuple"),
    pytest.param(lambda v: range(v[0], v[-1] + 1), id="range"),
    pytest.param(bytes, id="bytes"),
    pytest.param(bytearray, id="bytearray"),
    pytest.param(lambda v: array.array("q", v), id="array"),
    pytest.param(lambda v: memoryview(array.array("Q", v)), id="memoryview"),
    pytest.param(collections.deque, id="deque"),
    pytest.param(np.array, id="numpy"),
    pytest.param(AbcSequence, id="collections.abc.Sequence"),
    pytest.param(OldStyle, id="__getitem__ only"),
    pytest.param(LyingLength, id="__len__ claims 2**62"),
    pytest.param(BrokenLength, id="__len__ raises"),
    pytest.param(NegativeLength, id="__len__ negative"),
    pytest.param(HugeLength, id="__len__ beyond ssize_t"),
]


@pytest.mark.parametrize("make", ACCEPTED)
@pytest.mark.parametrize("parameter", ["xadj", "adjwgt"])
def test_accepted_sequences(parameter, make):
    values = [0, 1, 2, 3]
    expected = probe(parameter, values)
    assert probe(parameter, make(values)) == expected


def test_empty_sequences():
    for empty in ([], (), range(0), b"", array.array("q"), np.array([], dtype=np.int64), Generic([])):
        assert repr(kerfa.Graph(0, [0], empty, empty, empty)) == "Graph(n=0, edges=0)"
        assert kerfa.Graph(0, [0], []).edge_cut(empty) == 0


class Failing(Generic):
    def __init__(self, wrapped, error, after):
        super().__init__(wrapped)
        self.error, self.after = error, after

    def __iter__(self):
        for i, item in enumerate(self.wrapped):
            if i == self.after:
                raise self.error
            yield item


class NoNotes(Exception):
    def add_note(self, note):
        raise RuntimeError("add_note is broken")


@pytest.mark.parametrize("parameter", ARRAY_PARAMETERS)
def test_iteration_errors_pass_through_with_the_note(parameter):
    error = LookupError("stop")
    result = outcome(place(parameter, Failing([0, 1, 2], error, 2)))
    assert result == (LookupError, "stop", [f"while processing '{parameter}'"])
    # BaseExceptions too, and notes already there stay first.
    interrupt = KeyboardInterrupt("key")
    interrupt.add_note("earlier")
    assert outcome(place(parameter, Failing([0], interrupt, 0))) == (
        KeyboardInterrupt, "key", ["earlier", f"while processing '{parameter}'"])


def test_a_failing_add_note_is_ignored():
    result = outcome(place("xadj", Failing([0], NoNotes("original"), 0)))
    assert result == (NoNotes, "original", None)


# ---------------------------------------------------------------- direct paths against the iteration


def numpy_forms(values):
    """(name, array, faithful) for every integer dtype that holds the values, plus strided,
    reversed, read-only, byte-swapped and unaligned arrays (faithful: iterating them gives the
    values), and arrays that do not hold plain integers (float, bool, 2-D, 0-d, masked)."""
    forms = []
    for dtype in NUMPY_INTEGERS:
        info = np.iinfo(dtype)
        if all(info.min <= v <= info.max for v in values):
            forms.append((f"numpy {np.dtype(dtype).name}", np.array(values, dtype=dtype), True))
    if all(I64_MIN <= v <= I64_MAX for v in values):
        base = np.array(values, dtype=np.int64)
        spread = np.zeros(2 * len(values), dtype=np.int64)
        spread[::2] = base
        frozen = base.copy()
        frozen.flags.writeable = False
        unaligned = np.zeros(8 * len(values) + 1, dtype=np.uint8)[1:].view(np.int64)
        unaligned[:] = base
        forms += [
            ("numpy strided", spread[::2], True),
            ("numpy reversed view", base[::-1].copy()[::-1], True),
            ("numpy read-only", frozen, True),
            ("numpy big-endian", base.astype(">i8"), True),
            ("numpy unaligned", unaligned, True),
            ("numpy object", np.array(values, dtype=object), True),
            ("numpy float", base.astype(np.float64), False),
            ("numpy bool", base.astype(bool), False),
            ("numpy 2-D", base.reshape(1, -1), False),
            ("numpy column", base.reshape(-1, 1), False),
        ]
        if values:
            forms.append(("numpy 0-d", np.array(values[0]), False))
            forms.append(("numpy masked", np.ma.array(base, mask=[i % 2 for i in range(len(values))]), False))
    return forms


def containers(values):
    """(name, object, faithful) for every container form that can hold `values`."""
    forms = [("list", list(values), True), ("tuple", tuple(values), True),
             ("list of __index__", [Index(int(v)) for v in values], True)]
    if all(I64_MIN <= v <= I64_MAX for v in values):
        forms.append(("list of numpy scalars", [np.int64(v) for v in values], True))
    if len(values) >= 2 and values[1] != values[0]:
        step = values[1] - values[0]
        if list(range(values[0], values[0] + step * len(values), step)) == values:
            forms.append(("range", range(values[0], values[0] + step * len(values), step), True))
    for code in ARRAY_INTEGERS:
        try:
            a = array.array(code, values)
        except OverflowError:
            continue
        forms.append((f"array '{code}'", a, True))
        forms.append((f"memoryview '{code}'", memoryview(a), True))
    if all(0 <= v < 256 for v in values):
        forms += [("bytes", bytes(values), True), ("bytearray", bytearray(values), True)]
        forms.append(("memoryview 'c'", memoryview(bytes(values)).cast("c"), False))
        forms.append(("memoryview '?'", memoryview(bytes(values)).cast("?"), False))
    return forms + numpy_forms(values)


VALUE_SETS = [
    pytest.param([0, 1, 2, 3], id="small"),
    pytest.param([3, 1, 0, 2, 4], id="unordered"),
    pytest.param([0, 2, 4, 6], id="arithmetic"),
    pytest.param([6, 4, 2, 0], id="descending"),
    pytest.param([0, -1, 2, 3], id="negative"),
    pytest.param([0, 200, 255, 17], id="bytes range"),
    pytest.param([0, 40000, 70000, 3], id="beyond 16 bits"),
    pytest.param([1, 2**31, 2**32 + 5, 0], id="beyond 32 bits"),
    pytest.param([I64_MAX, 0, I64_MIN, 5], id="signed extremes"),
    pytest.param([2**63, U64_MAX, 0, 1], id="unsigned extremes"),
    pytest.param([0, 1, 2**64, 3], id="too big for any"),
    pytest.param([0, True, False, 1], id="bools"),
    pytest.param([], id="empty"),
]


@pytest.mark.parametrize("values", VALUE_SETS)
@pytest.mark.parametrize("parameter", ARRAY_PARAMETERS)
def test_every_container_converts_like_the_iteration(parameter, values):
    # Only values of the probed length make graphs; everything else still compares errors.
    for name, container, _ in containers(values):
        direct = outcome(lambda: probe(parameter, container))
        generic = outcome(lambda: probe(parameter, Generic(container)))
        assert direct == generic, f"{parameter} from {name} {values!r}: {direct!r} != {generic!r}"


@pytest.mark.parametrize(
    "value",
    [
        pytest.param(range(0, 10, 3), id="step 3"),
        pytest.param(range(10, -10, -3), id="negative step"),
        pytest.param(range(10, 0), id="empty"),
        pytest.param(range(0, 10, -1), id="empty backwards"),
        pytest.param(range(-3, 3), id="through zero"),
        pytest.param(range(I64_MIN, I64_MIN + 3), id="from the signed minimum"),
        pytest.param(range(I64_MAX - 2, I64_MAX + 3), id="across the signed maximum"),
        pytest.param(range(U64_MAX - 2, U64_MAX + 1), id="up to the unsigned maximum"),
        pytest.param(range(U64_MAX - 1, U64_MAX + 2), id="past the unsigned maximum"),
        pytest.param(range(I64_MIN, I64_MAX, 2**62), id="huge step"),
        pytest.param(range(I64_MAX, I64_MIN, -(2**62)), id="huge negative step"),
        pytest.param(range(2**80, 2**80 + 2), id="beyond 64 bits"),
        pytest.param(range(5, 5 + 3 * 2**61, 2**61), id="length overflow guard"),
    ],
)
@pytest.mark.parametrize("parameter", ARRAY_PARAMETERS)
def test_ranges_convert_like_the_iteration(parameter, value):
    direct = outcome(lambda: probe(parameter, value))
    generic = outcome(lambda: probe(parameter, Generic(value)))
    assert direct == generic, f"{parameter} from {value!r}"


def reversed_iteration(base):
    """A subclass of `base` whose iteration runs backwards: its storage and its iteration differ,
    and the conversion must follow the iteration."""
    return type(f"Reversed{base.__name__}", (base,), {"__iter__": lambda self: iter(list(base.__iter__(self))[::-1])})


@pytest.mark.parametrize(
    "make",
    [
        pytest.param(lambda v: reversed_iteration(list)(v), id="list"),
        pytest.param(lambda v: reversed_iteration(tuple)(v), id="tuple"),
        pytest.param(lambda v: reversed_iteration(bytes)(v), id="bytes"),
        pytest.param(lambda v: reversed_iteration(bytearray)(v), id="bytearray"),
        pytest.param(lambda v: reversed_iteration(array.array)("q", v), id="array"),
        pytest.param(lambda v: np.array(v).view(reversed_iteration(np.ndarray)), id="numpy"),
    ],
)
def test_subclasses_are_iterated(make):
    values = [0, 0, 1, 3]  # backwards: [3, 1, 0, 0]
    assert probe("xadj", make(values)) == probe("xadj", values[::-1])
    assert probe("adjwgt", make(values)) == probe("adjwgt", values[::-1])


def test_an_absurd_range_fails_with_memory_error_at_once():
    with pytest.raises(MemoryError):
        kerfa.Graph(0, range(2**62), [])


def test_released_memoryview_fails_like_the_iteration():
    view = memoryview(array.array("q", [0, 1]))
    view.release()
    assert outcome(place("xadj", view)) == outcome(place("xadj", Generic(view)))
    assert outcome(place("xadj", view))[0] is ValueError


def test_the_graph_keeps_its_own_copy_of_the_arrays():
    xadj = np.array([0, 2, 4, 6], dtype=np.uint64)
    adjncy = array.array("Q", [1, 2, 0, 2, 0, 1])
    adjwgt = np.array([1, 2, 1, 3, 2, 3])
    vwgt = bytearray([1, 1, 1])
    g = kerfa.Graph(3, xadj, adjncy, adjwgt, vwgt)
    part = np.array([0, 0, 1])
    assert g.edge_cut(part) == 5
    xadj[:] = 0
    adjncy[0] = 7
    adjwgt *= 100
    vwgt[0] = 9
    part[:] = 0
    assert g.edge_cut([0, 0, 1]) == 5
    assert repr(g) == "Graph(n=3, edges=6)"


# ---------------------------------------------------------------- whole graphs through random containers


def observe(n, xadj, adjncy, adjwgt, vwgt):
    """What a Graph built from these arguments shows: its printed form and several edge cuts."""
    g = kerfa.Graph(n, xadj, adjncy, adjwgt, vwgt)
    parts = [list(range(n)), [0] * n, [u % 2 for u in range(n)], [u // 3 for u in range(n)]]
    return repr(g), [outcome(lambda p=p: g.edge_cut(p)) for p in parts]


@settings(max_examples=150, deadline=None)
@given(
    graph=st.one_of(graphs.graphs(max_n=12), graphs.malformed_graphs(max_n=8)),
    choices=st.lists(st.integers(0, 10**6), min_size=4, max_size=4),
)
def test_graphs_from_any_container_equal_graphs_from_lists(graph, choices):
    n, *lists = graph
    chosen = [containers(values)[c % len(containers(values))] for values, c in zip(lists, choices)]
    objects = [form[1] for form in chosen]
    for i in (2, 3):  # an empty weight list stands for "no weights"
        if not lists[i]:
            objects[i] = None
    names = [form[0] for form in chosen]
    direct = outcome(lambda: observe(n, *objects))
    generic = outcome(lambda: observe(n, *(None if o is None else Generic(o) for o in objects)))
    assert direct == generic, names
    if all(form[2] for form in chosen):
        assert direct == outcome(lambda: observe(n, lists[0], lists[1], lists[2] or None, lists[3] or None)), names


def test_large_arrays_take_the_direct_paths_without_change():
    m = 200_000
    rng = np.random.default_rng(5)
    part = rng.integers(0, 4, size=m)
    g = kerfa.Graph(m, np.arange(m + 1), (np.arange(m) + 1) % m, rng.integers(-9, 9, size=m))
    expected = g.edge_cut(part.tolist())
    for form in (part, part.astype(np.uint8), array.array("b", part.tolist()), tuple(part.tolist()),
                 bytes(part.astype(np.uint8))):
        assert g.edge_cut(form) == expected, type(form)
