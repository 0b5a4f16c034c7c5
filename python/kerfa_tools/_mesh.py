"""dual_graph() and nodal_graph(): the graphs of a finite-element mesh's cells and of its nodes.

Both work on each cell's distinct nodes, sorted, and never loop over the cells in Python. Two cells
share at least `ncommon` nodes exactly when they share some set of `ncommon` nodes, so the dual
graph comes from one sort of those sets: cells that hold the same set are adjacent, and nothing
else is. Where the sets are many (C(8, 4) = 70 per hexahedron for ncommon 4), counting shared
nodes is cheaper: every pair of cells around a node shares it, and a pair seen at `ncommon` or more
nodes shares that many. Both routes give exactly the pairs of the definition; the builder takes the
sets unless they outnumber the pairs of cells around the nodes. Sorts are of packed int64 keys
with the row's position in the low digits, as numpy sorts plain integers several times faster
than it argsorts them; the pairs of cells are packed into their keys in batches, so that no
temporary grows as long as the result.
"""

import itertools
import math
import operator
from collections.abc import Callable, Iterator, Sequence
from typing import Any, SupportsIndex

import numpy as np
from numpy.typing import ArrayLike, NDArray

from kerfa_tools._arrays import IntArray
from kerfa_tools._errors import GraphError
from kerfa_tools._record import CSR

INT64_MAX = 2**63 - 1
PAIR_BATCH = 1 << 20  # pairs of cells made at once; their temporaries stay a few megabytes
BoolArray = NDArray[np.bool_]


class _Cells:
    """A mesh's cells as distinct sorted nodes: cell c's nodes are nodes[start[c]:start[c] + count[c]].

    `uniform` is the (ncells, d) matrix of the nodes when every cell has the same d distinct nodes
    (the common case, kept as a matrix to avoid gathers), else None.
    """

    def __init__(self, ncells: int, nodes: IntArray, start: IntArray, count: IntArray,
                 uniform: IntArray | None) -> None:
        self.ncells = ncells
        self.nodes = nodes
        self.start = start
        self.count = count
        self.uniform = uniform

    def matrices(self, least: int) -> list[tuple[IntArray, IntArray]]:
        """(cell ids, their nodes as an (m, d) matrix) for every node count d of `least` or more."""
        if self.uniform is not None:
            d = self.uniform.shape[1]
            return [(np.arange(self.ncells, dtype=np.int64), self.uniform)] if d >= least and self.ncells else []
        groups = []
        for d in np.flatnonzero(np.bincount(self.count)).tolist():
            if d >= least:
                ids = np.flatnonzero(self.count == d)
                groups.append((ids, self.nodes[self.start[ids, None] + np.arange(d)]))
        return groups


