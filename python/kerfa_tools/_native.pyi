# The types of kerfa_tools._native, the graph file format's native reader and writer, the builders'
# offsets of sorted keys and the balanced partition.
import os

import numpy as np
from numpy.typing import ArrayLike, NDArray

import kerfa

def read_graph(
    path: str | os.PathLike[str], /
) -> tuple[int, bytearray, bytearray, bytearray | None, bytearray | None] | None: ...
def write_graph(
    path: str | os.PathLike[str], n: int, xadj: NDArray[np.int64], adjncy: NDArray[np.int64],
    adjwgt: NDArray[np.int64] | None, vwgt: NDArray[np.int64] | None, /
) -> bool: ...
def sorted_key_offsets(keys: NDArray[np.int64], shift: int, n: int, /) -> bytearray: ...
def merge_weighted_keys(
    keys: NDArray[np.int64], bits: int, tag_bits: int, smallest: int, n: int, /
) -> tuple[bytearray, bytearray, int] | None: ...
def partition_balanced(graph: kerfa.Graph, nparts: int, imbalance: float, target_weights: ArrayLike | None = ...,
                       fixed: ArrayLike | None = ...) -> tuple[int, list[int]]: ...
