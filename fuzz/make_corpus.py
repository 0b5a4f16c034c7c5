"""Writes the fuzzer's seed corpus into fuzz/corpus/ (run: python3 fuzz/make_corpus.py).

Each seed is one input in the byte format that fuzz/fuzz_partition.cpp decodes (see the comment
at its top): well-formed graphs of the shapes that reach deep coarsening hierarchies, every weight
class, every nparts mode, and graphs broken in each way the constructor lets through.
"""

import random
import struct
import sys
from pathlib import Path

RAW, BOTH_ENDS, ONE_END, LISTS = 0, 1, 2, 3
EDGE_WEIGHTS, VERTEX_WEIGHTS = 4, 8
# weight classes
POSITIVE, SIGNED, ZERO_HEAVY, ANY, EXTREME, HEAVY = range(6)
EXTREMES = [2**63 - 1, -(2**63), 2**63 - 2, -(2**63) + 1, 2**62, -(2**62), 0, -1]
# nparts modes
NP_ZERO, NP_ONE, NP_SMALL, NP_BELOW_N, NP_N, NP_ABOVE_N, NP_RAW, NP_MAX, NP_HALF, NP_HUGE = range(10)
# damage kinds
D_OFFSET, D_OFFSET_RAW, D_SWAP, D_ID_AT_N, D_ID_RAW, D_EDGE_WEIGHT, D_VERTEX_WEIGHT = range(7)
# stage probes
S_DEGREES, S_MATCH, S_COARSEN, S_BISECT, S_EXTRACT, S_RECURSIVE, S_REFINE = range(7)


def u8(v):
    return struct.pack("<B", v & 0xFF)


def u16(v):
    return struct.pack("<H", v & 0xFFFF)


def u64(v):
    return struct.pack("<Q", v & (2**64 - 1))


def value(v):
    """A value below the decoder's bound is written as is; anything else after the escape."""
    return u16(v) if v < 0xFFFF else u16(0xFFFF) + u64(v)


