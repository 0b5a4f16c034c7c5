"""The builders: CSR arrays from an edge list, a scipy.sparse matrix or a networkx graph."""

import difflib
import sys
from collections.abc import Callable, Hashable, Iterable, Mapping
from typing import Any, SupportsIndex

import numpy as np
from numpy.typing import ArrayLike, NDArray

from kerfa_tools import _native
from kerfa_tools._arrays import (INT64_MAX, ROUNDING, IntArray, NotWhole, first_negative, vertex_count,
                                 whole_numbers)
from kerfa_tools._check import NEGATIVE_HINT, check_weight_sums, one_based_hint
from kerfa_tools._errors import GraphError
from kerfa_tools._pairing import first_excess, first_unpaired, id_bits, pair_keys, pairs_fit, shifted_pair_keys
from kerfa_tools._record import CSR


class MergeOverflow(Exception):
    """The weights of the copies of input edge `edge` add up to `total`, beyond the signed 64-bit range."""

    def __init__(self, edge: int, total: int) -> None:
        super().__init__(edge, total)
        self.edge = edge
        self.total = total


def _vertex_weights(n: int, vwgt: ArrayLike | None, negative_weights: bool) -> IntArray | None:
    if vwgt is None:
        return None
    try:
        weights = whole_numbers(vwgt)
    except NotWhole as error:
        raise GraphError(f"integers: vwgt[{error.index}] = {error.value!r} (vertex {error.index}) is no whole "
                         f"number within -2**63 .. 2**63 - 1; {ROUNDING}", rule="integers",
                         vertex=error.index) from None
    except ValueError as error:
        raise GraphError(f"integers: vwgt must be {error}", rule="integers") from None
    if len(weights) != n:
        raise GraphError(f"lengths: vwgt has {len(weights)} weights for n = {n} vertices; give one per vertex",
                         rule="lengths")
    u = None if negative_weights else first_negative(weights)
    if u is not None:
        raise GraphError(f"negative: vwgt[{u}] = {weights[u]} (vertex {u}) is negative, and a part's weight is then "
                         f"no measure of its size; {NEGATIVE_HINT}", rule="negative", vertex=u)
    return weights


def _run_starts(keys: IntArray | np.ndarray) -> IntArray:
    """Where each run of equal values of the sorted `keys` starts."""
    new = np.ones(len(keys), dtype=bool)
    np.not_equal(keys[1:], keys[:-1], out=new[1:])
    return np.flatnonzero(new)


def packing(n: int, edges: int, weight: IntArray | None) -> str:
    """How _merged_csr orders the entries of `edges` edges among n vertices: with one 64-bit key per
    entry that holds the pair of ids and the weight ("weights"), the pair and the edge's index
    ("shifts", also without weights), else by an "argsort" of the pair keys beside the entries
    (ids below 2**32) or a "lexsort" of the pairs."""
    id_fields = 2 * id_bits(n)
    if weight is not None and len(weight) and id_fields + id_bits(int(weight.max()) - int(weight.min()) + 1) <= 64:
        return "weights"
    if id_fields + (id_bits(edges) if weight is not None else 0) <= 64:
        return "shifts"
    return "argsort" if pairs_fit(n) else "lexsort"


