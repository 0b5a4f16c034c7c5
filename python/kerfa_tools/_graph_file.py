"""The plain-text graph format of the field's partitioning tools and benchmark collections."""

import pathlib

import numpy as np

from kerfa_tools._check import check
from kerfa_tools._errors import GraphFileError
from kerfa_tools._pairing import first_excess, first_unpaired
from kerfa_tools._record import CSR

# Byte classes, indexed by the byte's value.
IS_SPACE = np.zeros(256, dtype=bool)
IS_SPACE[list(b" \t\r\n\v\f")] = True
IS_NUMBER_BYTE = np.zeros(256, dtype=bool)
IS_NUMBER_BYTE[list(b"0123456789-")] = True
NEWLINE, PERCENT, MINUS = ord("\n"), ord("%"), ord("-")
MAX_DIGITS = 19  # the digits of the largest signed 64-bit integer


def read_graph(path: str | pathlib.Path) -> CSR:
    """The graph in the file at `path`, as CSR arrays with 0-based ids, in the file's order.

    The format, as partitioning tools exchange graphs and benchmark collections publish them:

        % Lines that start with '%' are comments, anywhere in the file.
        n m [fmt [ncon]]        the header: n vertices, m undirected edges
        ...                     then one line per vertex, vertex 1 to vertex n

    Vertex v's line lists its neighbours by their 1-based ids, each undirected edge appearing on
    the lines of both of its ends. `fmt` (default 0) is up to three digits, each 0 or 1, that say
    what else a line holds, read from the right:

        fmt  1   each neighbour is followed by the weight of its edge
        fmt 10   the line starts with the vertex's weights (ncon of them, default 1)
        fmt 100  the line starts with the vertex's size (before its weights), read and skipped

    and their combinations (11, 101, 110, 111). An isolated vertex has an empty line; blank lines
    after the last vertex are allowed. kerfa takes one weight per vertex, so ncon above 1 is
    refused.

    The whole file is parsed at once with numpy: no Python loop runs over its numbers, so a file of
    10^7 edges reads in seconds. A file that breaks the format, or whose graph breaks one of
    check's rules (an edge listed at one end only, or with two weights, a self-loop, weights whose
    sums could wrap around), raises GraphFileError, whose message names the line and the fault;
    m is checked against the lines. OSError when the file cannot be read.
    """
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
    unpaired = first_unpaired(n, xadj, adjncy, adjwgt)
    if unpaired is not None:
        e, u, v, w = unpaired.entry, unpaired.vertex + 1, unpaired.neighbour + 1, unpaired.weight
        where = {"vertex": u - 1, "entry": e}
        if unpaired.self_loop:
            raise GraphFileError(name, line_of(e), f"vertex {u} lists itself as a neighbour", "self-loop", **where)
        if unpaired.mirror >= 0:
            raise GraphFileError(name, line_of(e), f"edge {u}-{v} has weight {w} here but weight "
                                 f"{unpaired.mirror_weight} on line {line_of(unpaired.mirror)} (vertex {v})",
                                 "symmetry", **where)
        raise GraphFileError(name, line_of(e), f"vertex {u} lists neighbour {v}, but the line of vertex {v} "
                             f"(line {int(vertex_line[v - 1]) + 1}) does not list {u}"
                             + (" as often" if unpaired.listed else "")
                             + (f" with weight {w}" if w is not None and unpaired.weighed else ""), "symmetry",
                             **where)
    if entries != 2 * m:
        raise GraphFileError(name, header_line + 1, f"the header says m = {m} edges, but the vertex lines "
                             f"list {entries // 2} ({entries} neighbour entries, each edge at both ends)")
    excess = first_excess(adjwgt)
    if excess is not None:
        total, e = excess
        raise GraphFileError(name, line_of(e), f"the edge weights' absolute values add up to {total} (each edge "
                             f"counted on the lines of both of its ends), beyond 2**63 - 1, so kerfa's 64-bit sums "
                             f"of them could wrap around; the running total passes it at vertex {source[e] + 1}'s "
                             f"edge to {adjncy[e] + 1}", "weight sum", int(source[e]), e)
    excess = first_excess(vwgt)
    if excess is not None:
        total, u = excess
        raise GraphFileError(name, int(vertex_line[u]) + 1, f"the vertex weights' absolute values add up to {total}, "
                             f"beyond 2**63 - 1, so kerfa's 64-bit part weights could wrap around; the running total "
                             f"passes it at vertex {u + 1}", "weight sum", u)
    return CSR(n, xadj, adjncy, adjwgt, vwgt)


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


def write_graph(path: str | pathlib.Path, csr: CSR) -> None:
    """Writes the graph `csr` to `path` in the graph file format (1-based ids), with fmt 1, 10 or
    11 when it has edge or vertex weights, so that other tools can read it.

    The graph must pass check (every edge at both ends with one weight, no self-loops, ...): the
    format has no room for anything else, and GraphError is raised before anything is written.
    read_graph gives the same arrays back, the lists in the same order.
    """
    check(csr.n, csr.xadj, csr.adjncy, csr.adjwgt, csr.vwgt, negative_weights=True)
    n = csr.n
    xadj, adjncy = np.asarray(csr.xadj, dtype=np.int64), np.asarray(csr.adjncy, dtype=np.int64)
    adjwgt = None if csr.adjwgt is None else np.asarray(csr.adjwgt, dtype=np.int64)
    vwgt = None if csr.vwgt is None else np.asarray(csr.vwgt, dtype=np.int64)
    fmt = {(False, False): "", (False, True): " 1", (True, False): " 10", (True, True): " 11"}[
        (vwgt is not None, adjwgt is not None)]
    # Each line's numbers, flat: [vertex weight] then each neighbour (1-based) [and its weight].
    if adjwgt is not None:
        numbers = np.column_stack((adjncy + 1, adjwgt)).ravel()
        bounds = 2 * xadj
    else:
        numbers, bounds = adjncy + 1, xadj
    words, offsets = numbers.tolist(), bounds.tolist()
    with open(path, "w", encoding="ascii") as out:
        out.write(f"{n} {len(adjncy) // 2}{fmt}\n")
        weights = vwgt.tolist() if vwgt is not None else None
        for v in range(n):
            line = " ".join(map(str, words[offsets[v]:offsets[v + 1]]))
            if weights is not None:
                line = f"{weights[v]} {line}" if line else str(weights[v])
            out.write(line + "\n")
