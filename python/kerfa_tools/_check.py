"""check(): the rules that CSR arrays must meet for kerfa to partition them as the user means them.

kerfa.Graph checks three lengths and nothing else; these rules are the rest. Each is vectorised,
and the one costly step is a single sort of the adjacency entries that point to a lower id (see
`first_unpaired`).
"""

from typing import SupportsIndex

import numpy as np

from kerfa_tools._arrays import ArrayInput, Integers, first_negative, integer_array, vertex_count
from kerfa_tools._errors import GraphError
from kerfa_tools._pairing import Unpaired, first_excess, first_unpaired

# What to do about a negative weight, in every refusal of one.
NEGATIVE_HINT = ("a negative weight is almost always a sign mistake (a Laplacian's off-diagonal entries are "
                 "negative: take abs()); pass negative_weights=True if you mean it")


def vertex_of(xadj: Integers, entry: int) -> int:
    """The vertex whose list holds adjacency entry `entry` (offsets already checked)."""
    return int(np.searchsorted(xadj, entry, side="right")) - 1


def check_lengths(n: int, xadj: Integers, adjncy: Integers, adjwgt: Integers | None,
                  vwgt: Integers | None) -> None:
    if len(xadj) != n + 1:
        raise GraphError(f"lengths: xadj has {len(xadj)} offsets, but n = {n} needs n + 1 = {n + 1}: one "
                         f"where each vertex's list begins, and one where the last ends", rule="lengths")
    if adjwgt is not None and len(adjwgt) != len(adjncy):
        raise GraphError(f"lengths: adjwgt has {len(adjwgt)} weights for the {len(adjncy)} entries of adjncy; "
                         f"give one weight per entry (an edge's weight at both of its ends), or None",
                         rule="lengths")
    if vwgt is not None and len(vwgt) != n:
        raise GraphError(f"lengths: vwgt has {len(vwgt)} weights for n = {n} vertices; give one weight per "
                         f"vertex, or None", rule="lengths")


def check_offsets(n: int, xadj: Integers, entries: int) -> None:
    first = int(xadj[0])
    if first != 0:
        raise GraphError(f"offsets: xadj[0] = {first}, but the offsets start at 0 (vertex 0's list begins at "
                         f"adjncy[0]); offsets that count from 1 need 1 subtracted from each of them",
                         rule="offsets", vertex=0)
    if n and np.any(decreasing := xadj[1:] < xadj[:-1]):
        u = int(np.argmax(decreasing))
        raise GraphError(f"offsets: xadj[{u + 1}] = {xadj[u + 1]} is below xadj[{u}] = {xadj[u]}: vertex {u}'s "
                         f"list would end before it begins; offsets never decrease (xadj[u + 1] - xadj[u] is "
                         f"the number of u's neighbours)", rule="offsets", vertex=u)
    last = int(xadj[-1])
    if last > entries:
        u = int(np.argmax(xadj[1:] > entries))
        raise GraphError(f"offsets: xadj[{u + 1}] = {xadj[u + 1]} lies past the end of adjncy, which has "
                         f"{entries} entries: vertex {u}'s list runs beyond it; the last offset, xadj[n], is "
                         f"len(adjncy)", rule="offsets", vertex=u)
    if last < entries:
        raise GraphError(f"offsets: xadj[n] = xadj[{n}] = {last}, but adjncy has {entries} entries: entries "
                         f"{last} .. {entries - 1} belong to no vertex's list; the last offset is len(adjncy)",
                         rule="offsets", vertex=n - 1 if n else None)


def one_based_hint(low: int, high: int, n: int, names: str) -> str:
    """The hint for ids that all lie in 1 .. n and reach n: they count from 1."""
    if low >= 1 and high == n:
        return f"; every id lies in 1 .. n, so these look like one-based ids: subtract 1 from {names}"
    return ""


def check_ids(n: int, xadj: Integers, adjncy: Integers) -> None:
    if len(adjncy) == 0:
        return
    low, high = int(adjncy.min()), int(adjncy.max())
    if low >= 0 and high < n:
        return
    e = int(np.argmax((adjncy < 0) | (adjncy >= n)))
    u = vertex_of(xadj, e)
    hint = one_based_hint(low, high, n, "adjncy")
    raise GraphError(f"ids: adjncy[{e}] = {adjncy[e]}, in vertex {u}'s list, is no vertex of this graph: ids run "
                     f"from 0 to n - 1 = {n - 1}{hint}", rule="ids", vertex=u, entry=e)


def check_weight_sums(xadj: Integers, adjwgt: Integers | None, vwgt: Integers | None) -> None:
    excess = first_excess(adjwgt)
    if excess is not None:
        total, e = excess
        u = vertex_of(xadj, e)
        raise GraphError(
            f"weight sum: the edge weights' absolute values add up to {total} over the entries of adjncy (each "
            f"edge counted at both of its ends), beyond 2**63 - 1, so kerfa's 64-bit sums of them (cuts, gains, "
            f"coarse edge weights) could wrap around; the running total passes 2**63 - 1 at adjwgt[{e}], in "
            f"vertex {u}'s list: scale the edge weights down", rule="weight sum", vertex=u, entry=e)
    excess = first_excess(vwgt)
    if excess is not None:
        total, u = excess
        raise GraphError(
            f"weight sum: the vertex weights' absolute values add up to {total}, beyond 2**63 - 1, so kerfa's "
            f"64-bit part weights could wrap around; the running total passes 2**63 - 1 at vwgt[{u}] (vertex "
            f"{u}): scale the vertex weights down", rule="weight sum", vertex=u)