def _merged_csr(n: int, first: IntArray, second: IntArray,
                weight: IntArray | None) -> tuple[CSR, Callable[[int], int]]:
    """The CSR arrays of the undirected edges first[i]-second[i] (ids already valid), each stored at
    both ends and each list sorted, without self-loops; repeated edges merged into one, their
    weights summed. Also the input edge that each adjacency entry comes from (the lowest-numbered
    of its copies), for the errors.

    Each entry s -> t is one 64-bit key, s and t in bit fields, which sorts like the pair; one
    in-place sort of the keys orders the entries, and the runs of equal pairs are the repeats. A
    self-loop's two entries become the largest key, which no other entry has (its ids differ), and
    are cut from the end after the sort. The weight, less the smallest, rides in the key's low bits
    where it fits: the sums of the runs are the same in any order, and the weights come out of the
    sorted keys in their order, without gathering them (one native pass then merges the runs into
    the CSR arrays, the targets over the keys). Where it does not fit, the edge's index i
    rides there instead: within the run of one pair the first is then the copy of lowest index,
    where a stable sort of the pair keys alone would place it (an argsort, stable or not, is
    several times slower than sorting the keys), and the weights are gathered by it. The steps
    reuse their buffers where they can: on a large graph, fresh memory costs as much as the sort.
    """
    edges = len(first)
    way = packing(n, edges, weight)
    if way in ("argsort", "lexsort"):
        return _merged_csr_beside(n, first, second, weight, way)
    bits = id_bits(n)
    tag: NDArray[np.uint64] | None = None
    smallest = 0
    if way == "weights":
        assert weight is not None
        smallest = int(weight.min())
        tag_bits = id_bits(int(weight.max()) - smallest + 1)
        tag = weight.view(np.uint64) - np.uint64(smallest % 2**64)  # weight - smallest, modulo 2^64
    elif weight is not None:
        tag_bits = id_bits(edges)
        tag = np.arange(edges, dtype=np.uint64)
    else:
        tag_bits = 0
    key = np.empty(2 * edges, dtype=np.uint64)
    shifted_pair_keys(first, second, bits, tag, tag_bits, key[:edges])
    shifted_pair_keys(second, first, bits, tag, tag_bits, key[edges:])
    del tag
    loops = np.flatnonzero(first == second)
    key[loops] = key[edges + loops] = np.uint64(2**64 - 1)
    key.sort()
    key = key[:len(key) - 2 * len(loops)]
    if way == "weights" and bits < 32 and tag_bits < 64:  # shifts that the native merge takes
        merged = _native.merge_weighted_keys(key.view(np.int64), bits, tag_bits, smallest, n)
        if merged is not None:  # else a sum leaves int64: the merge below names the edge
            offsets, sums, entries = merged
            # The targets are in the keys' first slots; a copy frees the rest when it is large.
            neighbours = key[:entries].view(np.int64)
            if entries < 3 * len(key) // 4:
                neighbours = neighbours.copy()
            del key
            return (CSR(n, np.frombuffer(offsets, dtype=np.int64), neighbours, np.frombuffer(sums, dtype=np.int64)),
                    _later_origin(n, first, second))
    tags = None
    if weight is not None:
        tags = (key & np.uint64((1 << tag_bits) - 1)).view(np.int64)  # each entry's weight code, or edge
        key >>= np.uint64(tag_bits)
    new = np.ones(len(key), dtype=bool)
    np.not_equal(key[1:], key[:-1], out=new[1:])
    adjwgt = run = order = None
    if tags is None:
        pairs = key[new]
        del key
    else:
        assert weight is not None
        run = np.flatnonzero(new)  # where each run of one pair starts
        pairs = key[run]
        if way == "weights":
            weights_in_order = tags
            weights_in_order += smallest  # modulo 2^64, back to the weights
        else:
            order = tags
            weights_in_order = key.view(np.int64)  # the keys' buffer, free now
            np.take(weight, order, out=weights_in_order, mode="clip")  # "raise" would buffer the output
        del key
    xadj = _offsets(n, pairs, bits)
    pairs &= np.uint64((1 << bits) - 1)
    neighbours = pairs.view(np.int64)

    later = _later_origin(n, first, second)

    def origin(entry: int) -> int:
        """The input edge of adjacency entry `entry`: by the edge's index in the keys, which the
        keys with weights do not hold (sorted again with it, for the error that asks)."""
        if order is not None and run is not None:
            return int(order[run[entry]])
        return later(entry)

    if run is not None:
        adjwgt = _merged_weights(weights_in_order, run, origin)
    return CSR(n, xadj, neighbours, adjwgt), origin


