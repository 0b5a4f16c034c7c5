# Calls the kerfa stubs must accept: every input type the module takes, and the result types.
import array
from typing import assert_type

import numpy

import kerfa

lists = kerfa.Graph(3, [0, 2, 4, 6], [1, 2, 0, 2, 0, 1], adjwgt=[1, 2, 1, 3, 2, 3], vwgt=[1, 1, 1])
tuples = kerfa.Graph(n=3, xadj=(0, 2, 4, 6), adjncy=(1, 2, 0, 2, 0, 1), adjwgt=None, vwgt=None)
ranges = kerfa.Graph(2, range(3), [1, 0], range(2))
buffers = kerfa.Graph(
    numpy.uint64(3),
    numpy.array([0, 2, 4, 6], dtype=numpy.int64),
    array.array("q", [1, 2, 0, 2, 0, 1]),
    memoryview(array.array("q", [1] * 6)),
    bytes([1, 1, 1]),
)

assert_type(lists.n, int)
assert_type(lists.edge_cut([0, 0, 1]), int)
assert_type(lists.edge_cut(part=numpy.zeros(3, dtype=numpy.uint32)), int)

cut, part = kerfa.partition(lists, 2)
assert_type(cut, int)
assert_type(part, list[int])
assert_type(kerfa.partition(graph=tuples, nparts=numpy.int32(3)), tuple[int, list[int]])
assert_type(kerfa.partition(buffers, True), tuple[int, list[int]])
print(cut, part, ranges, repr(buffers), kerfa.__all__)
