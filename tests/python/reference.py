"""Literal reference of every partitioning stage, for the differential tests.

Each function is the plain loop of its stage written out as it stands: every vertex rescanned
per step, fresh arrays per examined vertex, hash maps where the stage uses them. It is slow and
meant to be obviously right. Indexing goes through `at`, which raises `ReferenceIndexError`
where the library raises its internal error, and every weight sum wraps in 64 bits.

A graph is the tuple `(n, xadj, adjncy, adjwgt, vwgt)` of an int and four lists, an empty
weight list meaning "no weights": the form the `kerfa_stages` test module takes and returns.
"""

import math

INT64_MIN = -(1 << 63)
INT64_MAX = (1 << 63) - 1
UINT64_MAX = (1 << 64) - 1


class ReferenceIndexError(Exception):
    """An index outside its array, or a failed precondition."""


def wrap(value):
    """`value` as a signed 64-bit two's-complement integer."""
    value &= UINT64_MAX
    return value - (1 << 64) if value > INT64_MAX else value


def at(array, index):
    if not 0 <= index < len(array):
        raise ReferenceIndexError(f"index {index} out of range for length {len(array)}")
    return array[index]


def require(condition, message):
    if not condition:
        raise ReferenceIndexError(message)


def entries(graph, u):
    """Adjacency positions of `u`: from xadj[u] while different from xadj[u+1]."""
    _, xadj, adjncy, _, _ = graph
    j = at(xadj, u)
    end = at(xadj, u + 1)
    while j != end:
        at(adjncy, j)  # a walk past the end of adjncy is an error, even for decreasing offsets
        yield j
        j += 1


def edge_weight(graph, j):
    adjwgt = graph[3]
    return at(adjwgt, j) if adjwgt else 1


def vertex_weight(graph, u):
    vwgt = graph[4]
    return at(vwgt, u) if vwgt else 1


def trunc_div(a, b):
    """Signed integer division rounding toward zero."""
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q


# ---------------------------------------------------------------- graph


def weighted_degree(graph, u):
    _, xadj, _, adjwgt, _ = graph
    start = at(xadj, u)
    end = at(xadj, u + 1)
    if not adjwgt:
        return wrap(end - start)
    if start == end:
        return 0
    require(start < end and end <= len(adjwgt), f"adjwgt range {start}..{end}")
    total = 0
    for j in range(start, end):
        total = wrap(total + adjwgt[j])
    return total


def edge_cut(graph, part):
    n, xadj, adjncy, _, _ = graph
    if n == 0:
        return 0
    total = 0
    for u in range(n):
        start = at(xadj, u)
        end = at(xadj, u + 1)
        if start == end:
            continue
        j = start
        while j != end:
            v = at(adjncy, j)
            if at(part, u) != at(part, v):
                total = wrap(total + edge_weight(graph, j))
            j += 1
    return trunc_div(total, 2)


# ---------------------------------------------------------------- coarsening


def match_vertices(graph):
    n, _, adjncy, _, _ = graph
    matched = [False] * n
    fine_to_coarse = [0] * n
    coarse_n = 0
    for u in range(n):
        if matched[u]:
            continue
        candidate = None
        best = -1
        for j in entries(graph, u):
            v = adjncy[j]
            if v == u or at(matched, v):
                continue
            w = edge_weight(graph, j)
            if w > best:
                candidate = v
                best = w
        if candidate is not None:
            fine_to_coarse[u] = coarse_n
            fine_to_coarse[candidate] = coarse_n
            matched[u] = True
            matched[candidate] = True
        else:
            fine_to_coarse[u] = coarse_n
            matched[u] = True
        coarse_n += 1
    return fine_to_coarse, coarse_n


