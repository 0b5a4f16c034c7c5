"""The plain-text graph format of the field's partitioning tools and benchmark collections.

read_graph and write_graph go through the native reader and writer (kerfa_tools._native), which
do the whole job in one pass or decline; a declined file is read again by the numpy reader below,
which names the line and the fault, and a declined graph is refused by check with its rule.
"""

import dataclasses
import operator
import pathlib
from typing import Any

import numpy as np
from numpy.typing import ArrayLike, NDArray

from kerfa_tools import _native
from kerfa_tools._arrays import IntArray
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
SHOWN_BLANK_LINES = 5  # blank vertex lines named in a message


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

    The file is read in one pass by the package's native part (hundreds of megabytes a second);
    a file that it declines is read again by a numpy reader that names the fault. A file that breaks
    the format, or whose graph breaks one of
    check's rules (an edge listed at one end only, or with two weights, a self-loop, weights whose
    sums could wrap around), raises GraphFileError, whose message names the line and the fault;
    m is checked against the lines. OSError when the file cannot be read.
    """
    found = _native.read_graph(path)
    if found is None:
        return read_graph_checked(path)
    n, *arrays = found
    xadj, adjncy, adjwgt, vwgt = (None if a is None else np.frombuffer(a, dtype=np.int64) for a in arrays)
    assert xadj is not None and adjncy is not None
    return CSR(n, xadj, adjncy, adjwgt, vwgt)


@dataclasses.dataclass
class FileText:
    """A graph file's bytes split into lines: line k holds the bytes line_start[k] up to its newline."""

    name: str
    data: NDArray[np.uint8]
    line_start: IntArray
    line_end: IntArray
    comment: NDArray[np.bool_]

    @classmethod
    def of(cls, path: str | pathlib.Path) -> "FileText":
        data = np.frombuffer(pathlib.Path(path).read_bytes(), dtype=np.uint8)
        # A final newline ends the last line; it does not start another one.
        newline = np.flatnonzero(data == NEWLINE)
        line_start = np.concatenate(([0], newline + 1))
        line_end = np.concatenate((newline, [len(data)]))
        if len(data) == 0 or data[-1] == NEWLINE:
            line_start, line_end = line_start[:-1], line_end[:-1]
        nonempty = line_end > line_start
        comment = np.zeros(len(line_start), dtype=bool)
        comment[nonempty] = data[line_start[nonempty]] == PERCENT
        return cls(str(path), data, line_start, line_end, comment)

    @property
    def lines(self) -> int:
        return len(self.line_start)

    def text(self, line: int) -> str:
        return self.data[self.line_start[line]:self.line_end[line]].tobytes().decode("utf-8", "replace")


@dataclasses.dataclass
class Layout:
    """The header's facts: n, m, fmt and ncon, the header's line (0-based) and the numbers a vertex
    line holds before its first neighbour (`head`) and per neighbour (`stride`)."""

    n: int
    m: int
    fmt: str
    ncon: int
    line: int

    @property
    def flags(self) -> tuple[bool, bool, bool]:
        has_size, has_vwgt, has_adjwgt = (digit == "1" for digit in self.fmt.zfill(3))
        return has_size, has_vwgt, has_adjwgt

    @property
    def head(self) -> int:
        has_size, has_vwgt, _ = self.flags
        return int(has_size) + (self.ncon if has_vwgt else 0)

    @property
    def stride(self) -> int:
        return 2 if self.flags[2] else 1


@dataclasses.dataclass
class Numbers:
    """The numbers of the vertex lines: each one's value, and how many each line holds."""

    value: IntArray
    on_line: IntArray


def read_graph_checked(path: str | pathlib.Path) -> CSR:
    """read_graph by whole-array numpy steps, naming the line and the fault of a bad file."""
    text = FileText.of(path)
    layout = read_header(text)
    numbers = read_numbers(text, layout)
    csr, vertex_line = vertex_lines(text, layout, numbers)
    check_graph(text, layout, csr, vertex_line, numbers)
    return csr


def read_header(text: FileText) -> Layout:
    """The first line that is not a comment."""
    not_comment = np.flatnonzero(~text.comment)
    if len(not_comment) == 0:
        raise GraphFileError(text.name, text.lines + 1, "the file ends before the header line 'n m [fmt [ncon]]'")
    line = int(not_comment[0])
    return Layout(*parse_header(text.name, line + 1, text.text(line)), line=line)


