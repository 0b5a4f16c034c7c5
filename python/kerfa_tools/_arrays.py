"""Integer arrays from the user's input: kerfa's own strict conversion (check) and the builders'
lenient one (whole floats taken), the vertex count, and where a weight array breaks a sign rule."""

import math
import numbers
import operator
from collections.abc import Sequence
from typing import Any, SupportsIndex

import numpy as np
from numpy.typing import ArrayLike, NDArray

from kerfa_tools._errors import GraphError

INT64_MAX = 2**63 - 1
# Entries per step of the loops over large arrays: numpy's cost per call is small against 2^16
# items, and the step's temporaries (half a megabyte each) stay in the cache and are reused, not
# freshly mapped.
CHUNK = 1 << 16

IntArray = NDArray[np.int64]
Integers = NDArray[np.integer[Any]]
ArrayInput = Sequence[SupportsIndex] | NDArray[Any] | bytes | bytearray | memoryview

ROUNDING = "kerfa's weights are integers: scale and round first, e.g. np.rint(1000 * w).astype(np.int64)"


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


class NotWhole(Exception):
    """Item `index` of an array, `value`, is no whole number within the signed 64-bit range."""

    def __init__(self, index: int, value: object) -> None:
        super().__init__(index, value)
        self.index = index
        self.value = value.item() if isinstance(value, np.generic) else value  # 0.5, not np.float64(0.5)


def whole_numbers(values: ArrayLike) -> IntArray:
    """`values` as int64: integers and bools as they are, floats and other numbers when they are
    whole and within the signed 64-bit range; NotWhole names the first item that is not."""
    array = np.asarray(values)
    if array.ndim != 1:
        raise ValueError(f"one-dimensional, not of shape {array.shape}")
    if len(array) == 0:
        return np.zeros(0, dtype=np.int64)
    kind = array.dtype.kind
    if kind in "bi":
        return array.astype(np.int64, copy=False)
    if kind == "u":
        if array.dtype.itemsize == 8 and int(array.max()) > INT64_MAX:
            i = int(np.argmax(array > INT64_MAX))
            raise NotWhole(i, array[i])
        return array.astype(np.int64)
    # numpy turns a list that mixes ints and floats into floats, which loses the low digits of an
    # int beyond 2**53: such a list is read item by item below.
    exact_floats = kind == "f" and (isinstance(values, np.ndarray) or not np.any(np.abs(array) > 2**53))
    if exact_floats:
        # 2**63 is a float exactly, and the first one beyond the range
        bad = ~np.isfinite(array) | (array != np.round(array)) | (array < -(2.0**63)) | (array >= 2.0**63)
        if bad.any():
            i = int(np.argmax(bad))
            raise NotWhole(i, array[i])
        return array.astype(np.int64)
    if kind not in "fO":
        raise NotWhole(0, array[0])
    items = (array if isinstance(values, np.ndarray) else np.asarray(values, dtype=object)).tolist()
    result = np.empty(len(items), dtype=np.int64)
    for i, item in enumerate(items):
        whole = _whole(item)
        if whole is None or not -(2**63) <= whole <= INT64_MAX:
            raise NotWhole(i, item)
        result[i] = whole
    return result


def _whole(item: object) -> int | None:
    if isinstance(item, (numbers.Integral, np.integer, np.bool_)):
        return int(item)
    if isinstance(item, (numbers.Real, np.floating)):
        number = float(item) if not isinstance(item, numbers.Rational) else item
        if isinstance(number, float) and not math.isfinite(number):
            return None
        if number == math.floor(number):
            return int(math.floor(number))
    return None


def first_negative(weights: Integers | None) -> int | None:
    """The index of the first negative weight, or None."""
    if weights is None or len(weights) == 0 or weights.dtype.kind == "u" or int(weights.min()) >= 0:
        return None
    return int(np.argmax(weights < 0))
