"""Partition a graph file: read the plain-text graph format, partition, write one part id per line.

Graphs are exchanged between partitioning tools, and published in benchmark collections (meshes,
road networks, random geometric graphs), in a plain text format:

    % Lines that start with '%' are comments, anywhere in the file.
    n m [fmt [ncon]]        the header: n vertices, m undirected edges
    ...                     then one line per vertex, vertex 1 to vertex n

Vertex v's line lists its neighbours by their 1-based ids, each undirected edge appearing on the
lines of both of its ends. `fmt` (default 0) is up to three digits, each 0 or 1, that say what else
a line holds, read from the right:

    fmt  1   each neighbour is followed by the weight of its edge
    fmt 10   the line starts with the vertex's weights (ncon of them, default 1)
    fmt 100  the line starts with the vertex's size (before its weights); kerfa has no use for sizes
             and skips them

and their combinations (11, 101, 110, 111). An isolated vertex has an empty line. kerfa takes one
weight per vertex, so a file with `ncon` above 1 is refused.

read_graph() turns a file into kerfa's CSR arrays with numpy, parsing the whole file at once: no
Python loop runs over the numbers, so a file of 10^7 edges reads in seconds. A file that breaks the
format raises GraphFileError, whose message names the line and what is wrong with it. write_graph()
writes kerfa's arrays in the same format, so that other tools can read a kerfa graph.

Run with `python3 examples/graph_file.py GRAPH NPARTS [--out FILE]` once kerfa is importable (for
example `PYTHONPATH=build/python` after `make build`). It writes the part of vertex v on line v of
FILE (default GRAPH.part.NPARTS), and prints n, m, the edge cut, the balance and the times. Nothing
is written when the file cannot be read. Needs numpy.
"""

import argparse
import dataclasses
import pathlib
import sys
import time

import numpy as np
from numpy.typing import NDArray

import kerfa

IntArray = NDArray[np.int64]

# Byte classes, indexed by the byte's value.
IS_SPACE = np.zeros(256, dtype=bool)
IS_SPACE[list(b" \t\r\n\v\f")] = True
IS_NUMBER_BYTE = np.zeros(256, dtype=bool)
IS_NUMBER_BYTE[list(b"0123456789-")] = True
NEWLINE, PERCENT, MINUS = ord("\n"), ord("%"), ord("-")
MAX_DIGITS = 19  # the digits of the largest signed 64-bit integer


class GraphFileError(ValueError):
    """A graph file that breaks the format; the message names the line (1-based) and the fault."""

    def __init__(self, path: str, line: int, what: str) -> None:
        super().__init__(f"{path}, line {line}: {what}")
        self.line = line


@dataclasses.dataclass
class GraphFile:
    """A graph read from a file, as kerfa's CSR arrays (0-based ids)."""

    n: int
    m: int
    fmt: str
    xadj: IntArray
    adjncy: IntArray
    adjwgt: IntArray | None
    vwgt: IntArray | None

    def graph(self) -> kerfa.Graph:
        return kerfa.Graph(self.n, self.xadj, self.adjncy, self.adjwgt, self.vwgt)


@dataclasses.dataclass
class Asymmetry:
    """An adjacency entry u -> v (0-based entry index) whose edge v -> u is missing or weighs
    differently; `mirror` is an entry v -> u of another weight, or -1 when v does not list u with a
    weight other than this entry's."""

    entry: int
    mirror: int


