"""The rules shared by the checker, the builders and the file reader: one unsigned 64-bit key per
pair of vertex ids, the pairing of every entry u -> v with its mirror v -> u, and the weight-sum
bound."""

import dataclasses

import numpy as np
from numpy.typing import NDArray

from kerfa_tools._arrays import CHUNK, INT64_MAX, Integers


def pair_keys(n: int, first: Integers, second: Integers) -> NDArray[np.uint64]:
    """first * n + second as unsigned 64-bit keys, which sort like the pairs (first, second) when
    n * n <= 2**64 (see `pairs_fit`)."""
    return first.astype(np.uint64) * np.uint64(n) + second.astype(np.uint64)


def pairs_fit(n: int, span: int = 1) -> bool:
    """Whether one unsigned 64-bit key holds a pair of ids below n and a number below span."""
    return n * n * span <= 2**64


def id_bits(n: int) -> int:
    """The bits of the largest id below n."""
    return max(n - 1, 0).bit_length()


def shifted_pair_keys(first: Integers, second: Integers, bits: int, tag: Integers | None, tag_bits: int,
                      out: NDArray[np.uint64]) -> None:
    """((first << bits) | second) << tag_bits | tag into `out`, for ids below 2**bits and
    non-negative tags below 2**tag_bits: keys that sort like the triples (first, second, tag), in
    whole-array shifts and ors where pair_keys multiplies (the builders split them the same way)."""
    np.left_shift(_unsigned(first), np.uint64(bits), out=out)
    np.bitwise_or(out, _unsigned(second), out=out)
    if tag is not None:
        np.left_shift(out, np.uint64(tag_bits), out=out)
        np.bitwise_or(out, _unsigned(tag), out=out)


def _unsigned(ids: Integers) -> NDArray[np.uint64]:
    """Non-negative ids as uint64, without a copy when they are 64-bit already."""
    return ids.view(np.uint64) if ids.dtype.itemsize == 8 else ids.astype(np.uint64)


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
    starts = np.searchsorted(xadj, np.arange(0, entries, CHUNK), side="right") - 1
    # starts is ascending: its distinct values are those that differ from their predecessor
    distinct = np.ones(len(starts), dtype=bool)
    distinct[1:] = starts[1:] != starts[:-1]
    bounds = [int(u) for u in starts[distinct]] + [n]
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
            key = pair_keys(n, np.minimum(source, target), np.maximum(source, target))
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
    if pairs_fit(n, span):
        return "packed"
    return "beside" if pairs_fit(n) else "rows"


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


