"""kerfa_tools: build, check, read and write the graphs that kerfa partitions.

kerfa.Graph checks three lengths and takes everything else as given, so a graph stored the wrong
way gets a confident wrong answer. This companion (Python on numpy, with a native reader and writer of graph files) gets the
input right:

- check(n, xadj, adjncy, adjwgt=None, vwgt=None): raises GraphError, naming the rule, the vertex
  and the entry, unless kerfa partitions the arrays as the user means them (offsets from 0 to
  len(adjncy), ids below n, no self-loops, every edge at both ends with one weight, weight sums
  that cannot wrap around). A graph that passes never ends in kerfa.InternalError.
- from_edges(n, u, v, w=None, vwgt=None), from_scipy(matrix, vwgt=None) and
  from_networkx(G, weight="weight", node_weight=None): CSR records built from an edge list, a
  scipy.sparse matrix or a networkx graph, always passing check (an attribute name that no edge
  or node carries is refused; a networkx graph without edge weights stays unweighted).
- read_graph(path) and write_graph(path, csr): the plain-text graph file format.
- dual_graph(cells, ncommon, offsets=None) and nodal_graph(cells, offsets=None, nnodes=None):
  the graph of a mesh's cells (adjacent when they share at least ncommon nodes) and of its nodes
  (adjacent when a cell holds both); from_meshio(mesh, graph="dual" | "nodal") the same for a
  meshio.Mesh, and add_parts_to_meshio(mesh, part, graph) puts the parts back on it for a viewer.
- part_weights(part, nparts, vwgt=None) and imbalance(part, nparts, vwgt=None): the weight of
  each part, and the largest part's weight over the average.
- partition_balanced(graph, nparts, imbalance=0.03), imbalance by keyword only: parts of nearly
  equal vertex weight with a small edge cut, a second pipeline beside kerfa.partition (native,
  like it), which is the one to call when the sizes of the parts matter. imbalance is the
  allowance over the average part weight, below 1 (0.03 for 3 %; 1.03, a ratio, is refused).
- CSR: the record (n, xadj, adjncy, adjwgt, vwgt, as numpy int64 arrays); csr.graph() builds the
  kerfa.Graph.

`python -m kerfa_tools GRAPH NPARTS [--imbalance X] [--out FILE]` partitions a graph file with
the balanced pipeline (partition_balanced, the default) and writes its part file; `--exact` takes
kerfa.partition, the exact pipeline, instead. Every refusal is a GraphError (a ValueError); help(kerfa_tools.check) and the others say
exactly what each function accepts.
"""

from kerfa_tools._balanced_partition import partition_balanced
from kerfa_tools._build import from_edges, from_networkx, from_scipy
from kerfa_tools._check import check
from kerfa_tools._errors import GraphError, GraphFileError
from kerfa_tools._graph_file import read_graph, write_graph
from kerfa_tools._mesh import dual_graph, nodal_graph
from kerfa_tools._meshio import add_parts_to_meshio, from_meshio
from kerfa_tools._parts import imbalance, part_weights
from kerfa_tools._record import CSR

__all__ = ["CSR", "GraphError", "GraphFileError", "add_parts_to_meshio", "check", "dual_graph", "from_edges",
           "from_meshio", "from_networkx", "from_scipy", "imbalance", "nodal_graph", "part_weights",
           "partition_balanced", "read_graph", "write_graph"]

for _name in __all__:
    globals()[_name].__module__ = __name__
del _name