def weight(kind, w):
    if kind == POSITIVE:
        return u8(w - 1)
    if kind == SIGNED:
        return u8(w + 3)
    if kind == ZERO_HEAVY:
        return u8(w + 1)
    if kind == ANY:
        w &= 2**64 - 1
        return u8(w & 0xFF) + u64(w >> 8)
    if kind == EXTREME:
        return u8(EXTREMES.index(w))
    return u8(w - 1) if w <= 3 else u8((w - 50) // 4)


def draw_weight(rng, kind):
    return {
        POSITIVE: lambda: rng.randint(1, 9),
        SIGNED: lambda: rng.randint(-3, 4),
        ZERO_HEAVY: lambda: rng.randint(-1, 2),
        ANY: lambda: rng.randint(-(2**63), 2**63 - 1),
        EXTREME: lambda: rng.choice(EXTREMES),
        HEAVY: lambda: rng.randint(1, 3) if rng.random() < 0.8 else 50 + 4 * rng.randint(200, 255),
    }[kind]()


def seed(n, edges=None, lists=None, raw=None, layout=BOTH_ENDS, edge_kind=None, vertex_kind=None,
         nparts=(NP_SMALL, 0), damage=(), probe=b"", rng=None):
    """One input. `edges` for layouts 1 and 2, `lists` for layout 3, `raw` = (xadj, adjncy) for 0."""
    rng = rng or random.Random(n)
    flags = layout | (EDGE_WEIGHTS if edge_kind is not None else 0) | (VERTEX_WEIGHTS if vertex_kind is not None else 0)
    out = u8(flags) + u8(edge_kind or 0) + u8(vertex_kind or 0) + u16(n)
    if layout == RAW:
        xadj, adjncy = raw
        count = len(adjncy)
    elif layout == LISTS:
        count = 0
    else:
        count = len(edges)
    assert count < 4 * n + 9, "too many entries for the decoder"
    out += u16(count) + u8(nparts[0]) + u64(nparts[1])
    entries = 0
    if layout == RAW:
        out += b"".join(value(x) for x in xadj) + b"".join(value(v) for v in adjncy)
        entries = count
    elif layout == LISTS:
        for neighbours in lists:
            out += u8(len(neighbours)) + b"".join(u16(v) for v in neighbours)
            entries += len(neighbours)
    else:
        for a, b in edges:
            out += u16(a) + u16(b)
            if edge_kind is not None:
                out += weight(edge_kind, draw_weight(rng, edge_kind))
    if edge_kind is not None and layout in (RAW, LISTS):
        out += b"".join(weight(edge_kind, draw_weight(rng, edge_kind)) for _ in range(entries))
    if vertex_kind is not None:
        out += b"".join(weight(vertex_kind, draw_weight(rng, vertex_kind)) for _ in range(n))
    out += u8(len(damage)) + b"".join(u8(kind) + u16(index) + u64(v) for kind, index, v in damage)
    return out + probe


def probe(stage, part_mode=0, part=(), args=b""):
    """Probe part vector (`part_mode` as the decoder reads it) and a stage call."""
    body = b"".join(value(p) if part_mode & 4 else u8(p) for p in part)
    return u8(part_mode) + body + u8(stage) + args


def grid_edges(rows, cols, perm=None):
    ids = perm or list(range(rows * cols))
    edges = []
    for r in range(rows):
        for c in range(cols):
            u = r * cols + c
            if c + 1 < cols:
                edges.append((ids[u], ids[u + 1]))
            if r + 1 < rows:
                edges.append((ids[u], ids[u + cols]))
    return edges


def random_edges(rng, n, count):
    return [(rng.randrange(n), rng.randrange(n)) for _ in range(count)]


def seeds():
    rng = random.Random(20240611)
    perm = list(range(144))
    rng.shuffle(perm)
    path = [(i, i + 1) for i in range(59)]
    yield "path60_2parts", seed(60, path)
    yield "path60_identity", seed(60, path, nparts=(NP_N, 0))
    yield "path60_above_n", seed(60, path, nparts=(NP_ABOVE_N, 1))
    yield "path60_below_n", seed(60, path, nparts=(NP_BELOW_N, 0))
    yield "path60_zero_parts", seed(60, path, nparts=(NP_ZERO, 0))
    yield "path60_one_part", seed(60, path, nparts=(NP_ONE, 0))
    yield "grid12_4parts", seed(144, grid_edges(12, 12), nparts=(NP_SMALL, 2))
    yield "grid12_shuffled_3parts", seed(144, grid_edges(12, 12, perm), nparts=(NP_SMALL, 1))
    yield "grid12_half_parts", seed(144, grid_edges(12, 12, perm), nparts=(NP_HALF, 0))
    yield "grid17_8parts", seed(289, grid_edges(17, 17), nparts=(NP_SMALL, 6))
    yield "grid12_huge_parts", seed(144, grid_edges(12, 12), nparts=(NP_HUGE, 0))
    yield "grid12_max_parts", seed(144, grid_edges(12, 12), nparts=(NP_MAX, 0))
    yield "star40", seed(41, [(0, i) for i in range(1, 41)], nparts=(NP_SMALL, 1))
    yield "empty_graph", seed(0, [], nparts=(NP_RAW, 5))
    yield "one_vertex", seed(1, [], nparts=(NP_SMALL, 0))
    yield "edgeless50", seed(50, [], nparts=(NP_SMALL, 1))
    clusters = [(u, (u // 8) * 8 + v % 8) for u, v in random_edges(rng, 96, 200) if (u // 8) * 8 + v % 8 < 96]
    yield "clusters_disconnected", seed(96, clusters, nparts=(NP_SMALL, 3))
    loops = random_edges(rng, 70, 150) + [(u, u) for u in range(0, 70, 7)] + [(1, 2)] * 4
    yield "selfloops_parallel", seed(70, loops, edge_kind=POSITIVE, nparts=(NP_SMALL, 2))
    yield "one_end_only", seed(80, random_edges(rng, 80, 200), layout=ONE_END, nparts=(NP_SMALL, 1))
    lists = [[rng.randrange(90) for _ in range(rng.randrange(6))] for _ in range(90)]
    yield "lists_unsymmetric", seed(90, lists=lists, layout=LISTS, edge_kind=SIGNED, nparts=(NP_SMALL, 2))
    for name, kind in [("positive", POSITIVE), ("signed", SIGNED), ("zero_heavy", ZERO_HEAVY), ("any", ANY),
                       ("extreme", EXTREME), ("heavy", HEAVY)]:
        edges = grid_edges(10, 10, None)
        yield f"grid10_edges_{name}", seed(100, edges, edge_kind=kind, nparts=(NP_SMALL, 1), rng=random.Random(kind))
        yield f"grid10_vertices_{name}", seed(100, edges, edge_kind=POSITIVE, vertex_kind=kind,
                                             nparts=(NP_SMALL, 2), rng=random.Random(10 + kind))
    # Well-formed through the raw layout, then broken in each way the constructor lets through.
    n, xadj, adjncy = 30, [0], []
    for u in range(n):
        adjncy += [(u + 1) % n, (u - 1) % n]
        xadj.append(len(adjncy))
    yield "raw_cycle30", seed(n, raw=(xadj, adjncy), layout=RAW, nparts=(NP_SMALL, 1))
    broken = [
        ("decreasing_offset", [(D_OFFSET, 10, 3)]),
        ("offset_past_end", [(D_OFFSET, 30, 62)]),
        ("offset_huge", [(D_OFFSET_RAW, 5, 2**63)]),
        ("offset_max", [(D_OFFSET_RAW, 29, 2**64 - 1)]),
        ("first_offset_not_zero", [(D_OFFSET, 0, 4)]),
        ("swapped_offsets", [(D_SWAP, 3, 17)]),
        ("neighbour_at_n", [(D_ID_AT_N, 7, 0)]),
        ("neighbour_past_n", [(D_ID_AT_N, 40, 2)]),
        ("neighbour_huge", [(D_ID_RAW, 12, 2**64 - 1)]),
    ]
    for name, damage in broken:
        yield f"raw_cycle30_{name}", seed(n, raw=(xadj, adjncy), layout=RAW, nparts=(NP_SMALL, 1), damage=damage)
    yield "grid12_neighbour_at_n_identity", seed(144, grid_edges(12, 12), nparts=(NP_N, 0),
                                                 damage=[(D_ID_AT_N, 100, 0)])
    yield "grid12_decreasing_one_part", seed(144, grid_edges(12, 12), nparts=(NP_ONE, 0),
                                            damage=[(D_OFFSET, 50, 0)])
    yield "grid10_weight_overflow", seed(100, grid_edges(10, 10), edge_kind=POSITIVE, vertex_kind=POSITIVE,
                                         damage=[(D_EDGE_WEIGHT, 3, 2**63 - 1), (D_EDGE_WEIGHT, 4, 2**63 - 1),
                                                 (D_VERTEX_WEIGHT, 5, 2**63 - 1), (D_VERTEX_WEIGHT, 6, 2**63)])
    # Stage probes, each with a probe part vector of its own shape.
    grid = grid_edges(8, 8)
    part = [rng.randrange(4) for _ in range(64)]
    yield "probe_degrees", seed(64, grid, probe=probe(S_DEGREES, 0, part))
    yield "probe_match", seed(64, grid, edge_kind=SIGNED, probe=probe(S_MATCH, 0, part))
    yield "probe_coarsen", seed(64, grid, probe=probe(S_COARSEN, 0, part, u16(5)))
    yield "probe_bisect", seed(64, grid, edge_kind=ZERO_HEAVY, probe=probe(S_BISECT, 0, part))
    vertices = sorted(rng.sample(range(68), 30))
    yield "probe_extract", seed(64, grid, probe=probe(S_EXTRACT, 0, part,
                                                      u8(len(vertices)) + b"".join(u16(v) for v in vertices)))
    yield "probe_recursive", seed(64, grid, probe=probe(S_RECURSIVE, 0, part, u8(0) + u8(5)))
    yield "probe_recursive_huge", seed(64, grid, probe=probe(S_RECURSIVE, 0, part, u8(1) + u64(2**63 + 3)))
    yield "probe_refine", seed(64, grid, probe=probe(S_REFINE, 0, part, u8(0) + u8(4) + u8(10)))
    yield "probe_refine_short_part", seed(64, grid, probe=probe(S_REFINE, 0x51, part[:59], u8(0) + u8(4) + u8(3)))
    wild = part[:60] + [2**40, 7, 2**64 - 1, 3]
    yield "probe_refine_wild_ids", seed(64, grid, probe=probe(S_REFINE, 4, wild, u8(0) + u8(4) + u8(3)))


def main():
    folder = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).parent / "corpus"
    folder.mkdir(parents=True, exist_ok=True)
    for old in folder.iterdir():
        old.unlink()
    count = 0
    for name, data in seeds():
        (folder / name).write_bytes(data)
        count += 1
    print(f"wrote {count} seeds to {folder}")


if __name__ == "__main__":
    main()
