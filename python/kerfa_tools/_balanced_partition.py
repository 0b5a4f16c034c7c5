"""partition_balanced: the balanced partition, beside kerfa's exact one."""

from numpy.typing import ArrayLike

import kerfa
from kerfa_tools import _native
from kerfa_tools._record import CSR


def partition_balanced(graph: kerfa.Graph | CSR, nparts: int, *, imbalance: float = 0.03,
                       target_weights: ArrayLike | None = None,
                       fixed: ArrayLike | None = None) -> tuple[int, list[int]]:
    """partition_balanced(graph, nparts, *, imbalance=0.03, target_weights=None, fixed=None) -> (edge_cut, part)

    Partitions `graph` (a kerfa.Graph or a CSR) into `nparts` parts of nearly equal vertex
    weight (or of the shares `target_weights` gives) with a small edge cut; `part[u]` is the
    0-based part ID of vertex `u`. This is a second pipeline beside kerfa.partition, whose rules
    it leaves alone: coarsening caps the weight of a pair, recursive bisection grows each side to
    its share of the weight, and every level moves weight out of overweight parts before refining
    under the bound.

    Every part has a goal: the average part weight, or with `target_weights` (one share of at
    least 0 per part, normalised to their sum) its share of the total weight. Guarantee: every
    part weighs at most ceil((1 + imbalance) * its goal), wherever the weights allow it (with unit
    vertex weights, ceil((1 + imbalance) * n / nparts) vertices); whatever the weights, at most
    (1 + imbalance) * its goal plus the heaviest vertex's weight (an exact bound is a bin-packing
    problem). A vertex heavier than the bound of the part with the largest goal takes that part
    alone, and the goals of the other parts share the rest of the weight; so one heavy vertex
    leaves the light ones spread over the other parts. No part with a goal above 0 is left
    without a vertex of positive weight when at least `nparts` free vertices weigh more than 0.
    `edge_cut` equals `graph.edge_cut(part)`. Equal inputs give equal results; the call keeps no
    state and releases nothing to threads.

    `fixed` gives one part per vertex, -1 where the vertex is free: every fixed vertex ends in
    its part, and the bounds hold where the fixed weight leaves room. A part whose fixed vertices
    alone weigh more than its bound keeps them and receives nothing else the moves can place
    elsewhere; the cut can then be higher than without them by about the weight of the edges
    at the fixed vertices.

    `imbalance` is an allowance over the goal: 0.03 lets a part weigh 3 % more than the average.
    It is not the ratio that kerfa_tools.imbalance returns (largest part over the average, 1.03
    for 3 %): a value of 1 or more is refused.

    Raises ValueError when `imbalance` is below 0, 1 or more, or not finite, when `nparts` is
    below 1, when a vertex weight is negative, when `target_weights` is not `nparts` finite
    values of at least 0 with one above 0, or when `fixed` is not one value per vertex, each -1
    or a part below `nparts` (the message names the part or the vertex). `nparts` = 1 puts every
    vertex in part 0, and `nparts` >= n puts each vertex alone in its own part (a fixed one in
    its part). kerfa.partition differs on two of these: it answers `nparts` = 0 (every vertex in
    part 0) and uses negative vertex weights as they are.
    """
    record = graph.graph() if isinstance(graph, CSR) else graph
    return _native.partition_balanced(record, nparts, imbalance, target_weights, fixed)