def contract(graph, fine_to_coarse, coarse_n):
    n, _, adjncy, _, _ = graph
    vwgt = [0] * coarse_n
    for u in range(n):
        c = at(fine_to_coarse, u)
        vwgt[c] = wrap(at(vwgt, c) + vertex_weight(graph, u))
    neighbour_sums = [dict() for _ in range(coarse_n)]
    for u in range(n):
        cu = at(fine_to_coarse, u)
        require(cu < coarse_n, f"coarse id {cu} not below {coarse_n}")
        for j in entries(graph, u):
            v = adjncy[j]
            require(v < n, f"neighbour {v} not below {n}")
            cv = at(fine_to_coarse, v)
            require(cv < coarse_n, f"coarse id {cv} not below {coarse_n}")
            if cv == cu:
                continue
            sums = neighbour_sums[cu]
            sums[cv] = wrap(sums.get(cv, 0) + edge_weight(graph, j))
    xadj = [0] * (coarse_n + 1)
    out_adjncy = []
    out_adjwgt = []
    for t in range(coarse_n):
        pairs = sorted(neighbour_sums[t].items())
        neighbour_sums[t] = {}
        out_adjncy.extend(v for v, _ in pairs)
        out_adjwgt.extend(w for _, w in pairs)
        xadj[t + 1] = len(out_adjncy)
    return (coarse_n, xadj, out_adjncy, out_adjwgt, vwgt)


def coarsen_level(graph):
    fine_to_coarse, coarse_n = match_vertices(graph)
    return (contract(graph, fine_to_coarse, coarse_n), fine_to_coarse, coarse_n)


def coarsen(graph, threshold):
    current = graph
    levels = []
    while current[0] > threshold:
        level = coarsen_level(current)
        if level[2] >= current[0]:
            break
        current = level[0]
        levels.append(level)
    return levels


# ---------------------------------------------------------------- initial partitioning


