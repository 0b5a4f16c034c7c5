"""from_meshio() and add_parts_to_meshio(): a meshio.Mesh's dual or nodal graph, and its parts put back.

meshio is imported only here, inside the functions, so kerfa_tools works without it.
"""

from typing import Any, Literal

import numpy as np
from numpy.typing import ArrayLike

from kerfa_tools._mesh import dual_graph, nodal_graph
from kerfa_tools._record import CSR, GraphError

GraphKind = Literal["dual", "nodal"]

# Corner nodes of each kind of cell. A higher-order cell (tetra10, hexahedron27, triangle6, ...)
# lists its corners first, then the nodes on its edges, faces and inside; two quadratic
# tetrahedra that share only an edge share 3 nodes, as many as linear ones sharing a face, so
# the dual graph compares corners only.
CORNERS = {"line": 2, "triangle": 3, "quad": 4, "tetra": 4, "pyramid": 5, "wedge": 6, "hexahedron": 8}


def from_meshio(mesh: Any, graph: GraphKind = "dual") -> CSR:
    """The dual graph (graph="dual") or the nodal graph (graph="nodal") of a `meshio.Mesh`.

    Both use the mesh's cells of the highest dimension (the tetrahedra, hexahedra, ... of a 3-D
    mesh, the triangles and quadrilaterals of a 2-D one), all of their blocks together; blocks of
    lower dimension (boundary faces, lines, points) are left out.

    - dual: one vertex per cell of the highest dimension, numbered block after block in the
      order of `mesh.cells`, each block's rows in order: row r of the first such block is vertex
      r, row r of the next is vertex len(first block) + r, and so on. Two cells are adjacent when
      they share a face, that is at least `dim` corners (2 in 2-D, 3 in 3-D, 1 for lines); the
      nodes of higher-order cells (tetra10, hexahedron27, ...) beyond their corners are ignored.
    - nodal: one vertex per point, vertex i being `mesh.points[i]`; two points are adjacent when
      some cell of the highest dimension holds both. Points in no such cell are isolated vertices.

    `add_parts_to_meshio` puts a part vector of either graph back on the mesh. GraphError for a
    mesh whose cells `dual_graph` or `nodal_graph` refuse (polyhedra given by their faces are not
    read), TypeError for anything but a meshio.Mesh.
    """
    kind = _kind(graph)
    blocks, dim = _top_blocks(mesh)
    if kind == "dual":
        cells, offsets = _cells_of(blocks, corners_only=True)
        return dual_graph(cells, max(dim, 1), offsets=offsets)
    cells, offsets = _cells_of(blocks, corners_only=False)
    return nodal_graph(cells, offsets=offsets, nnodes=len(mesh.points))


def add_parts_to_meshio(mesh: Any, part: ArrayLike, graph: GraphKind = "dual", *, name: str = "part") -> None:
    """Stores a part vector of `from_meshio(mesh, graph)` on the mesh, as `name`, for a viewer.

    For graph="dual", `part` gives each cell of the highest dimension its part, in the vertex
    order of `from_meshio`, and goes into `mesh.cell_data[name]` (one array per block, as meshio
    keeps it; cells of lower dimension get -1). For graph="nodal", `part` gives each point its
    part and goes into `mesh.point_data[name]`. Then `mesh.write("parts.vtu")` shows the parts.
    GraphError when `part` has the wrong length or is not integers.
    """
    kind = _kind(graph)
    blocks, _ = _top_blocks(mesh)
    values = np.asarray(part)
    if values.size and values.dtype.kind not in "iu":
        raise GraphError(f"integers: part holds {values.dtype} values; part ids are integers", rule="integers")
    values = values.astype(np.int64).ravel()
    if kind == "nodal":
        _check_length(values, len(mesh.points), "points")
        mesh.point_data[name] = values
        return
    _check_length(values, sum(len(block.data) for block in blocks), "cells of the highest dimension")
    data = []
    used = 0
    for block in mesh.cells:
        if any(block is top for top in blocks):
            data.append(values[used:used + len(block.data)])
            used += len(block.data)
        else:
            data.append(np.full(len(block.data), -1, dtype=np.int64))
    mesh.cell_data[name] = data


def _kind(graph: str) -> GraphKind:
    if graph == "dual":
        return "dual"
    if graph == "nodal":
        return "nodal"
    raise GraphError(f"graph: graph = {graph!r}; give \"dual\" (one vertex per cell) or \"nodal\" (one per point)",
                     rule="graph")


def _top_blocks(mesh: Any) -> tuple[list[Any], int]:
    import meshio

    if not isinstance(mesh, meshio.Mesh):
        raise TypeError(f"from_meshio takes a meshio.Mesh (meshio.read(path), or meshio.Mesh(points, cells)), "
                        f"not {type(mesh).__name__}")
    if not mesh.cells:
        return [], 0
    dim = max(block.dim for block in mesh.cells)
    return [block for block in mesh.cells if block.dim == dim], dim


def _cells_of(blocks: list[Any], *, corners_only: bool) -> tuple[Any, Any]:
    """The blocks' cells (their corners only, if asked): one block as its 2-D array, several flat
    with offsets."""
    if not blocks:
        return np.zeros((0, 0), dtype=np.int64), None
    arrays = [_corners(block) if corners_only else block.data for block in blocks]
    if len(arrays) == 1:
        return arrays[0], None
    arrays = [np.asarray(array) for array in arrays]
    for array in arrays:
        if array.ndim != 2:
            raise GraphError(f"shape: a block of {array.shape} cells is no 2-D array of node ids per cell",
                             rule="shape")
    lengths = np.concatenate([np.full(len(a), a.shape[1], dtype=np.int64) for a in arrays])
    offsets = np.zeros(len(lengths) + 1, dtype=np.int64)
    np.cumsum(lengths, out=offsets[1:])
    return np.concatenate([a.ravel() for a in arrays]), offsets


def _corners(block: Any) -> Any:
    corners = CORNERS.get(block.type.rstrip("0123456789"))
    data = np.asarray(block.data)
    if corners is None or data.ndim != 2 or data.shape[1] <= corners:
        return block.data
    return data[:, :corners]


def _check_length(values: Any, expected: int, what: str) -> None:
    if len(values) != expected:
        raise GraphError(f"lengths: part has {len(values)} entries for the mesh's {expected} {what}; give one part "
                         f"per vertex of from_meshio(mesh, graph) with the same graph", rule="lengths")
