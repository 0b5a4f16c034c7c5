"""What a part vector weighs: each part's weight, and the largest part over the average."""

import operator
from typing import SupportsIndex

import numpy as np
from numpy.typing import ArrayLike

from kerfa_tools._arrays import IntArray, NotWhole, whole_numbers
from kerfa_tools._errors import GraphError
from kerfa_tools._pairing import first_excess

# Each weight, offset by 2^63 to make it unsigned, splits into three pieces of 22 bits or fewer,
# whose sums over up to 2^31 vertices stay below 2^53, where float64 (numpy's bincount) is exact.
PIECES = (0, 22, 43)


def part_weights(part: ArrayLike, nparts: SupportsIndex, vwgt: ArrayLike | None = None) -> IntArray:
    """The weight of each of the `nparts` parts, as an int64 array: the number of vertices in each
    part without `vwgt`, else the sum of their weights. Parts that hold no vertex weigh 0.

    `part` gives each vertex's part id (kerfa.partition's list, or any integer array), in
    0 .. nparts - 1; `vwgt` one weight per vertex, within check's weight-sum rule (their absolute
    values add up to at most 2**63 - 1), so the sums are exact. GraphError otherwise.
    """
    parts, ids = _part_ids(part, nparts)
    if vwgt is None:
        return np.bincount(ids, minlength=parts).astype(np.int64)
    try:
        weights = whole_numbers(vwgt)
    except NotWhole as error:
        raise GraphError(f"integers: vwgt[{error.index}] = {error.value!r} (vertex {error.index}) is no whole number "
                         f"within -2**63 .. 2**63 - 1", rule="integers", vertex=error.index) from None
    if len(weights) != len(ids):
        raise GraphError(f"lengths: vwgt has {len(weights)} weights for the {len(ids)} vertices of part",
                         rule="lengths")
    excess = first_excess(weights)
    if excess is not None:
        raise GraphError(f"weight sum: the vertex weights' absolute values add up to {excess[0]}, beyond 2**63 - 1; "
                         f"the running total passes it at vertex {excess[1]}", rule="weight sum", vertex=excess[1])
    if len(ids) >= 2**31:  # too many for the float sums below to stay exact: numpy's int64 sums
        result = np.zeros(parts, dtype=np.int64)
        np.add.at(result, ids, weights)  # wrap-around sums, exact since the true ones fit
        return result
    offset = weights.view(np.uint64) ^ np.uint64(1 << 63)  # weight + 2^63, as an unsigned number
    total = np.zeros(parts, dtype=np.uint64)
    for shift, next_shift in zip(PIECES, PIECES[1:] + (64,)):
        piece = (offset >> np.uint64(shift)) & np.uint64((1 << (next_shift - shift)) - 1)
        sums = np.bincount(ids, weights=piece.astype(np.float64), minlength=parts)
        total += sums.astype(np.uint64) << np.uint64(shift)  # modulo 2^64, as the offsets are
    # Remove the offset of 2^63 per vertex, modulo 2^64: the true sums lie in the signed range.
    counts = np.bincount(ids, minlength=parts).astype(np.uint64)
    return (total - (counts << np.uint64(63))).view(np.int64)


def imbalance(part: ArrayLike, nparts: SupportsIndex, vwgt: ArrayLike | None = None) -> float:
    """The largest part's weight over the average part weight, total / nparts: 1.0 is an even
    split, nparts means one part holds everything. Weights as in part_weights; nan when the total
    weight is not positive (no average to compare with)."""
    weights = part_weights(part, nparts, vwgt)
    total = int(weights.sum())
    if total <= 0:
        return float("nan")
    return int(weights.max()) * len(weights) / total


def _part_ids(part: ArrayLike, nparts: SupportsIndex) -> tuple[int, IntArray]:
    parts = operator.index(nparts)
    if parts < 1:
        raise GraphError(f"nparts: {parts} parts; there must be 1 or more", rule="nparts")
    try:
        ids = whole_numbers(part)
    except NotWhole as error:
        raise GraphError(f"integers: part[{error.index}] = {error.value!r} (vertex {error.index}) is not a part id",
                         rule="integers", vertex=error.index) from None
    outside = (ids < 0) | (ids >= parts)
    if outside.any():
        u = int(np.argmax(outside))
        raise GraphError(f"parts: part[{u}] = {ids[u]} (vertex {u}) is no part id: ids run from 0 to nparts - 1 = "
                         f"{parts - 1}", rule="parts", vertex=u)
    return parts, ids
