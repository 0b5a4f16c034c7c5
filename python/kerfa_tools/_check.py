"""check(): the rules that CSR arrays must meet for kerfa to partition them as the user means them.

kerfa.Graph checks three lengths and nothing else; these rules are the rest. Each is vectorised:
the arrays are read in steps of CHUNK entries, and the one costly step is a single sort of the
adjacency entries that point to a lower id (see `first_unpaired`).
"""

import dataclasses
import operator
from collections.abc import Sequence
from typing import Any, SupportsIndex

import numpy as np
from numpy.typing import NDArray

from kerfa_tools._record import GraphError

INT64_MAX = 2**63 - 1
# Entries per step of the loops below: numpy's cost per call is small against 2^16 items, and the
# step's temporaries (half a megabyte each) stay in the cache and are reused, not freshly mapped.
CHUNK = 1 << 16

Integers = NDArray[np.integer[Any]]
ArrayInput = Sequence[SupportsIndex] | NDArray[Any] | bytes | bytearray | memoryview


def vertex_count(n: SupportsIndex) -> int:
    """`n` as an int: TypeError when it is not an integer, GraphError when it is negative."""
    count = operator.index(n)
    if count < 0:
        raise GraphError(f"n: the vertex count is {count}; it must be 0 or more", rule="n")
    return count


def integer_array(name: str, values: object, *, weights: bool) -> Integers:
    """`values` as a one-dimensional numpy integer array (numpy input is not copied).

    Takes what kerfa.Graph takes: a sequence of integers, a buffer, a numpy integer array. Refuses,
    as kerfa would, floats (even whole ones: kerfa refuses every float item), numpy bool arrays,
    and weights outside the signed 64-bit range; TypeError when `values` is no sequence at all.
    """
    if isinstance(values, (bytes, bytearray)):
        return np.frombuffer(values, dtype=np.uint8)
    array_like = isinstance(values, (Sequence, np.ndarray)) or hasattr(values, "__array__") or _is_buffer(values)
    if isinstance(values, str) or not array_like:
        raise TypeError(f"{name} must be a sequence of integers or a numpy integer array, not "
                        f"{type(values).__name__}")
    if isinstance(values, Sequence) and not isinstance(values, (list, tuple, range)):
        values = list(values)  # a sequence type of the caller's own, iterated once as kerfa does
    array = np.asarray(values)
    if array.ndim != 1:
        raise GraphError(f"integers: {name} must be one-dimensional, but has shape {array.shape}", rule="integers")
    if len(array) == 0:
        return np.zeros(0, dtype=np.int64)
    kind = array.dtype.kind
    if kind == "b" and not isinstance(values, np.ndarray):
        array = array.astype(np.int64)  # Python's bools are integers to kerfa; numpy's bools are not
    elif kind == "O" or (kind not in "iu" and not isinstance(values, np.ndarray)):
        # numpy makes a list float (or str, ...) when it holds one such item, and float when it holds
        # ints beyond the 64-bit ranges: read such a list item by item, as kerfa does
        array = _object_integers(name, np.asarray(values, dtype=object), weights)
    elif kind not in "iu":
        raise GraphError(
            f"integers: {name} holds {array.dtype} values, but kerfa takes integers only: convert whole "
            f"numbers with .astype(np.int64), and round others first (scaled to keep precision, e.g. "
            f"np.rint(1000 * w).astype(np.int64))", rule="integers")
    if weights and array.dtype == np.uint64 and int(array.max()) > INT64_MAX:
        i = int(np.argmax(array > INT64_MAX))
        raise _outside_int64(name, i, int(array[i]))
    return array


def _place(name: str, i: int) -> dict[str, int]:
    """Item i of an array as GraphError's place: an entry of adjncy and adjwgt, a vertex of xadj and vwgt."""
    return {"entry": i} if name in ("adjncy", "adjwgt") else {"vertex": i}


def _is_buffer(values: object) -> bool:
    try:
        memoryview(values)  # type: ignore[arg-type]
    except TypeError:
        return False
    return True