def _offsets(n: int, pairs: NDArray[np.uint64], bits: int) -> IntArray:
    """The CSR offsets of the sorted entries `pairs` (source << bits | target), in one native walk
    over the entries and the offsets together (no array of the sources, no count per vertex)."""
    return np.frombuffer(_native.sorted_key_offsets(pairs.view(np.int64), bits, n), dtype=np.int64)


def _later_origin(n: int, first: IntArray, second: IntArray) -> Callable[[int], int]:
    """The input edge of each adjacency entry, found when an error first asks, by sorting the pairs
    again with each edge's index (the keys with weights do not hold it)."""
    found: list[Callable[[int], int]] = []

    def origin(entry: int) -> int:
        if not found:
            found.append(_merged_csr_beside(n, first, second, None, "argsort" if pairs_fit(n) else "lexsort")[1])
        return found[0](entry)

    return origin


def _merged_csr_beside(n: int, first: IntArray, second: IntArray, weight: IntArray | None,
                       way: str) -> tuple[CSR, Callable[[int], int]]:
    """_merged_csr for ids or edge counts too large for one key: the pairs sorted by a stable
    argsort of their keys, or by a lexsort where no 64-bit key holds them."""
    keep = first != second
    edge = np.flatnonzero(keep)
    low, high = np.minimum(first, second)[keep], np.maximum(first, second)[keep]
    source = np.concatenate((low, high))
    target = np.concatenate((high, low))
    if way == "argsort":
        order = np.argsort(pair_keys(n, source, target), kind="stable")
    else:
        order = np.lexsort((target, source))
    source, target = source[order], target[order]
    new = np.ones(len(source), dtype=bool)
    new[1:] = (source[1:] != source[:-1]) | (target[1:] != target[:-1])
    run = np.flatnonzero(new)  # where each run of one (source, target) starts
    sources, neighbours = source[run], target[run]
    kept = max(len(low), 1)

    def origin(entry: int) -> int:
        return int(edge[order[run[entry]] % kept])

    adjwgt = None
    if weight is not None:
        adjwgt = _merged_weights(np.concatenate((weight[keep], weight[keep]))[order], run, origin)
    xadj = np.zeros(n + 1, dtype=np.int64)
    np.cumsum(np.bincount(sources, minlength=n), out=xadj[1:])
    return CSR(n, xadj, neighbours, adjwgt), origin


def _merged_weights(doubled: IntArray, first: IntArray, origin: Callable[[int], int]) -> IntArray:
    """The sums of the weights of repeated edges; refused when one leaves the signed 64-bit range,
    where numpy's int64 sums would wrap around."""
    if len(doubled) == 0:
        return doubled.copy()
    merged: IntArray = np.add.reduceat(doubled, first)
    if first_excess(doubled) is None:
        return merged  # the absolute values add up to at most 2**63 - 1: no sum wraps
    exact = np.add.reduceat(doubled.astype(object), first)
    outside = [i for i, total in enumerate(exact) if not -(2**63) <= total <= INT64_MAX]
    if outside:
        raise MergeOverflow(origin(outside[0]), int(exact[outside[0]]))
    return merged


