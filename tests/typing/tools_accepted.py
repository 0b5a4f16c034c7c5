# Calls of every kerfa_tools function that strict mypy must accept, with their result types.
import pathlib
from collections.abc import Hashable
from typing import assert_type

import meshio
import networkx
import numpy
import scipy.sparse
from numpy.typing import NDArray

import kerfa
import kerfa_tools

kerfa_tools.check(3, [0, 2, 4, 6], [1, 2, 0, 2, 0, 1])
kerfa_tools.check(n=3, xadj=numpy.array([0, 2, 4, 6]), adjncy=(1, 2, 0, 2, 0, 1), adjwgt=range(6), vwgt=None)

csr = kerfa_tools.from_edges(3, [0, 1, 2], numpy.array([1, 2, 0]), w=[1, 2, 3], vwgt=numpy.ones(3, dtype=numpy.int64))
assert_type(csr, kerfa_tools.CSR)
assert_type(csr.n, int)
assert_type(csr.xadj, NDArray[numpy.int64])
assert_type(csr.adjwgt, NDArray[numpy.int64] | None)
assert_type(csr.graph(), kerfa.Graph)
csr.check()

matrix_csr = kerfa_tools.from_scipy(scipy.sparse.eye_array(3), vwgt=[1, 2, 3])
assert_type(matrix_csr, kerfa_tools.CSR)
network_csr, nodes = kerfa_tools.from_networkx(networkx.karate_club_graph(), weight="weight", node_weight=None)
assert_type(network_csr, kerfa_tools.CSR)
assert_type(nodes, list[Hashable])

path = pathlib.Path("typing-check.graph")
kerfa_tools.write_graph(path, csr)
assert_type(kerfa_tools.read_graph(str(path)), kerfa_tools.CSR)

tetrahedra = numpy.array([[0, 1, 2, 3], [1, 2, 3, 4]])
assert_type(kerfa_tools.dual_graph(tetrahedra, 3), kerfa_tools.CSR)
assert_type(kerfa_tools.dual_graph([0, 1, 2, 1, 2, 3, 4], numpy.int64(1), offsets=[0, 3, 7]), kerfa_tools.CSR)
assert_type(kerfa_tools.nodal_graph(tetrahedra), kerfa_tools.CSR)
assert_type(kerfa_tools.nodal_graph([0, 1, 2, 4], offsets=numpy.array([0, 2, 4]), nnodes=5), kerfa_tools.CSR)
mesh = meshio.Mesh(numpy.zeros((5, 3)), [("tetra", tetrahedra)])
assert_type(kerfa_tools.from_meshio(mesh), kerfa_tools.CSR)
nodal = kerfa_tools.from_meshio(mesh, graph="nodal")
kerfa_tools.add_parts_to_meshio(mesh, kerfa.partition(nodal.graph(), 2)[1], "nodal", name="node part")
kerfa_tools.add_parts_to_meshio(mesh, numpy.array([0, 1]), graph="dual")

cut, part = kerfa.partition(csr.graph(), 2)
assert_type(kerfa_tools.partition_balanced(csr, 2), tuple[int, list[int]])
assert_type(kerfa_tools.partition_balanced(csr.graph(), 2, imbalance=0.05), tuple[int, list[int]])
assert_type(kerfa_tools.part_weights(part, 2, csr.vwgt), NDArray[numpy.int64])
assert_type(kerfa_tools.imbalance(numpy.asarray(part), numpy.int32(2)), float)

try:
    kerfa_tools.check(1, [0, 1], [0])
except kerfa_tools.GraphFileError as error:
    assert_type(error.line, int)
    assert_type(error.path, str)
except kerfa_tools.GraphError as error:
    assert_type(error.rule, str)
    assert_type(error.vertex, int | None)
    assert_type(error.entry, int | tuple[int, int] | None)