def read_numbers(text: FileText, layout: Layout) -> Numbers:
    """Every number after the header, outside comment lines, as int64: a run of bytes that are not
    spaces, digits with a leading '-' for a weight."""
    data, line_start = text.data, text.line_start
    # Every byte of the header and of comment lines counts as a space from here on.
    skipped = text.comment.copy()
    skipped[: layout.line + 1] = True
    line_bytes = np.diff(np.concatenate((line_start, [len(data)])))  # each line with its newline
    space = IS_SPACE[data] | np.repeat(skipped, line_bytes)
    bad = np.flatnonzero(~space & ~IS_NUMBER_BYTE[data])
    before = np.concatenate(([True], space[:-1]))
    after = np.concatenate((space[1:], [True]))
    token_start = np.flatnonzero(~space & before)
    token_end = np.flatnonzero(~space & after) + 1
    # Numbers per line: those that start between the line's start and the next line's.
    on_line = np.diff(np.append(np.searchsorted(token_start, line_start), len(token_start)))

    def refuse(k: int, what: str) -> GraphFileError:
        line = int(np.searchsorted(line_start, token_start[k], side="right"))  # 1-based
        word = data[token_start[k]:token_end[k]].tobytes().decode("utf-8", "replace")
        return GraphFileError(text.name, line, what.format(word=word) + token_hint(word))

    if len(bad):
        raise refuse(int(np.searchsorted(token_start, bad[0], side="right")) - 1, "'{word}' is not an integer")
    negative = data[token_start] == MINUS
    digits = token_end - token_start - negative
    # A '-' may only lead a number: it must sit at a number's start and be followed by a digit.
    minus = np.flatnonzero((data == MINUS) & ~space)
    k_minus = np.searchsorted(token_start, minus, side="right") - 1
    misplaced = k_minus[token_start[k_minus] != minus]
    lone = np.flatnonzero(digits == 0)
    if len(misplaced) or len(lone):
        k = int(min(misplaced.min(initial=len(token_start)), lone.min(initial=len(token_start))))
        raise refuse(k, "'{word}' is not an integer")
    if len(digits) and digits.max() > MAX_DIGITS:
        raise refuse(int(np.argmax(digits > MAX_DIGITS)), "{word} lies outside the signed 64-bit range")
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
        raise refuse(int(np.argmax(too_large)), "{word} lies outside the signed 64-bit range")
    value = np.where(negative, np.uint64(0) - magnitude, magnitude).view(np.int64)  # two's complement
    return Numbers(value, on_line)


def token_hint(word: str) -> str:
    """What the format allows, for a word that is no integer."""
    if word.startswith("%"):
        return ("; comments are whole lines that start with '%': move the comment to a line of its own (a '%' "
                "after the numbers of a line is not allowed)")
    try:
        float(word)
    except ValueError:
        return ""
    return "; weights are integers: scale and round them (e.g. write round(1000 * w))"


def vertex_lines(text: FileText, layout: Layout, numbers: Numbers) -> tuple[CSR, IntArray]:
    """The CSR arrays of the vertex lines (the lines after the header that are not comments, the
    first n of them; lines past the n-th must be empty), and each vertex's line (0-based)."""
    n, header = layout.n, layout.line + 1
    body = np.flatnonzero(~text.comment)[1:]
    if len(body) < n:
        raise GraphFileError(text.name, text.lines, f"the file ends after {len(body)} vertex lines, but the header "
                             f"(line {header}) says n = {n}")
    extra = body[n:][numbers.on_line[body[n:]] > 0]
    if len(extra):
        raise GraphFileError(text.name, int(extra[0]) + 1, f"a vertex line beyond the n = {n} vertices the header "
                             f"(line {header}) announces" + blank_note(body[:n], numbers, len(body)))
    vertex_line = body[:n]
    count = numbers.on_line[vertex_line]  # numbers on each vertex's line
    first_number = np.cumsum(count) - count  # index of each vertex's first number
    head, stride = layout.head, layout.stride
    malformed = (count < head) | ((count - head) % stride != 0)
    if np.any(malformed):
        v = int(np.argmax(malformed))
        raise GraphFileError(text.name, int(vertex_line[v]) + 1, f"vertex {v + 1} has {count[v]} numbers; with fmt "
                             f"{layout.fmt} a line holds {describe_layout(layout.fmt, layout.ncon)}")
    degree = (count - head) // stride
    xadj = np.zeros(n + 1, dtype=np.int64)
    np.cumsum(degree, out=xadj[1:])
    has_size, has_vwgt, has_adjwgt = layout.flags
    value = numbers.value
    vwgt = value[first_number + int(has_size)] if has_vwgt and layout.ncon == 1 else None
    if head:  # drop each line's leading size and weights: the rest are neighbours [and weights]
        leading = np.zeros(len(value), dtype=bool)
        for j in range(head):
            leading[first_number + j] = True
        value = value[~leading]
    adjncy = value[::stride] - 1
    adjwgt = np.ascontiguousarray(value[1::stride]) if has_adjwgt else None
    return CSR(n, xadj, adjncy, adjwgt, vwgt), vertex_line