def _object_integers(name: str, array: NDArray[Any], weights: bool) -> Integers:
    """An array of Python objects (integers beyond int64, or items of mixed types) checked item by
    item, as kerfa converts them: each through __index__."""
    items = []
    for i, item in enumerate(array.tolist()):
        try:
            items.append(operator.index(item))
        except TypeError:
            raise GraphError(f"integers: {name}[{i}] = {item!r} is not an integer; kerfa takes integers only",
                             rule="integers", **_place(name, i)) from None
    low, high = (-(2**63), INT64_MAX) if weights else (-(2**63), 2**64 - 1)
    for i, value in enumerate(items):
        if not low <= value <= high:
            if weights:
                raise _outside_int64(name, i, value)
            raise GraphError(f"integers: {name}[{i}] = {value} lies outside the range 0 .. 2**64 - 1 that "
                             f"kerfa reads ids and offsets in", rule="integers", **_place(name, i))
    if all(value >= 0 for value in items):
        return np.array(items, dtype=np.uint64)
    if any(value > INT64_MAX for value in items):
        i = next(i for i, value in enumerate(items) if value > INT64_MAX)
        raise GraphError(f"integers: {name}[{i}] = {items[i]} is beyond 2**63 - 1 while other items are "
                         f"negative, which no 64-bit array holds", rule="integers", **_place(name, i))
    return np.array(items, dtype=np.int64)


def _outside_int64(name: str, i: int, value: int) -> GraphError:
    return GraphError(f"integers: {name}[{i}] = {value} lies outside the signed 64-bit range of kerfa's "
                      f"weights, -2**63 .. 2**63 - 1; scale the weights down", rule="integers", **_place(name, i))


def vertex_of(xadj: Integers, entry: int) -> int:
    """The vertex whose list holds adjacency entry `entry` (offsets already checked)."""
    return int(np.searchsorted(xadj, entry, side="right")) - 1


def check_lengths(n: int, xadj: Integers, adjncy: Integers, adjwgt: Integers | None,
                  vwgt: Integers | None) -> None:
    if len(xadj) != n + 1:
        raise GraphError(f"lengths: xadj has {len(xadj)} offsets, but n = {n} needs n + 1 = {n + 1}: one "
                         f"where each vertex's list begins, and one where the last ends", rule="lengths")
    if adjwgt is not None and len(adjwgt) != len(adjncy):
        raise GraphError(f"lengths: adjwgt has {len(adjwgt)} weights for the {len(adjncy)} entries of adjncy; "
                         f"give one weight per entry (an edge's weight at both of its ends), or None",
                         rule="lengths")
    if vwgt is not None and len(vwgt) != n:
        raise GraphError(f"lengths: vwgt has {len(vwgt)} weights for n = {n} vertices; give one weight per "
                         f"vertex, or None", rule="lengths")


def check_offsets(n: int, xadj: Integers, entries: int) -> None:
    first = int(xadj[0])
    if first != 0:
        raise GraphError(f"offsets: xadj[0] = {first}, but the offsets start at 0 (vertex 0's list begins at "
                         f"adjncy[0]); offsets that count from 1 need 1 subtracted from each of them",
                         rule="offsets", vertex=0)
    if n and np.any(decreasing := xadj[1:] < xadj[:-1]):
        u = int(np.argmax(decreasing))
        raise GraphError(f"offsets: xadj[{u + 1}] = {xadj[u + 1]} is below xadj[{u}] = {xadj[u]}: vertex {u}'s "
                         f"list would end before it begins; offsets never decrease (xadj[u + 1] - xadj[u] is "
                         f"the number of u's neighbours)", rule="offsets", vertex=u)
    last = int(xadj[-1])
    if last > entries:
        u = int(np.argmax(xadj[1:] > entries))
        raise GraphError(f"offsets: xadj[{u + 1}] = {xadj[u + 1]} lies past the end of adjncy, which has "
                         f"{entries} entries: vertex {u}'s list runs beyond it; the last offset, xadj[n], is "
                         f"len(adjncy)", rule="offsets", vertex=u)
    if last < entries:
        raise GraphError(f"offsets: xadj[n] = xadj[{n}] = {last}, but adjncy has {entries} entries: entries "
                         f"{last} .. {entries - 1} belong to no vertex's list; the last offset is len(adjncy)",
                         rule="offsets", vertex=n - 1 if n else None)