def from_edges(n: SupportsIndex, u: ArrayLike, v: ArrayLike, w: ArrayLike | None = None,
               vwgt: ArrayLike | None = None, *, negative_weights: bool = False) -> CSR:
    """The CSR arrays of the undirected graph with edges u[i]-v[i], each given once, in any order.

    Each edge is stored at both of its ends and every list is sorted by neighbour id. Self-loops
    (u[i] == v[i]) are dropped. Repeated edges are merged into one, and u-v and v-u are the same
    edge: without `w` into one edge of weight 1 (adjwgt is None), with `w` into one edge whose
    weight is the sum of theirs, as scipy.sparse sums repeated entries. So give each edge in one
    direction only: a list that holds both directions, with weights, doubles every weight (keep
    the rows with u < v).

    Ids must be integers in 0 .. n - 1; weights (`w`, one per edge, and `vwgt`, one per vertex)
    whole numbers within the signed 64-bit range (floats such as 2.0 are taken, 2.5 is refused),
    zero included; negative ones only with negative_weights=True. GraphError names the first edge or vertex that breaks a rule,
    including check's weight-sum rule on the result. The inputs are not changed.
    """
    count = vertex_count(n)
    ends = []
    for name, values in (("u", u), ("v", v)):
        try:
            ends.append(whole_numbers(values))
        except NotWhole as error:
            raise GraphError(f"ids: {name}[{error.index}] = {error.value!r} (edge {error.index}) is not an integer "
                             f"vertex id", rule="ids", entry=error.index) from None
        except ValueError as error:
            raise GraphError(f"ids: {name} must be {error}", rule="ids") from None
    first, second = ends
    if len(first) != len(second):
        raise GraphError(f"lengths: u has {len(first)} ids and v has {len(second)}; edge i is u[i]-v[i]",
                         rule="lengths")
    for name, ids in (("u", first), ("v", second)):
        if len(ids) == 0 or (int(ids.min()) >= 0 and int(ids.max()) < count):
            continue
        outside = (ids < 0) | (ids >= count)
        if outside.any():
            i = int(np.argmax(outside))
            low = min(int(first.min()), int(second.min()))
            high = max(int(first.max()), int(second.max()))
            raise GraphError(f"ids: {name}[{i}] = {ids[i]} (edge {i}, {first[i]}-{second[i]}) is no vertex of this "
                             f"graph: ids run from 0 to n - 1 = {count - 1}{one_based_hint(low, high, count, 'u and v')}",
                             rule="ids", vertex=int(ids[i]), entry=i)
    weight = None
    if w is not None:
        try:
            weight = whole_numbers(w)
        except NotWhole as error:
            i = error.index
            raise GraphError(f"integers: w[{i}] = {error.value!r} (edge {i}, {first[i]}-{second[i]}) is no whole "
                             f"number within -2**63 .. 2**63 - 1; {ROUNDING}", rule="integers", entry=i) from None
        except ValueError as error:
            raise GraphError(f"integers: w must be {error}", rule="integers") from None
        if len(weight) != len(first):
            raise GraphError(f"lengths: w has {len(weight)} weights for {len(first)} edges; give one per edge",
                             rule="lengths")
        light = None if negative_weights else first_negative(weight)
        if light is not None:
            raise GraphError(f"negative: w[{light}] = {weight[light]} (edge {light}, {first[light]}-{second[light]}) is "
                             f"negative, and a negative edge weight makes the cut count against itself; "
                             f"{NEGATIVE_HINT}", rule="negative", vertex=int(first[light]), entry=light)
    vertex_weights = _vertex_weights(count, vwgt, negative_weights)
    try:
        csr, origin = _merged_csr(count, first, second, weight)
    except MergeOverflow as error:
        e = error.edge
        raise GraphError(f"weight sum: edge {e}, {first[e]}-{second[e]}, is given more than once (u-v and v-u "
                         f"alike), and the weights of its copies add up to {error.total}, outside the signed "
                         f"64-bit range of kerfa's weights: scale the weights down", rule="weight sum",
                         vertex=int(first[e]), entry=e) from None
    csr.vwgt = vertex_weights
    try:
        check_weight_sums(csr.xadj, csr.adjwgt, csr.vwgt)
    except GraphError as error:
        if not isinstance(error.entry, int) or csr.adjwgt is None:
            raise
        e = origin(error.entry)
        raise GraphError(f"weight sum: the edge weights' absolute values add up to more than (2**63 - 1) / 2 over "
                         f"the edges (each edge is stored at both ends), so kerfa's 64-bit sums of them could "
                         f"wrap around; the running total passes it at edge {e}, {first[e]}-{second[e]}: scale the "
                         f"weights down", rule="weight sum", vertex=int(first[e]), entry=e) from None
    return csr


# ---------------------------------------------------------------- scipy.sparse


