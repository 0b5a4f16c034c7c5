"""The mesh builders: dual_graph and nodal_graph against Delaunay's own adjacency and against a
literal pair-by-pair builder, their refusals, and the meshio bridge."""

import itertools

import numpy as np
import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import kerfa_tools
from kerfa_tools import _mesh


def literal_dual(cells, ncommon):
    """Neighbour lists of the dual graph: every pair of cells, counting their shared distinct nodes."""
    sets = [set(cell) for cell in cells]
    lists = [[] for _ in cells]
    for a, b in itertools.combinations(range(len(cells)), 2):
        if len(sets[a] & sets[b]) >= ncommon:
            lists[a].append(b)
            lists[b].append(a)
    return [sorted(neighbours) for neighbours in lists]


def literal_nodal(cells, nnodes):
    """Neighbour lists of the nodal graph: every pair of distinct nodes in every cell."""
    lists = [set() for _ in range(nnodes)]
    for cell in cells:
        for a in cell:
            for b in cell:
                if a != b:
                    lists[a].add(b)
    return [sorted(neighbours) for neighbours in lists]


def lists_of(csr):
    kerfa_tools.check(csr.n, csr.xadj, csr.adjncy)
    assert csr.adjwgt is None and csr.vwgt is None
    assert csr.xadj.dtype == np.int64 and csr.adjncy.dtype == np.int64
    return [csr.adjncy[csr.xadj[u]:csr.xadj[u + 1]].tolist() for u in range(csr.n)]


def flat(cells):
    """Cells as a flat array with offsets."""
    offsets = np.cumsum([0] + [len(cell) for cell in cells])
    return np.array([node for cell in cells for node in cell], dtype=np.int64), offsets


def dual_by_each_route(cells, ncommon, **kwargs):
    """dual_graph's neighbour lists by both of its routes, which must agree; returns them."""
    results = {}
    for route in ("sets", "incidence"):
        with pytest.MonkeyPatch.context() as monkeypatch:
            monkeypatch.setattr(_mesh, "_route", lambda subsets, around, route=route: route)
            results[route] = lists_of(kerfa_tools.dual_graph(cells, ncommon, **kwargs))
    assert results["sets"] == results["incidence"]
    return results["sets"]


# The keys' packing limit and the pairs made per batch: the real ones, and small ones under which
# the sorts fold columns by rank, argsort codes and lexsort pairs instead, as they do for meshes
# beyond 10^6 cells, and the pairs come in many batches.
KEY_LIMITS = {"int64 keys": (_mesh.INT64_MAX, _mesh.PAIR_BATCH), "narrow keys": (2**16, 5),
              "narrower keys": (2**10, 1)}


@pytest.fixture(params=KEY_LIMITS)
def key_limit(request, monkeypatch):
    limit, batch = KEY_LIMITS[request.param]
    monkeypatch.setattr(_mesh, "INT64_MAX", limit)
    monkeypatch.setattr(_mesh, "PAIR_BATCH", batch)


@pytest.mark.parametrize("dim", [2, 3])
@pytest.mark.parametrize("seed", [0, 1])
def test_delaunay_adjacency(dim, seed, key_limit):
    from scipy.spatial import Delaunay

    points = np.random.default_rng(seed).random((300, dim))
    mesh = Delaunay(points)
    simplices = mesh.simplices
    expected = [sorted(int(c) for c in row if c >= 0) for row in mesh.neighbors]
    assert dual_by_each_route(simplices, dim) == expected
    # A cell of more nodes than ncommon, and nodes in any order: the same adjacency.
    assert lists_of(kerfa_tools.dual_graph(simplices[:, ::-1], dim)) == expected
    indptr, indices = mesh.vertex_neighbor_vertices
    nodal = lists_of(kerfa_tools.nodal_graph(simplices))
    assert nodal == [sorted(indices[indptr[i]:indptr[i + 1]].tolist()) for i in range(len(points))]


def grid_cells(*sides):
    """The quadrilaterals (2 sides) or hexahedra (3 sides) of a structured grid, corner ids row-major."""
    corners = np.arange(np.prod([s + 1 for s in sides])).reshape([s + 1 for s in sides])
    offsets = list(itertools.product([0, 1], repeat=len(sides)))
    cells = [[int(corners[tuple(np.add(index, o))]) for o in offsets] for index in np.ndindex(*sides)]
    return cells


MIXED = [[0, 1, 2, 3, 4, 5, 6, 7],   # a hexahedron
         [4, 5, 6, 7, 8],            # a pyramid on its top face
         [4, 5, 8, 9],               # a tetrahedron on one of the pyramid's faces
         [0, 1, 10, 2, 3, 11],       # a prism on the hexahedron's bottom (4 shared nodes)
         [9, 12, 13],                # a triangle sharing one node
         [14]]                       # a lone point