def find_asymmetry(n: int, source: IntArray, adjncy: IntArray, adjwgt: IntArray | None) -> Asymmetry | None:
    """An entry that no entry of its other end matches with the same weight, or None when every
    edge is stored at both ends with one weight.

    The entries u -> v, as (u * n + v, weight), must form the same multiset as their mirrors,
    (v * n + u, weight): equal once both are sorted. When a key and its weight pack into one 64-bit
    number, numpy sorts the packed values (much faster than sorting indices by two keys).
    """
    key = source * n + adjncy
    mirror_key = adjncy * n + source
    packed, packed_mirror = key, mirror_key
    if adjwgt is not None and len(adjwgt):
        low = int(adjwgt.min())
        span = int(adjwgt.max()) - low + 1
        fits = n * n * span < 2**63
        if fits:
            shifted = adjwgt - low
            packed, packed_mirror = key * span + shifted, mirror_key * span + shifted
    else:
        fits = True
    if fits:
        if not np.all(packed[1:] >= packed[:-1]):  # each line's neighbours are usually ascending
            packed = np.sort(packed)
        if np.array_equal(packed, np.sort(packed_mirror)):
            return None
    weight = adjwgt if adjwgt is not None else np.zeros(len(adjncy), dtype=np.int64)
    forward = np.lexsort((weight, key))
    backward = np.lexsort((weight, mirror_key))
    differs = (key[forward] != mirror_key[backward]) | (weight[forward] != weight[backward])
    if not differs.any():
        return None
    # At the first index where the sorted lists differ, the smaller of the two values occurs more
    # often on its own side, so that side's entry lacks a partner.
    i = int(np.argmax(differs))
    f = (key[forward[i]], weight[forward[i]])
    b = (mirror_key[backward[i]], weight[backward[i]])
    entry = int(forward[i]) if f < b else int(backward[i])
    u, v, w = source[entry], adjncy[entry], weight[entry]
    others = np.flatnonzero((source == v) & (adjncy == u) & (weight != w))
    return Asymmetry(entry, int(others[0]) if len(others) else -1)


