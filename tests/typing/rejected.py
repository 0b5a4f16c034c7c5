# Calls the kerfa stubs must reject. Each wrong line ends with "# E: <mypy error code>"; the test
# requires an error of that code on exactly those lines and nowhere else.
import numpy

import kerfa

g = kerfa.Graph(3, [0, 2, 4, 6], [1, 2, 0, 2, 0, 1])

kerfa.Graph(3.0, [0, 0], [])  # E: arg-type
kerfa.Graph("3", [0, 0], [])  # E: arg-type
kerfa.Graph(1, "00", "")  # E: arg-type
kerfa.Graph(1, [0.0, 0.0], [])  # E: list-item
kerfa.Graph(1, {0, 1}, [])  # E: arg-type
kerfa.Graph(1, [0, 0], [], adjwgt=[1.5])  # E: list-item
kerfa.Graph(1, [0, 0], [], weights=[1])  # E: call-arg
kerfa.Graph(1, [0, 0])  # E: call-arg
kerfa.Graph(1, [0, 0], [], None, None, None)  # E: call-arg
kerfa.Graph(1, (x for x in [0, 0]), [])  # E: arg-type

g.n = 4  # E: misc
g.label = "mesh"  # E: attr-defined
g.edge_cut()  # E: call-arg
g.edge_cut(part={0: 0})  # E: arg-type
g.edge_cut([0, 0, 1], [0])  # E: call-arg

kerfa.partition([0, 1], 2)  # E: arg-type
kerfa.partition(g, 2.0)  # E: arg-type
kerfa.partition(g)  # E: call-arg
kerfa.partition(g, nparts=2, seed=1)  # E: call-arg
cut, part = kerfa.partition(g, 2)
cut.upper()  # E: attr-defined
part.shape  # E: attr-defined
kerfa.InternalError  # E: attr-defined


class Mesh(kerfa.Graph):  # E: misc
    pass