def from_scipy(matrix: Any, vwgt: ArrayLike | None = None, *, negative_weights: bool = False) -> CSR:
    """The graph of a square scipy.sparse matrix (any format, sparse array or matrix): vertex i is
    row i, and each nonzero a_ij off the diagonal is an edge i-j of weight a_ij.

    The diagonal and explicit zeros are dropped; repeated entries of a COO matrix are summed
    first, as scipy does. The matrix must then be symmetric, with whole, non-negative entries
    (bools count as 0 and 1; floats such as 2.0 are taken; negative ones only with
    negative_weights=True). GraphError names the first offending
    entry (i, j) in row order and the fix: abs(A) for negative entries (a Laplacian's), A + A.T for
    a matrix that holds each edge once (one triangle), A.maximum(A.T) to keep the larger of a_ij
    and a_ji, scaling and rounding for fractions. The matrix is not changed. The lists come sorted;
    adjwgt is always set.
    """
    import scipy.sparse

    if not scipy.sparse.issparse(matrix):
        raise TypeError(f"from_scipy takes a scipy.sparse matrix or array, not {type(matrix).__name__}; for a "
                        f"dense array A, pass scipy.sparse.csr_array(A)")
    rows, cols = matrix.shape
    if rows != cols:
        raise GraphError(f"square: the matrix is {rows} x {cols}, but a graph's matrix is square (one row and one "
                         f"column per vertex)", rule="square")
    n = int(rows)
    A = scipy.sparse.csr_array(matrix)  # shares the arrays of a CSR input: nothing below writes to them
    if not A.has_canonical_format:
        A = A.copy()  # sorting and summing the repeats is ours to do, on a copy
        A.sum_duplicates()
    if A.dtype.kind == "c":
        raise GraphError("integers: the matrix has complex entries; a graph's weights are integers",
                         rule="integers")
    index = np.int32 if n < 2**31 else np.int64
    row_of = np.repeat(np.arange(n, dtype=index), np.diff(A.indptr))
    keep = (A.indices != row_of) & (A.data != 0)  # no diagonal, no explicit zeros
    if keep.all():
        xadj, adjncy, data = A.indptr.astype(np.int64), A.indices.astype(np.int64), A.data
    else:
        row_of = row_of[keep]
        xadj = np.zeros(n + 1, dtype=np.int64)
        np.cumsum(np.bincount(row_of, minlength=n), out=xadj[1:])
        adjncy, data = A.indices[keep].astype(np.int64), A.data[keep]
    del keep

    def entry(e: int) -> tuple[int, int]:
        return int(row_of[e]), int(adjncy[e])

    try:
        weight = whole_numbers(data)
    except NotWhole as error:
        i, j = entry(error.index)
        raise GraphError(f"integers: entry ({i}, {j}) = {error.value!r} is no whole number within -2**63 .. "
                         f"2**63 - 1; kerfa's weights are integers: scale and round first, e.g. B = A.copy(); "
                         f"B.data = np.rint(1000 * B.data)", rule="integers", vertex=i, entry=(i, j)) from None
    if np.may_share_memory(weight, A.data):
        weight = weight.copy()  # the record's arrays are its own: changing the matrix later changes nothing
    e = None if negative_weights else first_negative(weight)
    if e is not None:
        i, j = entry(e)
        raise GraphError(f"negative: entry ({i}, {j}) = {weight[e]} is negative, and a negative edge weight "
                         f"makes the cut count against itself (a Laplacian's off-diagonal entries are negative): "
                         f"pass abs(A), whose graph weighs each edge by |a_ij| (or negative_weights=True if you "
                         f"mean them)", rule="negative", vertex=i, entry=(i, j))
    csr = CSR(n, xadj, adjncy, weight, _vertex_weights(n, vwgt, negative_weights))
    if first_unpaired(n, csr.xadj, csr.adjncy, csr.adjwgt) is not None:
        raise _asymmetric_matrix(row_of.astype(np.int64), adjncy, weight, n)
    try:
        check_weight_sums(csr.xadj, csr.adjwgt, csr.vwgt)
    except GraphError as error:
        if not isinstance(error.entry, int):
            raise
        i, j = entry(error.entry)
        raise GraphError(f"weight sum: the entries' values add up to more than 2**63 - 1, so kerfa's 64-bit sums of "
                         f"them could wrap around; the running total passes it at entry ({i}, {j}): scale "
                         f"the matrix down", rule="weight sum", vertex=i, entry=(i, j)) from None
    return csr


