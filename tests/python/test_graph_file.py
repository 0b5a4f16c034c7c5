"""kerfa_tools.read_graph and write_graph: the native and the numpy reader against a literal
line-by-line reader and against each other on damaged files, every kind of bad file with the line
it names, the native writer against a literal one, the round trip, and both commands
(examples/graph_file.py and python -m kerfa_tools) from file to parts."""

import random
import subprocess
import sys

import numpy as np
import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

import kerfa
import kerfa_tools
import kerfa_tools.__main__  # the command's main()
from kerfa_tools import _graph_file, _native
from example_runner import child_environment, load_example, run_example

graph_file = load_example("graph_file")


def run_module(args, cwd):
    """python -m kerfa_tools ARGS, as a user would run it, in folder `cwd`."""
    return subprocess.run([sys.executable, "-m", "kerfa_tools", *map(str, args)], cwd=cwd, env=child_environment(),
                          capture_output=True, text=True, timeout=300)


def literal_read(text):
    """The format read the obvious way, line by line: (n, m, xadj, adjncy, adjwgt, vwgt), 0-based,
    a weight list None when the file has none. Assumes a well-formed file."""
    lines = [line for line in text.splitlines() if not line.startswith("%")]
    header = lines[0].split()
    n, m = int(header[0]), int(header[1])
    fmt = header[2].zfill(3) if len(header) > 2 else "000"
    ncon = int(header[3]) if len(header) > 3 else 1
    has_size, has_vwgt, has_adjwgt = fmt[0] == "1", fmt[1] == "1", fmt[2] == "1"
    xadj, adjncy, adjwgt, vwgt = [0], [], [], []
    for line in lines[1 : n + 1]:
        numbers = [int(word) for word in line.split()]
        if has_size:
            numbers = numbers[1:]
        if has_vwgt:
            vwgt.append(numbers[0])
            numbers = numbers[ncon:]
        step = 2 if has_adjwgt else 1
        for i in range(0, len(numbers), step):
            adjncy.append(numbers[i] - 1)
            if has_adjwgt:
                adjwgt.append(numbers[i + 1])
        xadj.append(len(adjncy))
    return n, m, xadj, adjncy, adjwgt if has_adjwgt else None, vwgt if has_vwgt else None


def random_file(rng, fmt):
    """A random valid file in format `fmt` (a string such as "101"), with comments, isolated
    vertices, blank trailing lines, tabs, CRLF endings, zero and negative weights and neighbours
    in any order."""
    n = rng.randrange(0, 30)
    pairs = {(min(u, v), max(u, v)) for u, v in ((rng.randrange(n), rng.randrange(n)) for _ in range(2 * n))
             if u != v}
    has_size, has_vwgt, has_adjwgt = (digit == "1" for digit in fmt.zfill(3))
    weight = {pair: rng.choice([0, -3, 1, 7, 10**17]) for pair in pairs}
    rows = [[] for _ in range(n)]
    for (u, v), w in weight.items():
        rows[u].append((v, w))
        rows[v].append((u, w))
    space = lambda: rng.choice([" ", "  ", "\t"])  # noqa: E731
    ncon = rng.choice(["", " 1"]) if has_vwgt else ""
    lines = [f"% random graph, fmt {fmt}", f"{n} {len(pairs)} {fmt}{ncon}"]
    for u in range(n):
        rng.shuffle(rows[u])
        words = ([str(rng.randrange(1, 5))] if has_size else []) + ([str(rng.randrange(-2, 9))] if has_vwgt else [])
        for v, w in rows[u]:
            words += [str(v + 1)] + ([str(w)] if has_adjwgt else [])
        if rng.random() < 0.2:
            lines.append("%" + space() + "a comment between vertex lines")
        lines.append(rng.choice(["", " "]) + space().join(words) + rng.choice(["", " "]))
    ending = rng.choice(["\n", "\r\n"])
    return ending.join(lines) + rng.choice(["", ending, ending * 3])