def check_ids(n: int, xadj: Integers, adjncy: Integers) -> None:
    if len(adjncy) == 0:
        return
    low, high = int(adjncy.min()), int(adjncy.max())
    if low >= 0 and high < n:
        return
    e = int(np.argmax((adjncy < 0) | (adjncy >= n)))
    u = vertex_of(xadj, e)
    hint = (f"; every id lies in 1 .. n, so these look like one-based ids: subtract 1 from adjncy"
            if low >= 1 and high == n else "")
    raise GraphError(f"ids: adjncy[{e}] = {adjncy[e]}, in vertex {u}'s list, is no vertex of this graph: ids run "
                     f"from 0 to n - 1 = {n - 1}{hint}", rule="ids", vertex=u, entry=e)


# ---------------------------------------------------------------- every edge at both ends


@dataclasses.dataclass
class Unpaired:
    """An adjacency entry u -> v that breaks the pairing of entries: a self-loop (u == v), or an
    entry that no entry v -> u of the same weight matches.

    `mirror` is an entry v -> u of another weight (-1 when there is none), and `listed` says
    whether v's list names u at all (then it does so fewer times than u's names v, with this
    weight when `weighed`)."""

    entry: int
    vertex: int
    neighbour: int
    weight: int | None
    mirror: int = -1
    mirror_weight: int | None = None
    listed: bool = False
    weighed: bool = True  # whether the pairing failed for this weight (else for the ids alone)

    @property
    def self_loop(self) -> bool:
        return self.vertex == self.neighbour