def check_signs(xadj: Integers, adjwgt: Integers | None, vwgt: Integers | None) -> None:
    """Refuses the first negative edge weight, then the first negative vertex weight."""
    e = first_negative(adjwgt)
    if e is not None:
        assert adjwgt is not None
        u = vertex_of(xadj, e)
        raise GraphError(f"negative: adjwgt[{e}] = {adjwgt[e]}, in vertex {u}'s list, is negative, and a negative "
                         f"edge weight makes the cut count against itself; {NEGATIVE_HINT}", rule="negative",
                         vertex=u, entry=e)
    light = first_negative(vwgt)
    if light is not None:
        assert vwgt is not None
        raise GraphError(f"negative: vwgt[{light}] = {vwgt[light]} (vertex {light}) is negative, and a part's weight is then "
                         f"no measure of its size; {NEGATIVE_HINT}", rule="negative", vertex=light)


# ---------------------------------------------------------------- check


def unpaired_error(unpaired: Unpaired, xadj: Integers) -> GraphError:
    e, u, v, w = unpaired.entry, unpaired.vertex, unpaired.neighbour, unpaired.weight
    if unpaired.self_loop:
        return GraphError(f"self-loop: adjncy[{e}] = {u} lies in vertex {u}'s own list; a self-loop is never cut, "
                          f"yet kerfa counts its weight against every move of the vertex: drop the entry "
                          f"(from_edges and from_scipy drop self-loops)", rule="self-loop", vertex=u, entry=e)
    weighs = "" if w is None else f", weight {w}"
    theirs = f"adjncy[{xadj[v]}:{xadj[v + 1]}]"
    if unpaired.mirror >= 0:
        what = (f"edge {u}-{v} weighs {w} at adjncy[{e}] (vertex {u}'s list) but {unpaired.mirror_weight} at "
                f"adjncy[{unpaired.mirror}] (vertex {v}'s list)")
    elif unpaired.listed:
        what = (f"adjncy[{e}] = {v} (vertex {u} -> {v}{weighs}) has no partner: vertex {v}'s list, {theirs}, "
                f"names {u} fewer times{' with that weight' if w is not None and unpaired.weighed else ''} than "
                f"vertex {u}'s names {v}")
    else:
        what = (f"adjncy[{e}] = {v} (vertex {u} -> {v}{weighs}) is stored at one end only: vertex {v}'s list, "
                f"{theirs}, does not name {u}")
    return GraphError(f"symmetry: {what}. Store every edge at both of its ends with one weight (from_edges builds "
                      f"such lists from each edge given once)", rule="symmetry", vertex=u, entry=e)


def check(n: SupportsIndex, xadj: ArrayInput, adjncy: ArrayInput, adjwgt: ArrayInput | None = None,
          vwgt: ArrayInput | None = None, *, negative_weights: bool = False) -> None:
    """Returns None when kerfa partitions the graph as meant; raises GraphError otherwise.

    Takes the arguments of kerfa.Graph, as lists, buffers or numpy integer arrays, and changes none
    of them. The rules, checked in this order (the error names the first one broken, at its first
    place):

    - integers: integer items only, as kerfa takes them (no floats, not even whole ones, and no
      numpy bool arrays), weights within -2**63 .. 2**63 - 1;
    - lengths: n + 1 offsets, one edge weight per entry of adjncy, one vertex weight per vertex;
    - offsets: xadj starts at 0, never decreases, and ends at len(adjncy);
    - ids: every entry of adjncy lies in 0 .. n - 1;
    - self-loop: no vertex lists itself;
    - symmetry: every entry u -> v of weight w has its own entry v -> u of weight w. Repeated
      entries are allowed when both ends repeat them alike; they count as parallel edges;
    - negative: no edge or vertex weight is below 0, unless negative_weights=True (kerfa itself
      takes them, but a negative weight is almost always a Laplacian or a sign mistake);
    - weight sum: the absolute values of the edge weights, summed over all entries of adjncy
      (every edge counted at both of its ends), are at most 2**63 - 1, and so are the absolute
      values of the vertex weights. Every sum that kerfa forms (coarse edge weights, connections,
      part weights, cut totals) is a sum over some of those entries or vertices, and every
      difference it forms (a gain: connection - internal weight) one of two sums over disjoint
      entries, so none of them can then leave the signed 64-bit range and wrap around.

    Zero weights are accepted, and negative ones with negative_weights=True: kerfa uses them as
    given. A graph that passes never
    ends in kerfa.InternalError, and its edge_cut is the weight of the undirected edges whose ends
    lie in different parts. TypeError when n or an array is not an integer or a sequence at all.
    """
    count = vertex_count(n)
    offsets = integer_array("xadj", xadj, weights=False)
    neighbours = integer_array("adjncy", adjncy, weights=False)
    edge_weights = None if adjwgt is None else integer_array("adjwgt", adjwgt, weights=True)
    vertex_weights = None if vwgt is None else integer_array("vwgt", vwgt, weights=True)
    check_lengths(count, offsets, neighbours, edge_weights, vertex_weights)
    check_offsets(count, offsets, len(neighbours))
    check_ids(count, offsets, neighbours)
    unpaired = first_unpaired(count, offsets, neighbours, edge_weights)
    if unpaired is not None:
        raise unpaired_error(unpaired, offsets)
    if not negative_weights:
        check_signs(offsets, edge_weights, vertex_weights)
    check_weight_sums(offsets, edge_weights, vertex_weights)