def read_graph(path: str | pathlib.Path) -> GraphFile:
    """The graph in the file at `path`; GraphFileError when the file breaks the format."""
    name = str(path)
    data = np.frombuffer(pathlib.Path(path).read_bytes(), dtype=np.uint8)

    # Lines: line k holds the bytes line_start[k] up to its newline. A final newline ends the last
    # line; it does not start another one.
    newline = np.flatnonzero(data == NEWLINE)
    line_start = np.concatenate(([0], newline + 1))
    line_end = np.concatenate((newline, [len(data)]))
    if len(data) == 0 or data[-1] == NEWLINE:
        line_start, line_end = line_start[:-1], line_end[:-1]
    lines = len(line_start)
    nonempty = line_end > line_start
    comment = np.zeros(lines, dtype=bool)
    comment[nonempty] = data[line_start[nonempty]] == PERCENT

    # The header is the first line that is not a comment.
    not_comment = np.flatnonzero(~comment)
    if len(not_comment) == 0:
        raise GraphFileError(name, lines + 1, "the file ends before the header line 'n m [fmt [ncon]]'")
    header_line = int(not_comment[0])
    header_text = data[line_start[header_line]:line_end[header_line]].tobytes().decode("utf-8", "replace")
    n, m, fmt, ncon = parse_header(name, header_line + 1, header_text)
    has_size, has_vwgt, has_adjwgt = (digit == "1" for digit in fmt.zfill(3))
    head = int(has_size) + (ncon if has_vwgt else 0)  # numbers before the first neighbour
    stride = 2 if has_adjwgt else 1  # numbers per neighbour

    # Every byte of the header and of comment lines counts as a space from here on: what remains
    # are the numbers of the vertex lines.
    skipped = comment.copy()
    skipped[: header_line + 1] = True
    line_bytes = np.diff(np.concatenate((line_start, [len(data)])))  # each line with its newline
    space = IS_SPACE[data] | np.repeat(skipped, line_bytes)

    # A number is a run of bytes that are not spaces: digits, with a leading '-' for a weight.
    bad = np.flatnonzero(~space & ~IS_NUMBER_BYTE[data])
    before = np.concatenate(([True], space[:-1]))
    after = np.concatenate((space[1:], [True]))
    token_start = np.flatnonzero(~space & before)
    token_end = np.flatnonzero(~space & after) + 1
    # Numbers per line: those that start between the line's start and the next line's.
    numbers_on = np.diff(np.append(np.searchsorted(token_start, line_start), len(token_start)))

    def token_line(k: int) -> int:
        return int(np.searchsorted(line_start, token_start[k], side="right"))  # 1-based

    def token_text(k: int) -> str:
        return data[token_start[k]:token_end[k]].tobytes().decode("utf-8", "replace")

    if len(bad):
        k = int(np.searchsorted(token_start, bad[0], side="right")) - 1
        raise GraphFileError(name, token_line(k), f"'{token_text(k)}' is not an integer")
    negative = data[token_start] == MINUS
    digits = token_end - token_start - negative
    # A '-' may only lead a number: it must sit at a number's start and be followed by a digit.
    minus = np.flatnonzero((data == MINUS) & ~space)
    k_minus = np.searchsorted(token_start, minus, side="right") - 1
    misplaced = k_minus[token_start[k_minus] != minus]
    lone = np.flatnonzero(digits == 0)
    if len(misplaced) or len(lone):
        k = int(min(misplaced.min(initial=len(token_start)), lone.min(initial=len(token_start))))
        raise GraphFileError(name, token_line(k), f"'{token_text(k)}' is not an integer")
    if len(digits) and digits.max() > MAX_DIGITS:
        k = int(np.argmax(digits > MAX_DIGITS))
        raise GraphFileError(name, token_line(k), f"{token_text(k)} lies outside the signed 64-bit range")

    # The magnitudes, one digit position at a time from the right: a loop over at most 19
    # positions, each a whole-array step over every number. 19 digits always fit 64 unsigned bits.
    magnitude = np.zeros(len(token_start), dtype=np.uint64)
    at = token_end - 1  # the byte of each number's current digit
    for place in range(int(digits.max()) if len(digits) else 0):
        digit = data[at] - np.uint8(ord("0"))
        digit[digits <= place] = 0  # numbers shorter than this: nothing here
        magnitude += digit * np.uint64(10**place)
        at -= 1
    too_large = magnitude > np.where(negative, np.uint64(2**63), np.uint64(2**63 - 1))
    if np.any(too_large):
        k = int(np.argmax(too_large))
        raise GraphFileError(name, token_line(k), f"{token_text(k)} lies outside the signed 64-bit range")
    value = np.where(negative, np.uint64(0) - magnitude, magnitude).view(np.int64)  # two's complement

    # The vertex lines are the lines after the header that are not comments; lines past the n-th
    # must be empty (blank lines at the end of a file are harmless).
    body = not_comment[1:]
    if len(body) < n:
        raise GraphFileError(
            name, lines, f"the file ends after {len(body)} vertex lines, but the header (line "
            f"{header_line + 1}) says n = {n}")
    extra = body[n:][numbers_on[body[n:]] > 0]
    if len(extra):
        raise GraphFileError(
            name, int(extra[0]) + 1, f"a vertex line beyond the n = {n} vertices the header (line "
            f"{header_line + 1}) announces")
    vertex_line = body[:n]
    count = numbers_on[vertex_line]  # numbers on each vertex's line
    first_number = np.cumsum(count) - count  # index of each vertex's first number

    malformed = (count < head) | ((count - head) % stride != 0)
    if np.any(malformed):
        v = int(np.argmax(malformed))
        layout = describe_layout(fmt, ncon)
        raise GraphFileError(name, int(vertex_line[v]) + 1, f"vertex {v + 1} has {count[v]} numbers; with fmt "
                             f"{fmt} a line holds {layout}")
    degree = (count - head) // stride
    xadj = np.zeros(n + 1, dtype=np.int64)
    np.cumsum(degree, out=xadj[1:])
    entries = int(xadj[-1])
    source = np.repeat(np.arange(n, dtype=np.int64), degree)  # the vertex of each adjacency entry
    vwgt = value[first_number + int(has_size)] if has_vwgt and ncon == 1 else None
    if head:  # drop each line's leading size and weights: the rest are neighbours [and weights]
        leading = np.zeros(len(value), dtype=bool)
        for j in range(head):
            leading[first_number + j] = True
        value = value[~leading]
    adjncy = value[::stride] - 1
    adjwgt = np.ascontiguousarray(value[1::stride]) if has_adjwgt else None

    def line_of(entry: int) -> int:
        return int(vertex_line[source[entry]]) + 1

    out_of_range = (adjncy < 0) | (adjncy >= n)
    if np.any(out_of_range):
        e = int(np.argmax(out_of_range))
        raise GraphFileError(name, line_of(e), f"vertex {source[e] + 1} lists neighbour {adjncy[e] + 1}, but "
                             f"vertex ids run from 1 to n = {n}")
    loop = adjncy == source
    if np.any(loop):
        e = int(np.argmax(loop))
        raise GraphFileError(name, line_of(e), f"vertex {source[e] + 1} lists itself as a neighbour")
    asymmetry = find_asymmetry(n, source, adjncy, adjwgt)
    if asymmetry is not None:
        e, u, v = asymmetry.entry, int(source[asymmetry.entry]) + 1, int(adjncy[asymmetry.entry]) + 1
        if asymmetry.mirror >= 0 and adjwgt is not None:
            raise GraphFileError(name, line_of(e), f"edge {u}-{v} has weight {adjwgt[e]} here but weight "
                                 f"{adjwgt[asymmetry.mirror]} on line {line_of(asymmetry.mirror)} (vertex {v})")
        raise GraphFileError(name, line_of(e), f"vertex {u} lists neighbour {v}, but the line of vertex {v} "
                             f"(line {int(vertex_line[v - 1]) + 1}) does not list {u}"
                             + (" as often" if np.any((source == v - 1) & (adjncy == u - 1)) else "")
                             + (f" with weight {adjwgt[e]}" if adjwgt is not None else ""))
    if entries != 2 * m:
        raise GraphFileError(name, header_line + 1, f"the header says m = {m} edges, but the vertex lines "
                             f"list {entries // 2} ({entries} neighbour entries, each edge at both ends)")
    return GraphFile(n, m, fmt, xadj, adjncy, adjwgt, vwgt)