def first_unpaired(n: int, xadj: Integers, adjncy: Integers, adjwgt: Integers | None) -> Unpaired | None:
    """The first self-loop in entry order, else an entry without its mirror; None when every entry
    u -> v (weight w) is matched by its own entry v -> u of weight w.

    Offsets and ids must already be valid. The entries, as triples of their smaller id, larger id
    and weight, form one multiset for those pointing up (u < v) and one for those pointing down; the
    graph is symmetric exactly when the two multisets are equal, that is, when both sorted are the
    same sequence. Each entry becomes one unsigned 64-bit number, (min * n + max) * span + (weight -
    smallest weight), which sorts like the triple. The upward entries come in ascending order
    already when every list is sorted, so usually only the downward half is sorted: a single
    in-place sort of half the entries. The first place where the two sorted halves differ names a
    value that occurs more often on its own side, so one of its entries lacks a partner.

    When the weights spread too far to pack with the ids, the ids alone make the number and the
    weights travel beside it, the downward half ordered by an argsort; within runs of one pair of
    ids (parallel entries) the weights are then sorted too. Ids beyond 2^32, whose pairs no 64-bit
    number holds, sort as (min, max, weight) rows.
    """
    entries = len(adjncy)
    smallest = int(adjwgt.min()) if adjwgt is not None and entries else 0
    span = int(adjwgt.max()) - smallest + 1 if adjwgt is not None and entries else 1
    mode = pairing_mode(n, span)
    # Up entries fill the columns from the front, down entries from the back.
    columns = [np.empty(entries, dtype=np.uint64) for _ in range({"packed": 1, "beside": 2, "rows": 3}[mode])]
    up_count = down_count = 0
    up_sorted = True
    previous_up = -1
    scale = np.uint64(n)
    starts = np.searchsorted(xadj, np.arange(0, entries, CHUNK), side="right") - 1
    bounds = [int(u) for u in np.unique(starts)] + [n]
    for v0, v1 in zip(bounds[:-1], bounds[1:]):
        e0, e1 = int(xadj[v0]), int(xadj[v1])
        if e0 == e1:
            continue
        degree = np.diff(xadj[v0:v1 + 1]).astype(np.int64)
        source = np.repeat(np.arange(v0, v1, dtype=np.uint64), degree)
        target = adjncy[e0:e1].astype(np.uint64)
        loop = source == target
        if loop.any():
            e = e0 + int(np.argmax(loop))
            return Unpaired(e, int(adjncy[e]), int(adjncy[e]), None if adjwgt is None else int(adjwgt[e]))
        up = source < target
        down = ~up
        # The weight as an unsigned number that sorts like it: weight - smallest, modulo 2^64.
        weight = None if adjwgt is None else (
            adjwgt[e0:e1].astype(np.int64).view(np.uint64) - np.uint64(smallest % 2**64))
        if mode == "rows":
            parts = [np.minimum(source, target), np.maximum(source, target),
                     np.zeros(e1 - e0, dtype=np.uint64) if weight is None else weight]
        else:
            key = np.minimum(source, target) * scale + np.maximum(source, target)
            if mode == "packed":
                parts = [key if weight is None else key * np.uint64(span) + weight]
            else:
                parts = [key, np.zeros(e1 - e0, dtype=np.uint64) if weight is None else weight]
        ups, downs = int(np.count_nonzero(up)), e1 - e0
        downs -= ups
        for column, part in zip(columns, parts):
            np.compress(up, part, out=column[up_count:up_count + ups])
            np.compress(down, part, out=column[entries - down_count - downs:entries - down_count])
        if ups and up_sorted:  # still ascending, across steps too?
            written = columns[0][up_count:up_count + ups]
            up_sorted = int(written[0]) >= previous_up and bool(np.all(written[1:] >= written[:-1]))
            previous_up = int(written[-1])
        up_count += ups
        down_count += downs

    up_half, down_half = slice(0, up_count), slice(up_count, entries)
    even = up_count == down_count
    weighed = adjwgt is not None  # whether the entry found lacks a partner of its own weight
    if mode == "packed":
        up_values, down_values = columns[0][up_half], columns[0][down_half]
        if not up_sorted:
            up_values.sort()
        down_values.sort()
        if even and np.array_equal(up_values, down_values):
            return None
        side, row = _first_surplus(up_values[:, np.newaxis], down_values[:, np.newaxis])
        pair_key, code = divmod(row[0], span)
        low_id, high_id = divmod(pair_key, n)
    elif mode == "beside":
        up_order = None if up_sorted else np.argsort(columns[0][up_half])
        down_order = np.argsort(columns[0][down_half])
        up_keys = columns[0][up_half] if up_order is None else columns[0][up_half][up_order]
        down_keys = columns[0][down_half][down_order]
        if not (even and np.array_equal(up_keys, down_keys)):  # the ids alone disagree
            side, row = _first_surplus(up_keys[:, np.newaxis], down_keys[:, np.newaxis])
            low_id, high_id = divmod(row[0], n)
            code, weighed = 0, False
        else:
            up_codes = columns[1][up_half] if up_order is None else columns[1][up_half][up_order]
            down_codes = columns[1][down_half][down_order]
            repeated = np.zeros(up_count, dtype=bool)  # entries in runs of one pair of ids
            same = up_keys[1:] == up_keys[:-1]
            repeated[1:] |= same
            repeated[:-1] |= same
            if repeated.any():  # sort the weights within each run, on both sides alike
                at = np.flatnonzero(repeated)
                up_codes[at] = up_codes[at][np.lexsort((up_codes[at], up_keys[at]))]
                down_codes[at] = down_codes[at][np.lexsort((down_codes[at], down_keys[at]))]
            differs = up_codes != down_codes
            if not differs.any():
                return None
            i = int(np.argmax(differs))
            side = "up" if up_codes[i] < down_codes[i] else "down"
            code = int(min(up_codes[i], down_codes[i]))
            low_id, high_id = divmod(int(up_keys[i]), n)
    else:
        halves = []
        for half in (up_half, down_half):
            rows = np.stack([column[half] for column in columns], axis=1)
            halves.append(rows[np.lexsort(rows.T[::-1])])
        if even and np.array_equal(halves[0], halves[1]):
            return None
        side, row = _first_surplus(halves[0], halves[1])
        low_id, high_id, code = row
    u, v = (low_id, high_id) if side == "up" else (high_id, low_id)
    return _describe(xadj, adjncy, adjwgt, u, v, smallest + code if weighed else None)


def pairing_mode(n: int, span: int) -> str:
    """How first_unpaired sorts the entries of a graph of n vertices whose weights spread over
    `span` values: "packed" when a 64-bit number holds the pair of ids and the weight, "beside"
    when it holds the pair, "rows" otherwise."""
    if n * n * span <= 2**64:
        return "packed"
    return "beside" if n * n <= 2**64 else "rows"


def _first_surplus(up: NDArray[np.uint64], down: NDArray[np.uint64]) -> tuple[str, list[int]]:
    """The side ("up" or "down") and the row of an entry without partner, at the first place where
    the two sorted lists of rows differ (one of them may just be longer)."""
    common = min(len(up), len(down))
    differs = np.any(up[:common] != down[:common], axis=1)
    i = int(np.argmax(differs)) if differs.any() else common
    if i == len(down) or (i < len(up) and up[i].tolist() < down[i].tolist()):
        return "up", [int(x) for x in up[i]]
    return "down", [int(x) for x in down[i]]