MESHES = {
    "quads": (grid_cells(3, 4), [2, 1]),
    "hexahedra": (grid_cells(2, 2, 3), [4, 3, 2, 1]),
    "mixed kinds": (MIXED, [1, 3, 4]),
    "repeated nodes": ([[0, 1, 2, 2], [2, 1, 0, 0], [1, 2, 3, 3], [3, 3, 3, 3]], [1, 2, 3, 4]),
    "duplicate cells": ([[0, 1, 2, 3], [0, 1, 2, 3], [3, 2, 1, 0], [2, 3, 4, 5]], [1, 2, 4]),
    "cells smaller than ncommon": ([[0, 1], [1, 2, 3], [0, 1, 2, 3]], [2, 3, 4, 5]),
    "sparse ids": ([[10**15, 7, 3], [3, 7, 2**62], [2**62, 5, 3]], [1, 2]),
    "empty cells among others": ([[], [0, 1, 2], [], [1, 2, 3]], [1, 2]),
    "no cells": ([], [1, 3]),
}


@pytest.mark.parametrize("name", MESHES)
def test_structured_and_mixed_meshes(name, key_limit):
    cells, ncommons = MESHES[name]
    nodes, offsets = flat(cells)
    widths = {len(cell) for cell in cells}
    for ncommon in ncommons:
        expected = literal_dual(cells, ncommon)
        assert dual_by_each_route(nodes, ncommon, offsets=offsets) == expected, (name, ncommon)
        if len(widths) == 1:  # the same cells as one 2-D array
            assert lists_of(kerfa_tools.dual_graph(np.array(cells), ncommon)) == expected, (name, ncommon)
    if max(nodes, default=0) < 1000:
        nnodes = int(max(nodes, default=-1)) + 3  # two unused ids at the end: isolated vertices
        assert lists_of(kerfa_tools.nodal_graph(nodes, offsets=offsets, nnodes=nnodes)) == literal_nodal(cells, nnodes)
        assert kerfa_tools.nodal_graph(nodes, offsets=offsets).n == nnodes - 2


@st.composite
def random_cells(draw):
    """Up to 14 cells of 0 to 7 nodes from up to 10, repeats within a cell and duplicate cells allowed."""
    nnodes = draw(st.integers(1, 10))
    node = st.integers(0, nnodes - 1)
    if draw(st.booleans()):
        width = draw(st.integers(1, 6))
        return draw(st.lists(st.lists(node, min_size=width, max_size=width), max_size=14)), nnodes
    return draw(st.lists(st.lists(node, max_size=7), max_size=14)), nnodes


@settings(max_examples=200, deadline=None)
@given(mesh=random_cells(), ncommon=st.integers(1, 5), limits=st.sampled_from(list(KEY_LIMITS.values())))
def test_random_cells_match_the_literal_builders(mesh, ncommon, limits):
    cells, nnodes = mesh
    nodes, offsets = flat(cells)
    with pytest.MonkeyPatch.context() as monkeypatch:
        monkeypatch.setattr(_mesh, "INT64_MAX", limits[0])
        monkeypatch.setattr(_mesh, "PAIR_BATCH", limits[1])
        assert dual_by_each_route(nodes, ncommon, offsets=offsets) == literal_dual(cells, ncommon)
        if cells and len({len(cell) for cell in cells}) == 1:
            assert lists_of(kerfa_tools.dual_graph(np.array(cells), ncommon)) == literal_dual(cells, ncommon)
            assert lists_of(kerfa_tools.nodal_graph(np.array(cells), nnodes=nnodes)) == literal_nodal(cells, nnodes)
        assert lists_of(kerfa_tools.nodal_graph(nodes, offsets=offsets, nnodes=nnodes)) == literal_nodal(cells, nnodes)