def parse_header(name: str, line: int, text: str) -> tuple[int, int, str, int]:
    """(n, m, fmt, ncon) from the header line `text`; fmt as its digits, ncon 1 when absent."""
    fields = text.split()
    if not 2 <= len(fields) <= 4 or not all(field.isascii() and field.isdigit() for field in fields):
        raise GraphFileError(name, line, f"the header must be 'n m [fmt [ncon]]', two to four "
                             f"non-negative integers, not '{text.strip()}'")
    n, m = int(fields[0]), int(fields[1])
    fmt = fields[2] if len(fields) > 2 else "0"
    if len(fmt) > 3 or set(fmt) - {"0", "1"}:
        raise GraphFileError(name, line, f"fmt {fmt} must be up to three digits 0 or 1 (vertex size, "
                             f"vertex weights, edge weights)")
    ncon = int(fields[3]) if len(fields) > 3 else 1
    if ncon > 1:
        raise GraphFileError(name, line, f"ncon = {ncon} weights per vertex, but kerfa takes one weight "
                             f"per vertex")
    return n, m, fmt.zfill(3).lstrip("0") or "0", ncon


def describe_layout(fmt: str, ncon: int) -> str:
    has_size, has_vwgt, has_adjwgt = (digit == "1" for digit in fmt.zfill(3))
    parts = (["a size"] if has_size else []) + ([f"{ncon} weight"] if has_vwgt and ncon else [])
    neighbours = "pairs of neighbour and edge weight" if has_adjwgt else "neighbours"
    return (" and ".join(parts) + ", then " if parts else "") + neighbours