def _describe(xadj: Integers, adjncy: Integers, adjwgt: Integers | None, u: int, v: int,
              weight: int | None) -> Unpaired:
    """The unpaired entry u -> v: the last such entry in u's list (of `weight` when the pairing
    failed for that weight, of any weight when it is None), and what v's list holds of u."""
    mine = np.arange(int(xadj[u]), int(xadj[u + 1]))
    match = adjncy[mine] == v
    if adjwgt is not None and weight is not None:
        match &= adjwgt[mine] == weight
    entry = int(mine[np.flatnonzero(match)[-1]])
    theirs = np.arange(int(xadj[v]), int(xadj[v + 1]))
    back = theirs[adjncy[theirs] == u]
    shown = None if adjwgt is None else int(adjwgt[entry])
    if adjwgt is None or weight is None:
        return Unpaired(entry, u, v, shown, listed=bool(len(back)), weighed=False)
    other = back[adjwgt[back] != weight]
    if len(other) == 0:
        return Unpaired(entry, u, v, shown, listed=bool(len(back)))
    mirror = int(other[0])
    return Unpaired(entry, u, v, shown, mirror, int(adjwgt[mirror]), True)


# ---------------------------------------------------------------- weight sums


def first_excess(weights: Integers | None) -> tuple[int, int] | None:
    """(total, index) when the absolute values of `weights` add up to more than 2^63 - 1: their
    exact total, and the first index where the running total passes 2^63 - 1. None otherwise.

    Exact at any length: each magnitude (up to 2^63) is split into its high and low 32 bits, whose
    sums fit 64 bits for up to 2^31 items a step."""
    if weights is None or len(weights) == 0:
        return None
    if weights.dtype.itemsize <= 4 and len(weights) < 2**31:
        return None  # at most 2^31 each: the total stays below 2^62
    largest = max(abs(int(weights.min())), abs(int(weights.max())))
    if largest * len(weights) <= INT64_MAX:
        return None
    total = 0
    found: int | None = None
    for start in range(0, len(weights), CHUNK):
        magnitude = _magnitudes(weights[start:start + CHUNK])
        high, low = magnitude >> np.uint64(32), magnitude & np.uint64(0xFFFFFFFF)
        step = (int(high.sum()) << 32) + int(low.sum())
        if found is None and total + step > INT64_MAX:
            high_sums, low_sums = np.cumsum(high), np.cumsum(low)
            first, last = 0, len(magnitude) - 1  # the running total is non-decreasing: bisect
            while first < last:
                middle = (first + last) // 2
                if total + (int(high_sums[middle]) << 32) + int(low_sums[middle]) > INT64_MAX:
                    last = middle
                else:
                    first = middle + 1
            found = start + first
        total += step
    return None if found is None else (total, found)


def _magnitudes(weights: Integers) -> NDArray[np.uint64]:
    if weights.dtype.kind == "u":
        return weights.astype(np.uint64)
    signed = weights.astype(np.int64)
    magnitude = signed.view(np.uint64).copy()
    negative = signed < 0
    magnitude[negative] = np.uint64(0) - magnitude[negative]  # |-2^63| = 2^63 fits unsigned
    return magnitude


def check_weight_sums(xadj: Integers, adjwgt: Integers | None, vwgt: Integers | None) -> None:
    excess = first_excess(adjwgt)
    if excess is not None:
        total, e = excess
        u = vertex_of(xadj, e)
        raise GraphError(
            f"weight sum: the edge weights' absolute values add up to {total} over the entries of adjncy (each "
            f"edge counted at both of its ends), beyond 2**63 - 1, so kerfa's 64-bit sums of them (cuts, gains, "
            f"coarse edge weights) could wrap around; the running total passes 2**63 - 1 at adjwgt[{e}], in "
            f"vertex {u}'s list: scale the edge weights down", rule="weight sum", vertex=u, entry=e)
    excess = first_excess(vwgt)
    if excess is not None:
        total, u = excess
        raise GraphError(
            f"weight sum: the vertex weights' absolute values add up to {total}, beyond 2**63 - 1, so kerfa's "
            f"64-bit part weights could wrap around; the running total passes 2**63 - 1 at vwgt[{u}] (vertex "
            f"{u}): scale the vertex weights down", rule="weight sum", vertex=u)


