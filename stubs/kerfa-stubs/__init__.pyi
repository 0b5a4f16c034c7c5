# Type stubs for the kerfa extension module.
from collections.abc import Buffer, Sequence
from typing import SupportsIndex, TypeAlias, final

__all__ = ["Graph", "partition"]

# An array of integers: any sequence whose items have __index__ (list, tuple, range, bytes,
# array.array), or a buffer such as a numpy integer array. Items are converted one by one; a str is
# refused at run time, and so is an item that is not an integer (a numpy float array, for example).
_IntArray: TypeAlias = Sequence[SupportsIndex] | Buffer

@final
class Graph:
    """A graph in Compressed Sparse Row (CSR) format, ready for partitioning."""

    def __new__(
        cls,
        n: SupportsIndex,
        xadj: _IntArray,
        adjncy: _IntArray,
        adjwgt: _IntArray | None = None,
        vwgt: _IntArray | None = None,
    ) -> Graph: ...
    @property
    def n(self) -> int: ...
    def edge_cut(self, part: _IntArray) -> int:
        """Total weight of edges crossing the given partition assignment."""

def partition(graph: Graph, nparts: SupportsIndex) -> tuple[int, list[int]]:
    """partition(graph, nparts) -> (edge_cut, part)

    Partitions `graph` into `nparts` parts. `part[u]` is the 0-based part
    ID assigned to vertex `u`.
    """