def _asymmetric_matrix(i: IntArray, j: IntArray, weight: IntArray, n: int) -> GraphError:
    """The first entry (i, j) in row order whose mirror (j, i) is absent or differs."""
    key = pair_keys(n, i, j)  # ascending: the entries are canonical
    mirror = pair_keys(n, j, i)
    at = np.minimum(np.searchsorted(key, mirror), len(key) - 1)
    matched = (key[at] == mirror) & (weight[at] == weight)
    e = int(np.argmax(~matched))
    row, col, value = int(i[e]), int(j[e]), int(weight[e])
    if key[at[e]] == mirror[e]:
        found = f"entry ({col}, {row}) = {weight[at[e]]}"
    else:
        found = f"entry ({col}, {row}) is zero"
    if np.all(i < j) or np.all(i > j):
        fix = ("the matrix holds one triangle only: A + A.T stores each edge at both ends (or build the graph "
               "with from_edges)")
    else:
        fix = "A.maximum(A.T) keeps the larger of a_ij and a_ji for each pair (A + A.T adds them)"
    return GraphError(f"symmetry: entry ({row}, {col}) = {value}, but {found}: the matrix must be symmetric, each edge "
                      f"stored as a_ij and a_ji with one weight; {fix}", rule="symmetry", vertex=row,
                      entry=(row, col))


# ---------------------------------------------------------------- networkx


class _DefaultWeight(str):
    """The default of from_networkx's `weight`: the attribute "weight" where edges carry it, and no
    edge weights at all where none does. Only this object, never a "weight" the caller passes,
    leaves a graph whose edges carry no such attribute unweighted: a name given on purpose is
    checked."""


DEFAULT_WEIGHT = _DefaultWeight("weight")


def _attribute_names(attributes: Iterable[Mapping[Any, Any]]) -> list[str]:
    """The attribute names that some of these attribute dictionaries hold, in sorted order."""
    return sorted({str(name) for data in attributes for name in data})


def _missing_attribute(what: str, parameter: str, name: str, carried: list[str], instead: str) -> GraphError:
    """No edge (or node) carries attribute `name`: the names they do carry, a likely one, the way out."""
    held = f"the {what}s carry {', '.join(map(repr, carried))}" if carried else f"the {what}s carry no attributes"
    close = difflib.get_close_matches(name, carried, n=1)
    fix = (f"pass {parameter}={close[0]!r}, or {instead}" if close
           else f"pass {parameter}= one of those names, or {instead}" if carried else f"pass {instead}")
    return GraphError(f"attribute: no {what} of the graph carries the attribute {name!r} ({held}): {fix}",
                      rule="attribute")


