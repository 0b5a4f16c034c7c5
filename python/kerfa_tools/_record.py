"""The CSR record that the builders, the mesh builders and the file reader return."""

import dataclasses

import kerfa
from kerfa_tools._arrays import IntArray
from kerfa_tools._check import check

__all__ = ["CSR"]


@dataclasses.dataclass(eq=False)
class CSR:
    """A graph as kerfa's CSR arrays, numpy int64 arrays with 0-based ids.

    `n` vertices; vertex u's neighbours are `adjncy[xadj[u]:xadj[u + 1]]`, with the edge weights
    `adjwgt[xadj[u]:xadj[u + 1]]` (None: every edge weighs 1); `vwgt[u]` is u's weight (None:
    every vertex weighs 1). The builders and `read_graph` return records that `check` accepts;
    a record made by hand is not checked until you call `.check()`.
    """

    n: int
    xadj: IntArray
    adjncy: IntArray
    adjwgt: IntArray | None = None
    vwgt: IntArray | None = None

    def graph(self) -> kerfa.Graph:
        """The `kerfa.Graph` of these arrays (a copy: changing the arrays later changes nothing)."""
        return kerfa.Graph(self.n, self.xadj, self.adjncy, self.adjwgt, self.vwgt)

    def check(self, *, negative_weights: bool = False) -> None:
        """`kerfa_tools.check` on these arrays: GraphError when they break one of its rules."""
        check(self.n, self.xadj, self.adjncy, self.adjwgt, self.vwgt, negative_weights=negative_weights)


CSR.__module__ = "kerfa_tools"