def grow_bisection(graph):
    n, _, adjncy, _, _ = graph
    if n == 0:
        return []
    if n == 1:
        return [0]
    seeds = [0, n // 2, n - 1]
    by_degree = sorted(range(n), key=lambda u: weighted_degree(graph, u), reverse=True)
    seeds.extend(by_degree[:4])
    seeds = sorted(set(seeds))

    total = 0
    for u in range(n):
        total = wrap(total + vertex_weight(graph, u))
    target_weight = trunc_div(total, 2)

    best_cut = INT64_MAX
    best_part = [0] * n
    for s in seeds:
        part = [1] * n
        in_region = [False] * n
        in_region[s] = True
        part[s] = 0
        region_weight = vertex_weight(graph, s)
        while region_weight < target_weight:
            pick = None
            best_attachment = -1
            for x in range(n):
                if in_region[x]:
                    continue
                attachment = 0
                for j in entries(graph, x):
                    if at(in_region, adjncy[j]):
                        attachment = wrap(attachment + edge_weight(graph, j))
                if attachment > best_attachment or (attachment == best_attachment and pick is None):
                    pick = x
                    best_attachment = attachment
            if pick is None:
                break
            in_region[pick] = True
            part[pick] = 0
            region_weight = wrap(region_weight + vertex_weight(graph, pick))
        cut = edge_cut(graph, part)
        if cut < best_cut:
            best_cut = cut
            best_part = part
    return best_part


def extract_subgraph(graph, vertices):
    _, _, adjncy, _, _ = graph
    if not vertices:
        return (0, [0], [], [], [])
    m = len(vertices)
    new_id = {}
    for i in range(m):
        new_id[vertices[i]] = i
    xadj = [0] * (m + 1)
    out_adjncy = []
    out_adjwgt = []
    vwgt = []
    for k in range(m):
        u = vertices[k]
        vwgt.append(vertex_weight(graph, u))
        for e in entries(graph, u):
            v = adjncy[e]
            if v in new_id:
                out_adjncy.append(new_id[v])
                out_adjwgt.append(edge_weight(graph, e))
        xadj[k + 1] = len(out_adjncy)
    return (m, xadj, out_adjncy, out_adjwgt, vwgt)


def recursive_bisection(graph, nparts):
    n = graph[0]
    if nparts < 2 or n == 0:
        return [0] * n
    bisection = grow_bisection(graph)
    if nparts == 2:
        return bisection
    left_vertices = [u for u in range(n) if bisection[u] == 0]
    right_vertices = [u for u in range(n) if bisection[u] == 1]
    left = extract_subgraph(graph, left_vertices)
    right = extract_subgraph(graph, right_vertices)
    left_nparts = nparts // 2
    left_part = recursive_bisection(left, left_nparts)
    right_part = recursive_bisection(right, nparts - left_nparts)
    part = [0] * n
    for i, u in enumerate(left_vertices):
        part[u] = left_part[i]
    for i, u in enumerate(right_vertices):
        part[u] = left_nparts + right_part[i]
    return part


# ---------------------------------------------------------------- refinement


def max_part_weight(total, nparts):
    """ceil(total * 1.05 / nparts) in double precision, saturated to the signed 64-bit range."""
    quotient = float(total) * 1.05 / float(nparts)
    if math.isnan(quotient):
        return 0
    if quotient >= 2.0**63:
        return INT64_MAX
    if quotient <= -(2.0**63):
        return INT64_MIN
    return math.ceil(quotient)


def refine_kway(graph, part, nparts, max_passes):
    """The refined copy of `part`."""
    n, _, adjncy, _, _ = graph
    part = list(part)
    if n == 0 or nparts < 2:
        return part
    require(len(part) >= n, f"part has {len(part)} entries for {n} vertices")
    for _ in range(max_passes):
        part_weight = [0] * nparts
        for v in range(n):
            p = part[v]
            require(p < nparts, f"part id {p} not below {nparts}")
            part_weight[p] = wrap(part_weight[p] + vertex_weight(graph, v))
        total = 0
        for w in part_weight:
            total = wrap(total + w)
        bound = max_part_weight(total, nparts)
        locked = [False] * n
        moved = False
        moves = 0
        while moves < n:
            best = None
            best_gain = INT64_MIN
            for v in range(n):
                if locked[v]:
                    continue
                p = part[v]
                connection = [0] * nparts
                internal_weight = 0
                for e in entries(graph, v):
                    u = adjncy[e]
                    w = edge_weight(graph, e)
                    pu = at(part, u)
                    if pu == p:
                        internal_weight = wrap(internal_weight + w)
                    else:
                        require(pu < nparts, f"part id {pu} not below {nparts}")
                        connection[pu] = wrap(connection[pu] + w)
                if not any(c > 0 for c in connection):
                    continue
                for j in range(nparts):
                    if j == p:
                        continue
                    if connection[j] != 0 and wrap(part_weight[j] + vertex_weight(graph, v)) <= bound:
                        gain = wrap(connection[j] - internal_weight)
                        if gain > best_gain:
                            best = (v, j)
                            best_gain = gain
            if best is None or best_gain <= 0:
                break
            v, j = best
            w = vertex_weight(graph, v)
            part_weight[part[v]] = wrap(part_weight[part[v]] - w)
            part_weight[j] = wrap(part_weight[j] + w)
            part[v] = j
            locked[v] = True
            moved = True
            moves += 1
        if not moved:
            break
    return part


# ---------------------------------------------------------------- driver


def partition_kway(graph, nparts):
    """`(edge_cut, part)` of the whole multilevel pipeline."""
    n = graph[0]
    if n == 0:
        return (0, [])
    if nparts < 2:
        return (0, [0] * n)
    if nparts >= n:
        part = list(range(n))
        return (edge_cut(graph, part), part)
    threshold = 2 * nparts if 2 * nparts >= 21 else 20
    levels = coarsen(graph, threshold)
    coarsest = levels[-1][0] if levels else graph
    part = recursive_bisection(coarsest, nparts)
    part = refine_kway(coarsest, part, nparts, 10)
    for k in range(len(levels) - 1, -1, -1):
        finer = levels[k - 1][0] if k > 0 else graph
        fine_to_coarse = levels[k][1]
        projected = [at(part, at(fine_to_coarse, i)) for i in range(finer[0])]
        part = refine_kway(finer, projected, nparts, 10)
    return (edge_cut(graph, part), part)