def write_graph(path: str | pathlib.Path, n: int, xadj: IntArray, adjncy: IntArray,
                adjwgt: IntArray | None = None, vwgt: IntArray | None = None) -> None:
    """Writes kerfa's CSR arrays (0-based ids) to `path` in the graph file format, with fmt 1, 10 or 11
    when there are edge or vertex weights. The graph must have every edge at both ends with one weight
    and no self-loops (the format has no room for anything else): ValueError otherwise."""
    xadj, adjncy = np.asarray(xadj, dtype=np.int64), np.asarray(adjncy, dtype=np.int64)
    adjwgt = None if adjwgt is None else np.asarray(adjwgt, dtype=np.int64)
    vwgt = None if vwgt is None else np.asarray(vwgt, dtype=np.int64)
    degree = np.diff(xadj)
    if len(xadj) != n + 1 or xadj[0] != 0 or np.any(degree < 0) or xadj[-1] != len(adjncy):
        raise ValueError("xadj must be n + 1 non-decreasing offsets from 0 to len(adjncy)")
    if np.any((adjncy < 0) | (adjncy >= n)):
        raise ValueError("every neighbour id must lie in 0 .. n - 1")
    if (adjwgt is not None and len(adjwgt) != len(adjncy)) or (vwgt is not None and len(vwgt) != n):
        raise ValueError("adjwgt must have one weight per entry of adjncy, vwgt one per vertex")
    source = np.repeat(np.arange(n, dtype=np.int64), degree)
    if np.any(adjncy == source):
        raise ValueError(f"vertex {int(source[np.argmax(adjncy == source)])} has a self-loop")
    asymmetry = find_asymmetry(n, source, adjncy, adjwgt)
    if asymmetry is not None:
        e = asymmetry.entry
        raise ValueError(f"edge {source[e]}-{adjncy[e]} is not stored at both ends with the same weight")

    fmt = {(False, False): "", (False, True): " 1", (True, False): " 10", (True, True): " 11"}[
        (vwgt is not None, adjwgt is not None)]
    # Each line's numbers, flat: [vertex weight] then each neighbour (1-based) [and its weight].
    if adjwgt is not None:
        numbers = np.column_stack((adjncy + 1, adjwgt)).ravel()
        bounds = 2 * xadj
    else:
        numbers, bounds = adjncy + 1, xadj
    words, bounds = numbers.tolist(), bounds.tolist()
    with open(path, "w", encoding="ascii") as out:
        out.write(f"{n} {len(adjncy) // 2}{fmt}\n")
        weights = vwgt.tolist() if vwgt is not None else None
        for v in range(n):
            line = " ".join(map(str, words[bounds[v]:bounds[v + 1]]))
            if weights is not None:
                line = f"{weights[v]} {line}" if line else str(weights[v])
            out.write(line + "\n")


def main() -> None:
    parser = argparse.ArgumentParser(description="Partition a graph file; write one part id per line.")
    parser.add_argument("graph", help="the graph file")
    parser.add_argument("nparts", type=int, help="the number of parts (1 or more)")
    parser.add_argument("--out", help="where to write the parts (default GRAPH.part.NPARTS)")
    args = parser.parse_args()
    if args.nparts < 1:
        parser.error("NPARTS must be 1 or more")
    out = args.out if args.out is not None else f"{args.graph}.part.{args.nparts}"

    start = time.perf_counter()
    try:
        graph_file = read_graph(args.graph)
    except (GraphFileError, OSError) as error:
        print(f"graph_file.py: {error}", file=sys.stderr)
        sys.exit(1)
    read_seconds = time.perf_counter() - start
    graph = graph_file.graph()
    start = time.perf_counter()
    cut, part = kerfa.partition(graph, args.nparts)
    partition_seconds = time.perf_counter() - start
    assert cut == graph.edge_cut(part)  # the returned cut is the cut of the returned parts

    part_weight = np.bincount(part, weights=graph_file.vwgt, minlength=args.nparts)
    total = part_weight.sum()
    balance = f"{part_weight.max() / (total / args.nparts):.2f}" if total > 0 else "n/a (total weight not positive)"
    pathlib.Path(out).write_text("".join(f"{p}\n" for p in part), encoding="ascii")

    weights = [w for w, present in (("vertex", graph_file.vwgt is not None),
                                    ("edge", graph_file.adjwgt is not None)) if present]
    print(f"{args.graph}: n = {graph_file.n}, m = {graph_file.m}, fmt {graph_file.fmt} "
          f"({' and '.join(weights) + ' weights' if weights else 'no weights'})")
    print(f"  read in {read_seconds:.3f} s, partitioned into {args.nparts} parts in {partition_seconds:.3f} s")
    print(f"  edge cut {cut}, largest/avg part {balance} (by vertex weight; 1.00 is an even split)")
    print(f"  parts written to {out}")


if __name__ == "__main__":
    main()