def dual_graph(cells: ArrayLike, ncommon: SupportsIndex, *, offsets: ArrayLike | None = None) -> CSR:
    """The dual graph of a mesh: one vertex per cell, two different cells adjacent when they share
    at least `ncommon` distinct nodes.

    `ncommon` is 2 for cells that share an edge in 2-D (triangles, quadrilaterals), 3 for
    tetrahedra sharing a face, 4 for hexahedra sharing a face, 1 for cells that share any node;
    in a mesh of several kinds, the fewest nodes of a face between two kinds (3 for tetrahedra,
    pyramids and prisms together). The rule holds for any input, conforming or not: a node that
    a cell repeats counts once, and two cells with the same nodes (a duplicate) are adjacent.

    `cells` is a 2-D integer array of shape (ncells, nodes per cell), node ids from 0. With
    `offsets` (ncells + 1 offsets from 0 to len(cells), never decreasing), `cells` is flat and
    cell c is `cells[offsets[c]:offsets[c + 1]]`, for meshes that mix kinds of cells. Vertex c of
    the graph is cell c. The CSR record has every list sorted, no weights, and passes `check`.

    GraphError otherwise, naming the rule ("integers", "shape", "offsets", "ids", "ncommon"), the
    cell (`vertex`) and the place in `cells` (`entry`: (c, j), or the flat index with offsets).
    """
    need = _ncommon(ncommon)
    mesh = _read_cells(cells, offsets, None, for_dual=True)
    n = mesh.ncells
    if n == 0 or need > int(mesh.count.max()):
        return _csr_from_pairs(n, 0, iter(()), 1)  # no cell has ncommon distinct nodes to share
    nodes = mesh.nodes if mesh.uniform is None else mesh.uniform.ravel()
    bound = int(nodes.max()) + 1 if len(nodes) else 1
    if bound > 4 * len(nodes) + 1024:
        # Sparse ids: renumber the nodes densely (their order kept), so that the packed keys below fit.
        perm, new = _group_rows([nodes], bound)
        rank = np.empty(len(nodes), dtype=np.int64)
        rank[perm] = np.cumsum(new) - 1
        bound = int(rank.max()) + 1
        if mesh.uniform is not None:
            mesh.uniform = rank.reshape(mesh.uniform.shape)
        else:
            mesh.nodes = rank
        nodes = rank
    sizes = np.bincount(mesh.count) if mesh.ncells else np.zeros(0, dtype=np.int64)
    subsets = sum(math.comb(d, need) * int(m) for d, m in enumerate(sizes.tolist()))
    degree = np.bincount(nodes, minlength=bound) if len(nodes) else np.zeros(0, dtype=np.int64)
    around = int(np.sum(degree * (degree - 1) // 2))
    # Rows to group, and the cell of each: row r belongs to cell r // stride when the rows run
    # cell by cell, `stride` of them per cell (stride 0: look the cell up in `owner`).
    owner: list[IntArray] = []
    stride = 0
    if _route(subsets, around) == "sets":
        # Each cell's sets of `need` nodes; cells holding the same set are adjacent.
        columns: list[list[IntArray]] = [[] for _ in range(need)]
        for ids, matrix in mesh.matrices(need):
            combos = np.array(list(itertools.combinations(range(matrix.shape[1]), need)), dtype=np.int64)
            for j in range(need):
                columns[j].append(matrix[:, combos[:, j]].ravel())  # (m, sets per cell), row-major
            if mesh.uniform is None:
                owner.append(np.repeat(ids, len(combos)))
            else:
                stride = len(combos)
        rows = [np.concatenate(col) if col else np.zeros(0, dtype=np.int64) for col in columns]
        least = 1
    else:
        # Each (node, cell) incidence; a pair of cells seen around `need` nodes shares that many.
        rows = [nodes]
        if mesh.uniform is not None:
            stride = mesh.uniform.shape[1]
        else:
            owner.append(np.repeat(np.arange(n, dtype=np.int64), mesh.count))
        least = need
    if len(rows[0]) == 0:
        return _csr_from_pairs(n, 0, iter(()), 1)
    perm, new = _group_rows(rows, bound)
    if stride:
        cell_of_row: Callable[[IntArray], IntArray] = lambda position: position // stride
    else:
        owners = np.concatenate(owner)
        cell_of_row = lambda position: owners[position]
    total, pairs = _pairs_in_groups(perm, new, cell_of_row)
    return _csr_from_pairs(n, total, pairs, least)


def _route(subsets: int, around: int) -> str:
    """"sets" (sort each cell's sets of ncommon nodes) or "incidence" (count shared nodes around each
    node): the one with fewer rows to pair up. Both give the same graph."""
    return "sets" if subsets <= around else "incidence"


def nodal_graph(cells: ArrayLike, *, offsets: ArrayLike | None = None, nnodes: SupportsIndex | None = None) -> CSR:
    """The nodal graph of a mesh: one vertex per node, two nodes adjacent when some cell holds both.

    Every pair of a cell's distinct nodes is an edge: the sparsity pattern of an assembled
    finite-element matrix, without its diagonal. `cells` and `offsets` are as for `dual_graph`.
    The graph has `nnodes` vertices, vertex i being node i (default: the largest id + 1; nodes no
    cell uses are isolated vertices). The CSR record has every list sorted, no weights, and passes
    `check`.

    GraphError otherwise, naming the rule ("integers", "shape", "offsets", "ids", "nnodes"), the
    cell (`vertex`) and the place in `cells` (`entry`: (c, j), or the flat index with offsets).
    """
    if nnodes is not None:
        count = operator.index(nnodes)
        if count < 0:
            raise GraphError(f"nnodes: nnodes = {count}; the node count is 0 or more", rule="nnodes")
        nnodes = count
    mesh = _read_cells(cells, offsets, nnodes, for_dual=False)
    nodes = mesh.nodes if mesh.uniform is None else mesh.uniform
    n = nnodes if nnodes is not None else (int(nodes.max()) + 1 if nodes.size else 0)
    groups = mesh.matrices(2)
    total = sum(len(matrix) * math.comb(matrix.shape[1], 2) for _, matrix in groups)
    # Each cell's nodes are sorted and distinct, so column p < column q holds the lower node.
    pairs = ((matrix[:, p], matrix[:, q]) for _, matrix in groups
             for p, q in itertools.combinations(range(matrix.shape[1]), 2))
    return _csr_from_pairs(n, total, pairs, 1)


def _ncommon(ncommon: SupportsIndex) -> int:
    if isinstance(ncommon, bool):
        raise GraphError("ncommon: ncommon is a bool; give the number of nodes two adjacent cells share "
                         "(2 for edges in 2-D, 3 for tetrahedra's faces, 4 for hexahedra's)", rule="ncommon")
    need = operator.index(ncommon)
    if need < 1:
        raise GraphError(f"ncommon: ncommon = {need}, but cells are adjacent when they share at least ncommon "
                         f"nodes, and ncommon is 1 or more (2 for edges in 2-D, 3 for tetrahedra's faces, 4 for "
                         f"hexahedra's, 1 for any shared node)", rule="ncommon")
    return need


def _integers(name: str, values: object) -> NDArray[Any]:
    """`values` as an integer array (any width), GraphError for other kinds and ragged lists."""
    try:
        array = np.asarray(values)
    except ValueError:
        raise GraphError(f"shape: {name} has rows of different lengths; for a mesh of several kinds of cells, "
                         f"pass the cells flat (np.concatenate of the rows) with offsets, where cell c is "
                         f"cells[offsets[c]:offsets[c + 1]]", rule="shape") from None
    if array.size == 0:
        return np.zeros(array.shape, dtype=np.int64)
    if array.dtype.kind not in "iu":
        raise GraphError(f"integers: {name} holds {array.dtype} values, but node ids and offsets are integers: "
                         f"convert whole numbers with .astype(np.int64)", rule="integers")
    if array.dtype == np.uint64 and int(array.max()) > INT64_MAX:
        index = np.unravel_index(int(np.argmax(array > INT64_MAX)), array.shape)
        place = ", ".join(str(int(k)) for k in index)
        raise GraphError(f"integers: {name}[{place}] = {array[index]} lies beyond "
                         f"2**63 - 1; node ids are rows of the points array, offsets counts of entries",
                         rule="integers")
    return array


def _read_cells(cells: ArrayLike, offsets: ArrayLike | None, nnodes: int | None, *, for_dual: bool) -> _Cells:
    """Checks the cells and gives each one's distinct nodes, sorted; GraphError names the cell."""
    array = _integers("cells", cells)
    if offsets is None:
        if array.ndim == 1 and array.size == 0:
            array = array.reshape(0, 0)
        if array.ndim != 2:
            raise GraphError(f"shape: cells has shape {array.shape}, but it is a 2-D array of shape (ncells, nodes per "
                             f"cell), or flat with offsets (cell c is cells[offsets[c]:offsets[c + 1]])", rule="shape")
        ncells, width = array.shape
        matrix = array.astype(np.int64, copy=False)
        _check_ids(matrix.ravel(), nnodes, for_dual, lambda i: (i // width, (i // width, i % width)), rows=True)
        if width == 0:
            return _Cells(ncells, np.zeros(0, dtype=np.int64), np.zeros(ncells, dtype=np.int64),
                          np.zeros(ncells, dtype=np.int64), None)
        matrix = np.sort(matrix, axis=1)
        if not np.any(matrix[:, 1:] == matrix[:, :-1]):
            return _Cells(ncells, matrix.ravel(), np.arange(0, ncells * width, width, dtype=np.int64),
                          np.full(ncells, width, dtype=np.int64), matrix)
        flat = matrix.ravel()
        bounds = np.arange(0, ncells * width + 1, width, dtype=np.int64)
    else:
        if array.ndim != 1:
            raise GraphError(f"shape: with offsets, cells is flat (one-dimensional), but it has shape {array.shape}; "
                             f"pass cells.ravel() with offsets, or a 2-D array without them", rule="shape")
        bounds = _integers("offsets", offsets).astype(np.int64, copy=False)
        if bounds.ndim != 1:
            raise GraphError(f"shape: offsets has shape {bounds.shape}, but it is one-dimensional: ncells + 1 "
                             f"offsets into cells", rule="shape")
        _check_offsets(bounds, len(array))
        ncells = len(bounds) - 1
        flat = array.astype(np.int64, copy=False)
        _check_ids(flat, nnodes, for_dual, lambda i: (_cell_of(bounds, i), i))
        if len(flat):
            # Sort each cell's nodes: by cell, then by node, in one sort of packed keys.
            cell = np.repeat(np.arange(ncells, dtype=np.int64), np.diff(bounds))
            top = int(flat.max()) + 1
            if top * ncells <= INT64_MAX:
                key = cell * top + flat
                key.sort()
                flat = key - cell * top
            else:
                flat = flat[np.lexsort((flat, cell))]
    if len(flat) == 0:
        return _Cells(ncells, flat, bounds[:-1].copy(), np.zeros(ncells, dtype=np.int64), None)
    # Keep the first of each run of a node within its cell (runs never cross cells: each cell starts anew).
    keep = np.ones(len(flat), dtype=bool)
    keep[1:] = flat[1:] != flat[:-1]
    keep[bounds[:-1][np.diff(bounds) > 0]] = True
    kept = np.zeros(len(flat) + 1, dtype=np.int64)
    np.cumsum(keep, out=kept[1:])
    start = kept[bounds[:-1]]
    count = kept[bounds[1:]] - start
    return _Cells(ncells, flat[keep], start, count, None)


def _cell_of(bounds: IntArray, entry: int) -> int:
    return int(np.searchsorted(bounds, entry, side="right")) - 1


def _check_offsets(bounds: IntArray, entries: int) -> None:
    if len(bounds) == 0:
        raise GraphError("offsets: offsets is empty, but it holds ncells + 1 offsets: where each cell begins, and "
                         "where the last ends (len(cells)); [0] for a mesh without cells", rule="offsets")
    if bounds[0] != 0:
        raise GraphError(f"offsets: offsets[0] = {bounds[0]}, but cell 0 begins at cells[0]: the offsets start at 0",
                         rule="offsets", vertex=0)
    if np.any(falling := bounds[1:] < bounds[:-1]):
        c = int(np.argmax(falling))
        raise GraphError(f"offsets: offsets[{c + 1}] = {bounds[c + 1]} is below offsets[{c}] = {bounds[c]}: cell "
                         f"{c} would end before it begins; offsets never decrease (offsets[c + 1] - offsets[c] is "
                         f"the number of cell c's nodes)", rule="offsets", vertex=c)
    if bounds[-1] > entries:
        c = int(np.argmax(bounds[1:] > entries))
        raise GraphError(f"offsets: offsets[{c + 1}] = {bounds[c + 1]} lies past the end of cells, which has {entries} "
                         f"entries: cell {c} runs beyond it; the last offset is len(cells)", rule="offsets", vertex=c)
    if bounds[-1] < entries:
        raise GraphError(f"offsets: the last offset is {bounds[-1]}, but cells has {entries} entries: entries "
                         f"{bounds[-1]} .. {entries - 1} belong to no cell; the last offset is len(cells)",
                         rule="offsets", vertex=len(bounds) - 2 if len(bounds) > 1 else None)


def _check_ids(flat: IntArray, nnodes: int | None, for_dual: bool,
               place: Callable[[int], tuple[int, int | tuple[int, int]]], rows: bool = False) -> None:
    """Negative ids, and ids of nnodes or more; `place(i)` is (cell, entry) of flat index i, and
    `rows` says that the cells came as the rows of a 2-D array."""
    if len(flat) == 0:
        return
    if (low := int(flat.min())) < 0:
        i = int(np.argmax(flat < 0))
        cell, entry = place(i)
        if rows and low == -1:  # cells of several kinds, the shorter rows padded to the longest
            fix = ("if -1 pads the rows of cells that have fewer nodes, give the cells flat with offsets= instead "
                   "(cell c is cells[offsets[c]:offsets[c + 1]]): keep = cells >= 0, then pass cells[keep] with "
                   "offsets=np.concatenate(([0], np.cumsum(keep.sum(axis=1))))")
        else:
            fix = "node ids count from 0 (the row of the node in the points array)"
        raise GraphError(f"ids: cells{_index(entry)} = {flat[i]}, a node of cell {cell}, is negative; {fix}",
                         rule="ids", vertex=cell if for_dual else None, entry=entry)
    if nnodes is not None and (top := int(flat.max())) >= nnodes:
        i = int(np.argmax(flat >= nnodes))
        cell, entry = place(i)
        hint = ("; these look like one-based ids: subtract 1 from cells" if top == nnodes and int(flat.min()) >= 1
                else f"; give nnodes = {top + 1} or more (the largest id + 1), or leave it out")
        raise GraphError(f"nnodes: cells{_index(entry)} = {flat[i]}, a node of cell {cell}, is no node of a mesh of "
                         f"nnodes = {nnodes} nodes, whose ids run from 0 to {nnodes - 1}{hint}", rule="nnodes",
                         vertex=None, entry=entry)


def _index(entry: int | tuple[int, int]) -> str:
    return f"[{entry[0]}, {entry[1]}]" if isinstance(entry, tuple) else f"[{entry}]"


def _group_rows(columns: Sequence[IntArray], bound: int) -> tuple[IntArray, BoolArray]:
    """The order that sorts the rows of `columns` (values in 0 .. bound - 1), and a mask that is True
    where a run of equal rows begins, in that order.

    Columns are folded into one code, code * bound + column, as long as code and row position
    pack into an int64 together; when they no longer would, the code is replaced by its dense rank
    among the rows, which orders and groups the rows exactly as the code did.
    """
    rows = len(columns[0])
    code = columns[0]
    code_bound = bound
    for column in columns[1:]:
        if code_bound * bound * rows > INT64_MAX:
            perm, new = _sorted_order(code, code_bound)
            rank = np.empty(rows, dtype=np.int64)
            rank[perm] = np.cumsum(new) - 1
            code, code_bound = rank, int(np.count_nonzero(new))
        code = code * bound + column
        code_bound *= bound
    return _sorted_order(code, code_bound)


def _sorted_order(code: IntArray, code_bound: int) -> tuple[IntArray, BoolArray]:
    rows = len(code)
    if code_bound * rows <= INT64_MAX:
        key = code * rows + np.arange(rows, dtype=np.int64)
        key.sort()
        ordered = key // rows
        perm = key - ordered * rows
    else:
        perm = np.argsort(code, kind="stable")
        ordered = code[perm]
    new = np.empty(rows, dtype=bool)
    new[:1] = True
    new[1:] = ordered[1:] != ordered[:-1]
    return perm, new


def _pairs_in_groups(perm: IntArray, new: BoolArray,
                     cell_of_row: Callable[[IntArray], IntArray]) -> tuple[int, Iterator[tuple[IntArray, IntArray]]]:
    """The number of pairs of rows within one run (runs begin where `new` is True), and the pairs'
    cells (lower, higher), in batches of about PAIR_BATCH pairs: every temporary of a batch stays
    small, where one pass over all pairs would map several arrays as long as the result."""
    rows = len(new)
    starts = np.flatnonzero(new)
    sizes = np.diff(starts, append=rows)
    counts = sizes * (sizes - 1) // 2
    ends = np.cumsum(counts)
    total = int(ends[-1]) if len(ends) else 0
    cuts = np.searchsorted(ends, np.arange(PAIR_BATCH, total, PAIR_BATCH), side="left") + 1
    bounds = [0, *sorted(set(cuts.tolist()) - {0, len(starts)}), len(starts)]

    def batches() -> Iterator[tuple[IntArray, IntArray]]:
        for r0, r1 in itertools.pairwise(bounds):
            begin = int(starts[r0])
            first, second = _run_pairs(starts[r0:r1] - begin, sizes[r0:r1])
            a = cell_of_row(perm[first + begin])
            b = cell_of_row(perm[second + begin])
            yield np.minimum(a, b), np.maximum(a, b)

    return total, batches()


def _run_pairs(starts: IntArray, sizes: IntArray) -> tuple[IntArray, IntArray]:
    """Every pair of positions (i, j), i < j, within one run; run k covers starts[k] .. + sizes[k]."""
    if len(sizes) == 0 or int(sizes.max()) <= 2:
        first = starts[sizes == 2]  # the faces of a conforming mesh: each in one cell or two
        return first, first + 1
    rows = int(starts[-1] + sizes[-1])
    later = np.repeat(starts + sizes, sizes) - np.arange(rows) - 1  # positions after i in its run
    first = np.repeat(np.arange(rows, dtype=np.int64), later)
    skip = np.cumsum(later) - later
    second = np.arange(len(first), dtype=np.int64) - np.repeat(skip, later) + first + 1
    return first, second


def _csr_from_pairs(n: int, total: int, pairs: Iterator[tuple[IntArray, IntArray]], least: int) -> CSR:
    """The graph of the pairs (low < high, `total` of them in batches) that occur `least` times or
    more, each stored at both ends, every list sorted."""
    if n * n > INT64_MAX:  # ids too large to pack a pair into one key: sort the pairs as columns
        chunks = list(pairs)
        low = np.concatenate([c[0] for c in chunks]) if chunks else np.zeros(0, dtype=np.int64)
        high = np.concatenate([c[1] for c in chunks]) if chunks else np.zeros(0, dtype=np.int64)
        low, high = _unique_pairs(low, high, n, least)
        source, target = _unique_pairs(np.concatenate([low, high]), np.concatenate([high, low]), n, 1)
    else:
        key = np.empty(total, dtype=np.int64)
        filled = 0
        for low, high in pairs:
            part = key[filled:filled + len(low)]
            np.multiply(low, n, out=part)
            part += high
            filled += len(low)
        key.sort()
        new = np.empty(total, dtype=bool)
        new[:1] = True
        np.not_equal(key[1:], key[:-1], out=new[1:])
        if least > 1:
            starts = np.flatnonzero(new)
            key = key[starts[np.diff(starts, append=total) >= least]]
        else:
            key = key[new]
        del new
        # Each pair once, so its two directions are distinct too. Built in place where it can be:
        # on these machines a fresh page costs more than the arithmetic done on it.
        half = len(key)
        both = np.empty(2 * half, dtype=np.int64)
        both[:half] = key
        low = key // n
        np.remainder(key, n, out=key)
        np.multiply(key, n, out=both[half:])
        both[half:] += low
        del key, low
        both.sort()
        xadj = np.empty(n + 1, dtype=np.int64)
        xadj[:n] = np.searchsorted(both, np.arange(n, dtype=np.int64) * n)  # where source u begins
        xadj[n] = len(both)
        target = np.remainder(both, n, out=both)
        return CSR(n, xadj, target)
    xadj = np.zeros(n + 1, dtype=np.int64)
    np.cumsum(np.bincount(source, minlength=n), out=xadj[1:])
    return CSR(n, xadj, target)


def _unique_pairs(a: IntArray, b: IntArray, bound: int, least: int) -> tuple[IntArray, IntArray]:
    """The distinct pairs (a, b) (values below `bound`) that occur `least` times or more, sorted."""
    if len(a) == 0:
        return a.astype(np.int64), b.astype(np.int64)
    packed = bound * bound <= INT64_MAX
    if packed:
        key = a * bound + b
        key.sort()
        new = np.empty(len(key), dtype=bool)
        new[0] = True
        np.not_equal(key[1:], key[:-1], out=new[1:])
    else:
        order = np.lexsort((b, a))
        a, b = a[order], b[order]
        new = np.ones(len(a), dtype=bool)
        new[1:] = (a[1:] != a[:-1]) | (b[1:] != b[:-1])
    starts = np.flatnonzero(new)
    if least > 1:
        starts = starts[np.diff(starts, append=len(new)) >= least]
    if not packed:
        return a[starts], b[starts]
    key = key[starts]
    first = key // bound
    return first, key - first * bound