def blank_note(vertex_line: IntArray, numbers: Numbers, up_to: int | None = None) -> str:
    """The blank lines among the vertex lines, which the format reads as vertices without
    neighbours, so that each shifts every later vertex by one; "" when there are none."""
    blank = vertex_line[numbers.on_line[vertex_line] == 0]
    if len(blank) == 0:
        return ""
    shown = ", ".join(str(int(line) + 1) for line in blank[:SHOWN_BLANK_LINES])
    more = f" and {len(blank) - SHOWN_BLANK_LINES} more" if len(blank) > SHOWN_BLANK_LINES else ""
    lines = "line" if len(blank) == 1 else "lines"
    return (f"; note {lines} {shown}{more}: a blank line is a vertex without neighbours, so each one shifts every "
            f"later vertex by one (if it is no vertex, remove it, or start it with '%' to make it a comment)")


def check_graph(text: FileText, layout: Layout, csr: CSR, vertex_line: IntArray, numbers: Numbers) -> None:
    """check's rules on the graph read, each fault named by its line and its vertices (1-based)."""
    n, name = layout.n, text.name
    xadj, adjncy, adjwgt, vwgt = csr.xadj, csr.adjncy, csr.adjwgt, csr.vwgt
    source = np.repeat(np.arange(n, dtype=np.int64), np.diff(xadj))  # the vertex of each adjacency entry

    def line_of(entry: int) -> int:
        return int(vertex_line[source[entry]]) + 1

    out_of_range = (adjncy < 0) | (adjncy >= n)
    if np.any(out_of_range):
        e = int(np.argmax(out_of_range))
        zero_based = int(adjncy.min()) == -1 and int(adjncy.max()) < n - 1
        hint = ("; every id lies in 0 .. n - 1, so this file looks written with 0-based ids: the format counts "
                "from 1 (add 1 to every neighbour id)" if zero_based else "")
        raise GraphFileError(name, line_of(e), f"vertex {source[e] + 1} lists neighbour {adjncy[e] + 1}, but "
                             f"vertex ids run from 1 to n = {n}{hint}")
    unpaired = first_unpaired(n, xadj, adjncy, adjwgt)
    if unpaired is not None:
        e, u, v, w = unpaired.entry, unpaired.vertex + 1, unpaired.neighbour + 1, unpaired.weight
        where: dict[str, Any] = {"vertex": u - 1, "entry": e}
        if unpaired.self_loop:
            raise GraphFileError(name, line_of(e), f"vertex {u} lists itself as a neighbour", "self-loop", **where)
        if unpaired.mirror >= 0:
            raise GraphFileError(name, line_of(e), f"edge {u}-{v} has weight {w} here but weight "
                                 f"{unpaired.mirror_weight} on line {line_of(unpaired.mirror)} (vertex {v})",
                                 "symmetry", **where)
        raise GraphFileError(name, line_of(e), f"vertex {u} lists neighbour {v}, but the line of vertex {v} "
                             f"(line {int(vertex_line[v - 1]) + 1}) does not list {u}"
                             + (" as often" if unpaired.listed else "")
                             + (f" with weight {w}" if w is not None and unpaired.weighed else "")
                             + blank_note(vertex_line[:max(u, v)], numbers), "symmetry", **where)
    entries = len(adjncy)
    if entries != 2 * layout.m:
        raise GraphFileError(name, layout.line + 1, f"the header says m = {layout.m} edges, but the vertex lines "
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

    The graph must pass check (every edge at both ends with one weight, no self-loops, ...; negative
    weights are written as they are): the format has no room for anything else, and GraphError is
    raised before anything is written. read_graph gives the same arrays back, the lists in the same
    order.
    """
    if _numpy_integers(csr) and _native.write_graph(path, csr.n, *_int64(csr)):
        return
    check(csr.n, csr.xadj, csr.adjncy, csr.adjwgt, csr.vwgt, negative_weights=True)  # names the rule broken
    if not _native.write_graph(path, operator.index(csr.n), *_int64(csr)):
        raise AssertionError("a graph that check accepts was declined by the native writer")


def _numpy_integers(csr: CSR) -> bool:
    """Whether each of the record's arrays is a one-dimensional numpy array of an integer type whose
    values int64 holds (else check takes them first, as kerfa does)."""
    if not isinstance(csr.n, (int, np.integer)) or csr.n < 0:
        return False
    return all(array is None or (isinstance(array, np.ndarray) and array.ndim == 1 and array.dtype.kind in "iu"
                                 and not (array.dtype.kind == "u" and array.dtype.itemsize == 8))
               for array in (csr.xadj, csr.adjncy, csr.adjwgt, csr.vwgt))


def _int64(csr: CSR) -> tuple[IntArray, IntArray, IntArray | None, IntArray | None]:
    """The record's arrays as C-contiguous int64 arrays (no copy when they are already)."""
    def converted(array: ArrayLike | None) -> IntArray | None:
        return None if array is None else np.ascontiguousarray(array, dtype=np.int64)

    return (np.ascontiguousarray(csr.xadj, dtype=np.int64), np.ascontiguousarray(csr.adjncy, dtype=np.int64),
            converted(csr.adjwgt), converted(csr.vwgt))