TRIANGLES = [[0, 1, 2], [1, 2, 3]]
REFUSALS = {
    # name: (builder, cells, keywords, rule, vertex, entry, words in the message)
    "float cells": ("dual", np.array(TRIANGLES, dtype=float), {}, "integers", None, None, "astype"),
    "bool cells": ("nodal", np.ones((2, 3), dtype=bool), {}, "integers", None, None, "integers"),
    "3-D array": ("dual", np.zeros((2, 3, 2), dtype=np.int64), {}, "shape", None, None, "(ncells, nodes per cell)"),
    "flat without offsets": ("nodal", [0, 1, 2], {}, "shape", None, None, "offsets"),
    "ragged rows": ("dual", [[0, 1, 2], [1, 2]], {}, "shape", None, None, "offsets"),
    "negative id": ("dual", [[0, 1, 2], [1, -2, 3]], {}, "ids", 1, (1, 1), "cell 1, is negative; node ids count"),
    "rows padded with -1": ("dual", [[0, 1, 2, 3], [1, 2, 4, -1]], {}, "ids", 1, (1, 3),
                            "if -1 pads the rows of cells that have fewer nodes, give the cells flat with offsets="),
    "negative id, flat": ("nodal", [0, 1, 2, 1, -4, 3], {"offsets": [0, 3, 6]}, "ids", None, 4, "cell 1"),
    "id beyond int64": ("dual", np.array([[0, 1, 2**63]], dtype=np.uint64), {}, "integers", None, None, "cells[0, 2]"),
    "ncommon 0": ("dual", TRIANGLES, {"ncommon": 0}, "ncommon", None, None, "1 or more"),
    "ncommon a bool": ("dual", TRIANGLES, {"ncommon": True}, "ncommon", None, None, "bool"),
    "offsets decrease": ("dual", [0, 1, 2, 1, 2, 3], {"offsets": [0, 4, 3, 6]}, "offsets", 1, None, "cell 1"),
    "offsets end early": ("nodal", [0, 1, 2, 1, 2, 3], {"offsets": [0, 3, 5]}, "offsets", 1, None, "5 .. 5"),
    "offsets run past": ("dual", [0, 1, 2, 1, 2, 3], {"offsets": [0, 7, 7]}, "offsets", 0, None, "cell 0 runs"),
    "offsets start late": ("dual", [0, 1, 2], {"offsets": [1, 3]}, "offsets", 0, None, "start at 0"),
    "no offsets at all": ("dual", [], {"offsets": []}, "offsets", None, None, "ncells + 1"),
    "2-D offsets": ("dual", [0, 1, 2], {"offsets": [[0, 3]]}, "shape", None, None, "one-dimensional"),
    "float offsets": ("dual", [0, 1, 2], {"offsets": [0.0, 3.0]}, "integers", None, None, "offsets"),
    "2-D cells with offsets": ("dual", TRIANGLES, {"offsets": [0, 3, 6]}, "shape", None, None, "flat"),
    "nnodes below the largest id": ("nodal", [[0, 1, 5], [1, 2, 3]], {"nnodes": 4}, "nnodes", None, (0, 2),
                                    "nnodes = 6"),
    "one-based ids": ("nodal", [[1, 2, 3], [2, 3, 4]], {"nnodes": 4}, "nnodes", None, (1, 2), "one-based"),
    "negative nnodes": ("nodal", TRIANGLES, {"nnodes": -1}, "nnodes", None, None, "0 or more"),
}


@pytest.mark.parametrize("name", REFUSALS)
def test_malformed_cells_are_refused(name):
    builder, cells, keywords, rule, vertex, entry, words = REFUSALS[name]
    with pytest.raises(kerfa_tools.GraphError) as caught:
        if builder == "dual":
            kerfa_tools.dual_graph(cells, keywords.pop("ncommon", 2), **keywords)
        else:
            kerfa_tools.nodal_graph(cells, **keywords)
    error = caught.value
    assert (error.rule, error.vertex, error.entry) == (rule, vertex, entry), str(error)
    assert str(error).startswith(f"{rule}: ") and words in str(error), str(error)


def test_the_padding_hint_builds_the_mixed_mesh():
    """The code that the message of -1 padding gives builds the graph of the cells without it."""
    padded = np.array([cell + [-1] * (8 - len(cell)) for cell in MIXED])
    with pytest.raises(kerfa_tools.GraphError) as caught:
        kerfa_tools.dual_graph(padded, 3)
    keep = padded >= 0
    offsets = eval(str(caught.value).rpartition("offsets=")[2], {"np": np, "keep": keep})
    assert lists_of(kerfa_tools.dual_graph(padded[keep], 3, offsets=offsets)) == literal_dual(MIXED, 3)


def test_an_ncommon_above_every_cell_answers_at_once(monkeypatch):
    """No cell has ncommon distinct nodes: no pair of cells can share them, whatever ncommon is, so
    no route runs (each would take time in proportion to ncommon)."""
    def no_route(subsets, around):
        raise AssertionError("a route ran")

    monkeypatch.setattr(_mesh, "_route", no_route)
    for cells in (grid_cells(3, 4), MIXED):
        nodes, offsets = flat(cells)
        graph = kerfa_tools.dual_graph(nodes, 2**62, offsets=offsets)
        assert (graph.n, graph.xadj.tolist(), graph.adjncy.tolist()) == (len(cells), [0] * (len(cells) + 1), [])