# ---------------------------------------------------------------- check


def unpaired_error(unpaired: Unpaired, xadj: Integers) -> GraphError:
    e, u, v, w = unpaired.entry, unpaired.vertex, unpaired.neighbour, unpaired.weight
    if unpaired.self_loop:
        return GraphError(f"self-loop: adjncy[{e}] = {u} lies in vertex {u}'s own list; a self-loop is never cut, "
                          f"yet kerfa counts its weight against every move of the vertex: drop the entry "
                          f"(from_edges and from_scipy drop self-loops)", rule="self-loop", vertex=u, entry=e)
    weighs = "" if w is None else f", weight {w}"
    theirs = f"adjncy[{xadj[v]}:{xadj[v + 1]}]"
    if unpaired.mirror >= 0:
        what = (f"edge {u}-{v} weighs {w} at adjncy[{e}] (vertex {u}'s list) but {unpaired.mirror_weight} at "
                f"adjncy[{unpaired.mirror}] (vertex {v}'s list)")
    elif unpaired.listed:
        what = (f"adjncy[{e}] = {v} (vertex {u} -> {v}{weighs}) has no partner: vertex {v}'s list, {theirs}, "
                f"names {u} fewer times{' with that weight' if w is not None and unpaired.weighed else ''} than "
                f"vertex {u}'s names {v}")
    else:
        what = (f"adjncy[{e}] = {v} (vertex {u} -> {v}{weighs}) is stored at one end only: vertex {v}'s list, "
                f"{theirs}, does not name {u}")
    return GraphError(f"symmetry: {what}. Store every edge at both of its ends with one weight (from_edges builds "
                      f"such lists from each edge given once)", rule="symmetry", vertex=u, entry=e)


def check(n: SupportsIndex, xadj: ArrayInput, adjncy: ArrayInput, adjwgt: ArrayInput | None = None,
          vwgt: ArrayInput | None = None) -> None:
    """Returns None when kerfa partitions the graph as meant; raises GraphError otherwise.

    Takes the arguments of kerfa.Graph, as lists, buffers or numpy integer arrays, and changes none
    of them. The rules, checked in this order (the error names the first one broken, at its first
    place):

    - integers: integer items only, as kerfa takes them (no floats, not even whole ones, and no
      numpy bool arrays), weights within -2**63 .. 2**63 - 1;
    - lengths: n + 1 offsets, one edge weight per entry of adjncy, one vertex weight per vertex;
    - offsets: xadj starts at 0, never decreases, and ends at len(adjncy);
    - ids: every entry of adjncy lies in 0 .. n - 1;
    - self-loop: no vertex lists itself;
    - symmetry: every entry u -> v of weight w has its own entry v -> u of weight w. Repeated
      entries are allowed when both ends repeat them alike; they count as parallel edges;
    - weight sum: the absolute values of the edge weights, summed over all entries of adjncy
      (every edge counted at both of its ends), are at most 2**63 - 1, and so are the absolute
      values of the vertex weights. Every sum that kerfa forms (coarse edge weights, connections,
      part weights, cut totals) is a sum over some of those entries or vertices, and every
      difference it forms (a gain: connection - internal weight) one of two sums over disjoint
      entries, so none of them can then leave the signed 64-bit range and wrap around.

    Zero and negative weights are accepted: kerfa uses them as given. A graph that passes never
    ends in kerfa.InternalError, and its edge_cut is the weight of the undirected edges whose ends
    lie in different parts. TypeError when n or an array is not an integer or a sequence at all.
    """
    count = vertex_count(n)
    offsets = integer_array("xadj", xadj, weights=False)
    neighbours = integer_array("adjncy", adjncy, weights=False)
    edge_weights = None if adjwgt is None else integer_array("adjwgt", adjwgt, weights=True)
    vertex_weights = None if vwgt is None else integer_array("vwgt", vwgt, weights=True)
    check_lengths(count, offsets, neighbours, edge_weights, vertex_weights)
    check_offsets(count, offsets, len(neighbours))
    check_ids(count, offsets, neighbours)
    unpaired = first_unpaired(count, offsets, neighbours, edge_weights)
    if unpaired is not None:
        raise unpaired_error(unpaired, offsets)
    check_weight_sums(offsets, edge_weights, vertex_weights)