def from_networkx(G: Any, weight: str | None = DEFAULT_WEIGHT, node_weight: str | None = None, *,
                  negative_weights: bool = False) -> tuple[CSR, list[Hashable]]:
    """The CSR arrays of an undirected networkx graph, and the node order: vertex i is nodes[i].

    The nodes keep the graph's own order (list(G)). Each edge weighs its attribute `weight`, or 1
    where it has none. By default (`weight` left as "weight") a graph none of whose edges carries
    "weight" is unweighted: adjwgt is None, and write_graph writes it without edge weights. A name
    passed on purpose, "weight" included, must be carried by some edge: GraphError otherwise,
    with the attributes the edges do carry (a misspelt name would else weigh every edge 1).
    weight=None weighs every edge 1 (adjwgt is None). Each vertex weighs its node attribute
    `node_weight` (1 where it has none, but some node must carry it); node_weight=None gives no
    vertex weights. Self-loops are dropped, and the parallel edges of a MultiGraph merged into one,
    their weights summed, as from_edges does. Weights must be whole numbers (2.0 is taken, 2.5
    refused with the edge's nodes named), and not negative unless negative_weights=True. A
    directed graph is refused: its edges u->v and v->u may disagree. Anything but a networkx
    graph is a TypeError (an edge list goes to networkx.Graph(edges) or to from_edges).
    """
    nx = sys.modules.get("networkx")  # a networkx graph exists only once networkx is imported
    if nx is None or not isinstance(G, nx.Graph):
        raise TypeError(f"from_networkx takes a networkx graph (networkx.Graph or networkx.MultiGraph), not "
                        f"{type(G).__name__}; for a list of edges, pass networkx.Graph(edges), or call "
                        f"kerfa_tools.from_edges(n, u, v) with vertex ids from 0")
    if G.is_directed():
        raise GraphError("directed: the graph is directed, but kerfa partitions undirected graphs: pass "
                         "G.to_undirected() (which keeps the attributes of one of u->v and v->u when both exist), "
                         "or build the edge list yourself and call from_edges", rule="directed")
    nodes: list[Hashable] = list(G)
    index = {node: i for i, node in enumerate(nodes)}
    edges: list[tuple[Hashable, Hashable, Mapping[Any, Any]]] = list(G.edges(data=True))
    if weight is not None and not any(weight in data for _, _, data in edges):
        if weight is DEFAULT_WEIGHT:
            weight = None  # an unweighted graph
        elif edges:
            raise _missing_attribute("edge", "weight", weight, _attribute_names(data for _, _, data in edges),
                                     "weight=None for unit weights")
    u = np.fromiter((index[a] for a, _, _ in edges), dtype=np.int64, count=len(edges))
    v = np.fromiter((index[b] for _, b, _ in edges), dtype=np.int64, count=len(edges))
    w = None
    if weight is not None:
        values = [data.get(weight, 1) for _, _, data in edges]
        try:
            w = whole_numbers(np.array(values, dtype=object))
        except NotWhole as error:
            a, b, _ = edges[error.index]
            raise GraphError(f"integers: edge {a!r}-{b!r} has {weight!r} = {error.value!r}, no whole number within "
                             f"-2**63 .. 2**63 - 1; {ROUNDING} (or pass weight=None for unit weights)",
                             rule="integers", vertex=index[a], entry=error.index) from None
        i = None if negative_weights else first_negative(w)
        if i is not None:
            a, b, _ = edges[i]
            raise GraphError(f"negative: edge {a!r}-{b!r} has {weight!r} = {w[i]}, and a negative edge weight makes "
                             f"the cut count against itself; {NEGATIVE_HINT}", rule="negative", vertex=index[a],
                             entry=i)
    vwgt = None
    if node_weight is not None:
        if nodes and not any(node_weight in G.nodes[node] for node in nodes):
            raise _missing_attribute("node", "node_weight", node_weight,
                                     _attribute_names(G.nodes[node] for node in nodes),
                                     "node_weight=None for no vertex weights")
        node_values = [G.nodes[node].get(node_weight, 1) for node in nodes]
        try:
            vwgt = whole_numbers(np.array(node_values, dtype=object))
        except NotWhole as error:
            node = nodes[error.index]
            raise GraphError(f"integers: node {node!r} has {node_weight!r} = {error.value!r}, no whole number "
                             f"within -2**63 .. 2**63 - 1; {ROUNDING}", rule="integers",
                             vertex=error.index) from None
        i = None if negative_weights else first_negative(vwgt)
        if i is not None:
            raise GraphError(f"negative: node {nodes[i]!r} has {node_weight!r} = {vwgt[i]}, and a part's weight is "
                             f"then no measure of its size; {NEGATIVE_HINT}", rule="negative", vertex=i)
    return from_edges(len(nodes), u, v, w, vwgt, negative_weights=negative_weights), nodes