def small_meshio_mesh():
    """A hexahedron, a pyramid and a tetrahedron in three blocks, with a boundary triangle block between them."""
    meshio = pytest.importorskip("meshio")
    points = np.array([[0, 0, 0], [1, 0, 0], [1, 1, 0], [0, 1, 0], [0, 0, 1], [1, 0, 1], [1, 1, 1], [0, 1, 1],
                       [0.5, 0.5, 2], [1.5, 0.5, 2], [5, 5, 5]], dtype=float)
    cells = [("hexahedron", [[0, 1, 2, 3, 4, 5, 6, 7]]), ("triangle", [[0, 1, 2], [0, 2, 3]]),
             ("pyramid", [[4, 5, 6, 7, 8]]), ("tetra", [[5, 6, 8, 9], [0, 1, 4, 9]])]
    return meshio, meshio.Mesh(points, cells)


def test_meshio_bridge_and_vtu_round_trip(tmp_path):
    meshio, mesh = small_meshio_mesh()
    top = [[0, 1, 2, 3, 4, 5, 6, 7], [4, 5, 6, 7, 8], [5, 6, 8, 9], [0, 1, 4, 9]]
    dual = kerfa_tools.from_meshio(mesh)  # 3-D: cells sharing 3 nodes, the triangles left out
    assert lists_of(dual) == literal_dual(top, 3) == [[1, 3], [0, 2], [1], [0]]
    nodal = kerfa_tools.from_meshio(mesh, "nodal")
    assert lists_of(nodal) == literal_nodal(top, 11)  # point 10 is in no cell: isolated

    kerfa_tools.add_parts_to_meshio(mesh, [0, 1, 1, 0])
    kerfa_tools.add_parts_to_meshio(mesh, np.arange(11) % 2, "nodal", name="node part")
    mesh.write(tmp_path / "parts.vtu")
    back = meshio.read(tmp_path / "parts.vtu")
    assert [block.type for block in back.cells] == ["hexahedron", "triangle", "pyramid", "tetra"]
    assert [part.tolist() for part in back.cell_data["part"]] == [[0], [-1, -1], [1], [1, 0]]
    assert back.point_data["node part"].tolist() == (np.arange(11) % 2).tolist()
    assert lists_of(kerfa_tools.from_meshio(back)) == lists_of(dual)


def test_meshio_dual_graph_of_quadratic_cells_compares_corners():
    meshio = pytest.importorskip("meshio")
    # Three quadratic tetrahedra (4 corners, then 6 mid-edge nodes): 0 and 1 share a face (3
    # corners, 6 nodes); 2 shares only the edge 0-1 with each (2 corners and its middle: 3 nodes).
    corners = [[0, 1, 2, 3], [0, 1, 2, 4], [0, 1, 5, 6]]
    middles = {}
    cells = []
    for cell in corners:
        edges = [tuple(sorted(pair)) for pair in itertools.combinations(cell, 2)]
        cells.append(cell + [middles.setdefault(edge, 7 + len(middles)) for edge in edges])
    mesh = meshio.Mesh(np.zeros((7 + len(middles), 3)), [("tetra10", cells)])
    assert literal_dual(cells, 3) == [[1, 2], [0, 2], [0, 1]]  # what all 10 nodes would give
    assert lists_of(kerfa_tools.from_meshio(mesh)) == [[1], [0], []]
    assert lists_of(kerfa_tools.from_meshio(mesh, "nodal")) == literal_nodal(cells, 7 + len(middles))


def test_meshio_bridge_refusals():
    meshio, mesh = small_meshio_mesh()
    with pytest.raises(kerfa_tools.GraphError, match="lengths: part has 3 entries for the mesh's 4 cells"):
        kerfa_tools.add_parts_to_meshio(mesh, [0, 1, 1])
    with pytest.raises(kerfa_tools.GraphError, match="lengths: part has 4 entries for the mesh's 11 points"):
        kerfa_tools.add_parts_to_meshio(mesh, [0, 1, 1, 0], "nodal")
    with pytest.raises(kerfa_tools.GraphError, match="graph: graph = 'cells'"):
        kerfa_tools.from_meshio(mesh, "cells")
    with pytest.raises(TypeError, match="meshio.Mesh"):
        kerfa_tools.from_meshio(mesh.points)
    empty = kerfa_tools.from_meshio(meshio.Mesh(np.zeros((0, 3)), []))
    assert (empty.n, empty.xadj.tolist()) == (0, [0])
