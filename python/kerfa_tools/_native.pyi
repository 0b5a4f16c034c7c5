# The types of kerfa_tools._native, the graph file format's native reader and writer.
import os

from numpy.typing import NDArray

def read_graph(
    path: str | os.PathLike[str], /
) -> tuple[int, bytearray, bytearray, bytearray | None, bytearray | None] | None: ...
def write_graph(
    path: str | os.PathLike[str], n: int, xadj: NDArray[object], adjncy: NDArray[object],
    adjwgt: NDArray[object] | None, vwgt: NDArray[object] | None, /
) -> bool: ...
