"""partition_balanced: the balanced partition, beside kerfa's exact one."""

import kerfa
from kerfa_tools import _native
from kerfa_tools._record import CSR


def partition_balanced(graph: kerfa.Graph | CSR, nparts: int, *,
                       imbalance: float = 0.03) -> tuple[int, list[int]]:
    """partition_balanced(graph, nparts, *, imbalance=0.03) -> (edge_cut, part)

    Partitions `graph` (a kerfa.Graph or a CSR) into `nparts` parts of nearly equal vertex
    weight with a small edge cut; `part[u]` is the 0-based part ID of vertex `u`. This is a second
    pipeline beside kerfa.partition, whose rules it leaves alone: coarsening caps the weight of a
    pair, recursive bisection grows each side to its share of the weight, and every level moves
    weight out of overweight parts before refining under the bound.

    Guarantee: with unit vertex weights every part holds at most
    ceil((1 + imbalance) * n / nparts) vertices. With vertex weights every part weighs at most
    (1 + imbalance) * the average part weight plus the heaviest vertex's weight (an exact bound
    is a bin-packing problem); it keeps ceil((1 + imbalance) * average) wherever its moves find
    room. `edge_cut` equals `graph.edge_cut(part)`. Equal inputs give equal results; the call
    keeps no state and releases nothing to threads.

    `imbalance` is an allowance over the average part weight: 0.03 lets a part weigh 3 % more
    than the average. It is not the ratio that kerfa_tools.imbalance returns (largest part over
    the average, 1.03 for 3 %): a value of 1 or more is refused.

    Raises ValueError when `imbalance` is below 0, 1 or more, or not finite, when `nparts` is
    below 1, or when a vertex weight is negative. `nparts` = 1 puts every vertex in part 0, and
    `nparts` >= n puts each vertex alone in its own part. kerfa.partition differs on two of
    these: it answers `nparts` = 0 (every vertex in part 0) and uses negative vertex weights as
    they are.
    """
    record = graph.graph() if isinstance(graph, CSR) else graph
    return _native.partition_balanced(record, nparts, imbalance)