@pytest.mark.parametrize("fmt", ["0", "1", "10", "11", "100", "101", "110", "111", "010", "001"])
def test_reader_agrees_with_the_literal_reader(fmt, tmp_path):
    rng = random.Random(fmt)
    path = tmp_path / "g.graph"
    for trial in range(40):
        text = random_file(rng, fmt)
        path.write_bytes(text.encode())
        assert _native.read_graph(path) is not None  # the fast path takes every well-formed file
        n, m, xadj, adjncy, adjwgt, vwgt = literal_read(text)
        for reader in (kerfa_tools.read_graph, _graph_file.read_graph_checked):
            got = reader(path)
            where = f"{reader.__name__}, trial {trial}, file:\n{text}"
            assert (got.n, len(got.adjncy) // 2) == (n, m), where
            assert got.xadj.tolist() == xadj and got.adjncy.tolist() == adjncy, where
            assert (None if got.adjwgt is None else got.adjwgt.tolist()) == adjwgt, where
            assert (None if got.vwgt is None else got.vwgt.tolist()) == vwgt, where


def records(csr):
    return csr.n, *(None if a is None else a.tolist() for a in (csr.xadj, csr.adjncy, csr.adjwgt, csr.vwgt))


# Edits that make a file wrong in every way the format knows: numbers split, joined, signed or cut,
# lines blanked or merged, comments put mid-line, fractions, stray bytes.
EDITS = st.lists(st.tuples(st.sampled_from(["insert", "delete", "replace"]), st.integers(0, 10**6),
                           st.sampled_from(list("0123456789 -\n\t%.x") + ["\r\n", "99999999999999999999"])),
                 min_size=1, max_size=3)


@settings(max_examples=400, deadline=None, suppress_health_check=[HealthCheck.function_scoped_fixture])
@given(seed=st.integers(0, 2**32), fmt=st.sampled_from(["0", "1", "10", "11", "111"]), edits=EDITS)
def test_native_reader_declines_every_file_the_numpy_reader_refuses(seed, fmt, edits, tmp_path):
    """On damaged files: where the numpy reader refuses, the native one declines (and read_graph
    raises the numpy reader's error); where both read, the arrays are the same."""
    text = random_file(random.Random(seed), fmt)
    for kind, at, piece in edits:
        at = at % (len(text) + 1)
        text = {"insert": text[:at] + piece + text[at:], "delete": text[:at] + text[at + 1:],
                "replace": text[:at] + piece + text[at + 1:]}[kind]
    path = tmp_path / "edited.graph"
    path.write_bytes(text.encode())
    fast = _native.read_graph(path)
    try:
        checked = records(_graph_file.read_graph_checked(path))
    except kerfa_tools.GraphFileError as error:
        assert fast is None, f"the native reader took a file the numpy reader refuses ({error}):\n{text!r}"
        with pytest.raises(kerfa_tools.GraphFileError) as again:
            kerfa_tools.read_graph(path)
        assert str(again.value) == str(error)
        return
    if fast is not None:
        assert records(kerfa_tools.read_graph(path)) == checked, repr(text)


# Each bad file, the line the error must name, and words the message must hold.
BAD_FILES = {
    "empty file": ("", 1, "ends before the header"),
    "comments only": ("% one\n% two\n", 3, "ends before the header"),
    "header not numbers": ("% c\n3 three\n2 3\n1 3\n1 2\n", 2, "the header must be 'n m [fmt [ncon]]'"),
    "header negative": ("3 -3\n2 3\n1 3\n1 2\n", 1, "the header must be"),
    "header too long": ("3 3 0 1 7\n2 3\n1 3\n1 2\n", 1, "the header must be"),
    "header one number": ("3\n2 3\n1 3\n1 2\n", 1, "the header must be"),
    "fmt not binary": ("3 3 2\n2 3\n1 3\n1 2\n", 1, "fmt 2 must be up to three digits 0 or 1"),
    "ncon above 1": ("3 3 10 2\n1 1 2 3\n1 1 1 3\n1 1 1 2\n", 1, "ncon = 2"),
    "neighbour id 0": ("3 3\n2 3\n1 0\n1 2\n", 3, "vertex 2 lists neighbour 0"),
    "neighbour id above n": ("3 3\n2 3\n1 3\n1 4\n", 4, "vertex 3 lists neighbour 4"),
    "self-loop": ("3 2\n2 1\n1\n\n", 2, "vertex 1 lists itself"),
    "fewer lines than n": ("4 3\n2 3\n1 3\n1 2\n", 4, "ends after 3 vertex lines, but the header (line 1) says n = 4"),
    "more lines than n": ("2 1\n2\n1\n% c\n1\n", 5, "a vertex line beyond the n = 2 vertices"),
    "m disagrees": ("% c\n3 2\n2 3\n1 3\n1 2\n", 2, "the header says m = 2 edges, but the vertex lines list 3"),
    "edge at one end, the lower": ("3 2\n2 3\n1 3\n1\n", 3,
                                   "vertex 2 lists neighbour 3, but the line of vertex 3 (line 4) does not list 2"),
    "edge at one end, the higher": ("3 2\n2 3\n1\n1 2\n", 4,
                                    "vertex 3 lists neighbour 2, but the line of vertex 2 (line 3) does not list 3"),
    "edge listed twice at one end": ("2 1\n2 2\n1\n", 2, "does not list 1 as often"),
    "two different weights": ("3 3 1\n2 5 3 1\n1 5 3 2\n1 1 2 4\n", 3, "edge 2-3 has weight 2 here but weight 4 on line 4"),
    "weight missing": ("2 1 1\n2 5\n1\n", 3, "vertex 2 has 1 numbers; with fmt 1 a line holds pairs"),
    "vertex weight missing": ("2 1 10\n1 2\n\n", 3, "vertex 2 has 0 numbers; with fmt 10"),
    "not an integer": ("2 1\n2\n1.5\n", 3, "'1.5' is not an integer; weights are integers: scale and round"),
    "comment after the numbers": ("2 1\n2 % the edge\n1\n", 2, "comments are whole lines that start with '%'"),
    "0-based ids": ("3 2\n1\n0 2\n1\n", 3, "looks written with 0-based ids: the format counts from 1"),
    "blank line shifts the vertices": ("3 2\n2\n\n1 3\n2\n", 5, "beyond the n = 3 vertices the header (line 1) "
                                       "announces; note line 3: a blank line is a vertex without neighbours"),
    "edge missing after a blank line": ("3 2\n2\n\n2\n", 2, "(line 3) does not list 1; note line 3: a blank line"),
    "misplaced minus": ("2 1 1\n2 3-4\n1 3\n", 2, "'3-4' is not an integer"),
    "lone minus": ("2 1 1\n2 -\n1 3\n", 2, "'-' is not an integer"),
    "weight of 2**63": ("2 1 1\n2 9223372036854775808\n1 9223372036854775808\n", 2, "outside the signed 64-bit"),
    "weight of 20 digits": ("2 1 1\n2 -12345678901234567890\n1 1\n", 2, "outside the signed 64-bit"),
    "edge weights that could wrap": ("2 1 1\n2 4611686018427387904\n1 4611686018427387904\n", 3,
                                     "add up to 9223372036854775808 (each edge counted on the lines of both"),
    "vertex weights that could wrap": ("2 0 10\n9223372036854775807\n-1\n", 3,
                                       "passes it at vertex 2"),
}


@pytest.mark.parametrize("name", BAD_FILES)
def test_bad_file_names_its_line_and_writes_nothing(name, tmp_path, monkeypatch, capsys):
    text, line, words = BAD_FILES[name]
    path = tmp_path / "bad.graph"
    path.write_text(text)
    assert _native.read_graph(path) is None
    with pytest.raises(kerfa_tools.GraphFileError) as error:
        kerfa_tools.read_graph(path)
    assert isinstance(error.value, kerfa_tools.GraphError) and error.value.line == line
    assert f"line {line}: " in str(error.value) and words in str(error.value), str(error.value)

    # Both commands report the same message and leave no part file.
    monkeypatch.setattr("sys.argv", ["graph_file.py", str(path), "2"])
    with pytest.raises(SystemExit) as exit_status:
        graph_file.main()
    assert exit_status.value.code == 1
    assert str(error.value) in capsys.readouterr().err
    assert kerfa_tools.__main__.main([str(path), "2"]) == 1
    assert str(error.value) in capsys.readouterr().err
    assert sorted(p.name for p in tmp_path.iterdir()) == ["bad.graph"]


# The largest weight for which the absolute values of up to 3 * 40 edges, each counted at both
# ends, stay within 2^63 - 1 (write_graph and read_graph refuse more: kerfa's sums would wrap).
LARGEST = (2**63 - 1) // (2 * 3 * 40)


def random_graph(rng, edge_weights, vertex_weights):
    n = rng.randrange(0, 40)
    pairs = sorted({(min(u, v), max(u, v)) for u, v in ((rng.randrange(n), rng.randrange(n)) for _ in range(3 * n))
                    if u != v})
    rows = [[] for _ in range(n)]
    for u, v in pairs:
        w = rng.choice([0, 1, -5, LARGEST, -LARGEST])
        rows[u].append((v, w))
        rows[v].append((u, w))
    xadj, adjncy, adjwgt = [0], [], []
    for row in rows:
        rng.shuffle(row)  # any neighbour order survives the round trip
        adjncy += [v for v, _ in row]
        adjwgt += [w for _, w in row]
        xadj.append(len(adjncy))
    vwgt = [rng.randrange(-3, 100) for _ in range(n)]
    return n, xadj, adjncy, adjwgt if edge_weights else None, vwgt if vertex_weights else None


def literal_write(csr):
    """The file's text, line by line as the format reads."""
    fmt = {(False, False): "", (False, True): " 1", (True, False): " 10", (True, True): " 11"}[
        (csr.vwgt is not None, csr.adjwgt is not None)]
    lines = [f"{csr.n} {len(csr.adjncy) // 2}{fmt}"]
    for v in range(csr.n):
        words = [] if csr.vwgt is None else [str(csr.vwgt[v])]
        for e in range(csr.xadj[v], csr.xadj[v + 1]):
            words += [str(csr.adjncy[e] + 1)] + ([] if csr.adjwgt is None else [str(csr.adjwgt[e])])
        lines.append(" ".join(words))
    return "".join(line + "\n" for line in lines)


@pytest.mark.parametrize("edge_weights, vertex_weights", [(False, False), (True, False), (False, True), (True, True)],
                         ids=["no weights", "edge weights", "vertex weights", "both"])
def test_write_graph_round_trip(edge_weights, vertex_weights, tmp_path):
    rng = random.Random(f"{edge_weights} {vertex_weights}")
    path = tmp_path / "g.graph"
    for trial in range(30):
        n, xadj, adjncy, adjwgt, vwgt = random_graph(rng, edge_weights, vertex_weights)
        ids = rng.choice([np.int64, np.int32, None])  # None: lists, which check takes as kerfa does
        csr = kerfa_tools.CSR(n, *(a if a is None or ids is None else np.array(a, dtype=ids if k < 2 else np.int64)
                                   for k, a in enumerate((xadj, adjncy, adjwgt, vwgt))))
        kerfa_tools.write_graph(path, csr)
        assert path.read_text() == literal_write(csr), f"trial {trial}"
        got = kerfa_tools.read_graph(path)
        assert got.n == n, f"trial {trial}"
        assert got.xadj.tolist() == xadj and got.adjncy.tolist() == adjncy, f"trial {trial}"
        assert (None if got.adjwgt is None else got.adjwgt.tolist()) == adjwgt, f"trial {trial}"
        assert (None if got.vwgt is None else got.vwgt.tolist()) == vwgt, f"trial {trial}"


def test_round_trip_at_the_weight_sum_boundary(tmp_path):
    path = tmp_path / "g.graph"
    csr = kerfa_tools.CSR(2, np.array([0, 1, 2]), np.array([1, 0]), np.array([2**62 - 1] * 2), np.array([1 - 2**63, 0]))
    kerfa_tools.write_graph(path, csr)
    got = kerfa_tools.read_graph(path)
    assert got.adjwgt.tolist() == [2**62 - 1] * 2 and got.vwgt.tolist() == [1 - 2**63, 0]


@pytest.mark.parametrize("xadj, adjncy, adjwgt, rule", [
    ([0, 1, 1], [1], None, "symmetry"),
    ([0, 1, 2], [1, 0], [1, 2], "symmetry"),
    ([0, 1, 1], [0], None, "self-loop"),
    ([0, 1, 2], [1, 2], None, "ids"),
    ([0, 2, 1], [1, 0], None, "offsets"),
    ([0, 1, 2], [1, 0], [1], "lengths"),
], ids=["one end only", "two weights", "self-loop", "id out of range", "decreasing offsets", "short adjwgt"])
def test_write_graph_refuses_what_the_format_cannot_hold(xadj, adjncy, adjwgt, rule, tmp_path):
    path = tmp_path / "g.graph"
    with pytest.raises(kerfa_tools.GraphError) as refused:
        kerfa_tools.write_graph(path, kerfa_tools.CSR(2, np.array(xadj), np.array(adjncy),
                                                      None if adjwgt is None else np.array(adjwgt)))
    assert refused.value.rule == rule
    assert not path.exists()


@pytest.mark.parametrize("command", ["examples/graph_file.py", "python -m kerfa_tools"])
def test_commands_partition_a_file_and_write_its_parts(command, tmp_path):
    side = 12  # a weighted grid: vertex (r, c) is r * side + c
    n = side * side
    rows = [[] for _ in range(n)]
    for r in range(side):
        for c in range(side):
            for rr, cc in ((r + 1, c), (r, c + 1)):
                if rr < side and cc < side:
                    w = 1 + (r * cc + c) % 4
                    rows[r * side + c].append((rr * side + cc, w))
                    rows[rr * side + cc].append((r * side + c, w))
    xadj = np.cumsum([0] + [len(row) for row in rows])
    adjncy = np.array([v for row in rows for v, _ in sorted(row)])
    adjwgt = np.array([w for row in rows for _, w in sorted(row)])
    vwgt = np.arange(n) % 3 + 1
    kerfa_tools.write_graph(tmp_path / "grid.graph", kerfa_tools.CSR(n, xadj, adjncy, adjwgt, vwgt))

    def run(args):
        if command == "python -m kerfa_tools":
            return run_module(args, tmp_path)
        return run_example("graph_file.py", args, cwd=tmp_path)

    graph = kerfa.Graph(n, xadj, adjncy, adjwgt, vwgt)
    result = run(["grid.graph", 4])
    assert result.returncode == 0, result.stdout + result.stderr
    part = [int(line) for line in (tmp_path / "grid.graph.part.4").read_text().splitlines()]
    # The command partitions with the balanced pipeline by default, the example with kerfa.partition.
    expected_cut, expected_part = (kerfa_tools.partition_balanced(graph, 4) if command == "python -m kerfa_tools"
                                   else kerfa.partition(graph, 4))
    assert part == expected_part
    assert f"n = {n}, m = {len(adjncy) // 2}, vertex and edge weights" in result.stdout
    balance = kerfa_tools.imbalance(part, 4, vwgt)
    assert f"edge cut {expected_cut}, largest/avg part {balance:.2f}" in result.stdout
    if command == "python -m kerfa_tools":  # the time of every stage
        for stage in ("read and checked", "Graph built", "partitioned", "parts written"):
            assert f"  {stage} " in result.stdout, result.stdout

    result = run(["grid.graph", 3, "--out", "parts.txt"])
    assert result.returncode == 0, result.stdout + result.stderr
    assert len((tmp_path / "parts.txt").read_text().splitlines()) == n
    result = run(["grid.graph", 0])
    assert result.returncode == 2 and "NPARTS must be 1 or more" in result.stderr
    if command == "python -m kerfa_tools":  # the balanced partition and its allowance, or the exact one
        for extra, allowance in (([], 0.03), (["--balanced"], 0.03), (["--imbalance", "0.1"], 0.1),
                                 (["--exact"], None)):
            result = run(["grid.graph", 4, *extra, "--out", "chosen.txt"])
            assert result.returncode == 0, result.stdout + result.stderr
            part = [int(line) for line in (tmp_path / "chosen.txt").read_text().splitlines()]
            if allowance is None:
                expected_cut, expected_part = kerfa.partition(graph, 4)
                assert "into 4 parts (kerfa.partition, the exact pipeline)" in result.stdout
            else:
                expected_cut, expected_part = kerfa_tools.partition_balanced(graph, 4, imbalance=allowance)
                assert f"into 4 balanced parts (imbalance {allowance:g})" in result.stdout
            assert part == expected_part
            assert f"edge cut {expected_cut}," in result.stdout
        # Target shares and fixed vertices, from a part file.
        (tmp_path / "fixed.txt").write_text("".join(f"{2 if v < side else -1}\n" for v in range(n)))
        result = run(["grid.graph", 3, "--targets", "1,2,3", "--fixed", "fixed.txt", "--out", "chosen.txt"])
        assert result.returncode == 0, result.stdout + result.stderr
        part = [int(line) for line in (tmp_path / "chosen.txt").read_text().splitlines()]
        fixed = [2 if v < side else -1 for v in range(n)]
        assert (result.stdout.count("into 3 balanced parts (imbalance 0.03, target shares, fixed vertices)") == 1
                and part == kerfa_tools.partition_balanced(graph, 3, target_weights=[1, 2, 3], fixed=fixed)[1])
        assert "largest part over its share" in result.stdout
        (tmp_path / "bad-fixed.txt").write_text("0\nx\n")
        for bad_file, words in (("bad-fixed.txt", "bad-fixed.txt, line 2: expected a part id or -1, got 'x'"),
                                ("missing.txt", "No such file")):
            result = run(["grid.graph", 3, "--fixed", bad_file])
            assert result.returncode == 1 and words in result.stderr, result.stderr
        (tmp_path / "short.txt").write_text("0\n")
        result = run(["grid.graph", 3, "--fixed", "short.txt"])
        assert result.returncode == 1 and f"fixed must hold one part (or -1) per vertex: 1 for {n}" in result.stderr
        for bad, words in ((["--exact", "--imbalance", "0.1"], "--imbalance is the balanced partition's"),
                           (["--exact", "--targets", "1,1,1,1"], "--targets is the balanced partition's"),
                           (["--targets", "1,2"], "--targets must hold one share per part: 2 for nparts 4"),
                           (["--targets", "1,a"], "expected numbers separated by commas"),
                           (["--exact", "--balanced"], "not allowed with argument"),
                           (["--imbalance", "-1"], "--imbalance must be a finite number of at least 0"),
                           (["--imbalance", "1.03"], "--imbalance must be below 1, got 1.03: it is an allowance")):
            result = run(["grid.graph", 4, *bad])
            assert result.returncode == 2 and words in result.stderr, result.stderr
        (tmp_path / "negative.graph").write_text("2 1 10\n-1 2\n1 1\n")
        result = run(["negative.graph", 2])
        assert result.returncode == 1, result.stdout + result.stderr
        assert "vertex weights must not be negative: vertex 0 weighs -1; kerfa.partition takes them (--exact)" \
            in result.stderr
        assert run(["negative.graph", 2, "--exact"]).returncode == 0
