"""The CSR record that the builders and the file reader return, and the one error they all raise."""

import dataclasses

import numpy as np
from numpy.typing import NDArray

import kerfa

IntArray = NDArray[np.int64]


class GraphError(ValueError):
    """A graph, or the input of a builder, that kerfa would not partition as meant.

    The message names the rule broken, the vertex and the adjacency entry (or the matrix entry
    `(i, j)`, or the edge) where it is broken, and what to do about it. The same facts are
    attributes, for code that handles the error:

    - `rule`: the rule's short name: "n", "integers", "lengths", "offsets", "ids", "self-loop",
      "symmetry", "weight sum"; for the builders also "square", "negative" and "directed"; for
      part_weights and imbalance "nparts" and "parts"; "format" for a graph file that breaks the
      file format;
    - `vertex`: the vertex whose list (or weight) breaks the rule, or None;
    - `entry`: the index into `adjncy` (for `check`), into the edge arrays (for `from_edges`),
      the matrix entry `(i, j)` (for `from_scipy`), or None.

    It derives from ValueError and pickles, so that it crosses process boundaries intact.
    """

    def __init__(self, message: str, *, rule: str, vertex: int | None = None,
                 entry: int | tuple[int, int] | None = None) -> None:
        super().__init__(message)
        self.rule = rule
        self.vertex = vertex
        self.entry = entry

    def __reduce__(self) -> tuple[object, ...]:
        return _rebuild, (type(self), self.__dict__, self.args)


def _rebuild(cls: type[GraphError], state: dict[str, object], args: tuple[object, ...]) -> GraphError:
    error = cls.__new__(cls)
    error.args = args
    error.__dict__.update(state)
    return error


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

    def check(self) -> None:
        """`kerfa_tools.check` on these arrays: GraphError when they break one of its rules."""
        from kerfa_tools._check import check

        check(self.n, self.xadj, self.adjncy, self.adjwgt, self.vwgt)


for _public in (GraphError, CSR):
    _public.__module__ = "kerfa_tools"
