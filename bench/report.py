"""The benchmark's report: columns, the tables and the console lines they drive, the notes, the plots.

A row is one case's result: its family, size, nparts, n and entries, and one summary per probe under
the probe's name ("kerfa", "breakdown", "peer", "coarsen", ..., or "ab" for an A/B comparison). Each
column reads its figure from a row, and knows its Markdown title, its console heading and what it
measures; a table is a list of columns, so the console line, the Markdown table and the notes under
it cannot disagree.
"""

import math
import textwrap
from collections.abc import Callable, Sequence
from dataclasses import dataclass
from typing import Any

Row = dict[str, Any]
Value = float | int | str | None  # None (or NaN): not measured


@dataclass(frozen=True)
class Column:
    title: str  # its Markdown heading
    short: str  # its console heading
    value: Callable[[Row], Value]
    spec: str = ""  # the format of a number
    width: int = 8  # its console width
    doc: str = ""  # what it measures, for the notes under the tables

    def cell(self, row: Row) -> str:
        value = self.value(row)
        if value is None or (isinstance(value, float) and math.isnan(value)):
            return "-"
        return value if isinstance(value, str) else format(value, self.spec)


def figure(probe: str, name: str, unit: float = 1.0) -> Callable[[Row], Value]:
    """A figure of one probe's summary, in `unit`s; None when the probe did not run."""

    def value(row: Row) -> Value:
        got = row.get(probe, {}).get(name)
        return got / unit if isinstance(got, (int, float)) and unit != 1.0 else got

    return value


def over(a: Value, b: Value, scale: float = 1.0) -> Value:
    """scale * a / b, or None unless both are numbers and b is not zero."""
    if not isinstance(a, (int, float)) or not isinstance(b, (int, float)) or not b:
        return None
    return scale * a / b


def quotient(top: Callable[[Row], Value], bottom: Callable[[Row], Value], scale: float = 1.0) -> Callable[[Row], Value]:
    return lambda row: over(top(row), bottom(row), scale)


MB = 2**20  # the memory figures are in MB of 2^20 bytes, as /proc reports them in kB of 2^10

# ---------------------------------------------------------------- columns of kerfa and the peer

GRAPH = Column("graph", "graph", lambda row: row["family"], width=22)
N = Column("n", "n", lambda row: row["n"], ",", width=11)
ENTRIES = Column("entries", "entries", lambda row: row["entries"], ",", width=12)
NPARTS = Column("nparts", "parts", lambda row: row["nparts"], "", width=5)

KERFA_S = Column(
    "kerfa s", "kerfa s", figure("kerfa", "seconds"), ".3f",
    doc="the median over the runs of one `kerfa.partition(graph, nparts)` call, timed around the call "
    "alone, the first and only such call in a fresh process (the `Graph` is built beforehand).",
)
PEER_S = Column(
    "peer s", "peer s", figure("peer", "peer_seconds"), ".3f",
    doc="the median over the runs of the peer's own mapping time (\"Mapping\" in its `-vt` timing report): "
    "`gpart` from Debian's `scotch` package, one thread (SCOTCH_PTHREAD_NUMBER=1), its default strategy, "
    "5 % imbalance (`-b0.05`), each run a fresh process; reading the graph file and writing the part file "
    "are not included.",
)
RATIO = Column("kerfa/peer", "ratio", quotient(KERFA_S.value, PEER_S.value), ".2f", width=6,
               doc="the ratio of the two medians.")
CUT_DOC = ("the edge cut of each answer, both computed with kerfa (the peer's from its part file, with "
           "`Graph.edge_cut`).")
KERFA_CUT = Column("kerfa cut", "kerfa cut", figure("kerfa", "edge_cut"), ",", width=10, doc=CUT_DOC)
PEER_CUT = Column("peer cut", "peer cut", figure("peer", "peer_edge_cut"), ",", width=10, doc=CUT_DOC)
BALANCE_DOC = "the largest part over the average part (1.00 is a perfect split; unit vertex weights)."
KERFA_BALANCE = Column("kerfa largest/avg", "k l/avg", figure("kerfa", "balance"), ".2f", width=7, doc=BALANCE_DOC)
PEER_BALANCE = Column("peer largest/avg", "p l/avg", figure("peer", "peer_balance"), ".2f", width=7, doc=BALANCE_DOC)
KERFA_RSS = Column(
    "kerfa peak RSS MB", "RSS MB", figure("kerfa", "rss_mb"), ".0f", width=7,
    doc="the kerfa process's peak resident size up to the end of the `partition` call (arrays, `Graph` and "
    "call included), the largest over the runs.",
)
CALL_MB = Column(
    "call MB", "call MB", figure("kerfa", "call_mb"), ".0f", width=7,
    doc="the peak resident size during the `partition` call minus the resident size just before it, the "
    "largest over the runs.",
)
PEER_RSS = Column(
    "peer RSS MB", "peer MB", figure("peer", "peer_rss_mb"), ".0f", width=7,
    doc="the peer process's peak resident size (its VmHWM, read every 10 ms while it runs), the largest over "
    "the runs.",
)
KERFA_PER_ENTRY = Column(
    "kerfa call B/entry", "B/entry", quotient(CALL_MB.value, ENTRIES.value, MB), ".0f", width=7,
    doc="call MB in bytes per adjacency entry (each undirected edge counts twice).",
)
PEER_PER_ENTRY = Column("peer RSS B/entry", "peer B/e", quotient(PEER_RSS.value, ENTRIES.value, MB), ".0f", width=8,
                        doc="peer RSS MB in bytes per adjacency entry.")

# ---------------------------------------------------------------- the stage breakdown of one call

BREAKDOWN_DOC = (
    "levels and the columns from profile call s to other s come from other fresh processes of the same case, "
    "each making one call of `kerfa_stages.partition_profile` (a test-only module built with the library), and "
    "show the run whose partition s is the median. Like kerfa s, that call is the first of its process, so the "
    "two are comparable, but they are different calls: every stage figure belongs to the total beside it."
)
STAGE_SUM = ("coarsen seconds", "initial seconds", "refine seconds")


def levels(row: Row) -> Value:
    p = row.get("breakdown")
    return f"{p['explicit levels']}+{p['tail levels']}" if p else None


def other_seconds(row: Row) -> Value:
    p = row.get("breakdown")
    return p["call seconds"] - sum(p[s] for s in STAGE_SUM) if p else None


TAIL_DOC = ("the share of coarsening spent in the in-place tail, and the share of refinement spent walking back "
            "through it.")
BREAKDOWN_COLUMNS = (
    Column("levels (explicit+tail)", "levels", levels, width=12,
           doc="the hierarchy's explicit levels + in-place tail levels, from the profiled call."),
    Column("Graph() s", "Graph s", figure("kerfa", "graph_seconds"), ".3f",
           doc="building the `Graph` from the numpy arrays, before the timed call (median over the runs)."),
    KERFA_RSS,
    CALL_MB,
    PEER_RSS,
    Column("profile call s", "prof s", figure("breakdown", "profile seconds"), ".3f",
           doc="the profiled call as a whole, timed around it."),
    Column("convert s", "conv s", figure("breakdown", "convert seconds"), ".3f",
           doc="the profiled call's copy of the arrays into the library's graph."),
    Column("partition s", "part s", figure("breakdown", "call seconds"), ".3f",
           doc="the library's partitioning in that same call, of which coarsen s, initial s and refine s are "
           "parts and other s the rest."),
    Column("coarsen s", "coars s", figure("breakdown", "coarsen seconds"), ".3f", doc="the whole hierarchy."),
    Column("of it tail s", "tail s", figure("breakdown", "tail coarsen seconds"), ".3f", doc=TAIL_DOC),
    Column("initial s", "init s", figure("breakdown", "initial seconds"), ".3f",
           doc="recursive bisection of the coarsest graph."),
    Column("refine s", "refin s", figure("breakdown", "refine seconds"), ".3f",
           doc="refinement and projection through every level."),
    Column("of it tail s", "tail s", figure("breakdown", "tail refine seconds"), ".3f", doc=TAIL_DOC),
    Column("tail levels refined", "tail ref", figure("breakdown", "tail levels refined"), ",",
           doc="the tail levels that were refined in full on an explicit graph (the others are known to be "
           "fixed points without it)."),
    Column("other s", "other s", other_seconds, ".3f", doc="the profiled call less its three stages."),
    Column("levels MB", "lev MB", figure("breakdown", "level bytes", MB), ".0f",
           doc="the explicit levels' graphs, ids and maps, all alive at the end of coarsening, when the call's "
           "memory peaks."),
    Column("step scratch MB", "scr MB", figure("breakdown", "step scratch bytes", MB), ".0f",
           doc="what a coarsening step uses while it runs, placed for the first step and freed after the last "
           "explicit one."),
    Column("tail MB", "tail MB", figure("breakdown", "tail bytes", MB), ".0f",
           doc="the tail's lists, indices and steps when coarsening ends, alive with the levels."),
    Column("refine MB", "ref MB", figure("breakdown", "refine bytes", MB), ".0f",
           doc="refinement's state and the two part vectors on the input graph, after the levels are gone."),
)

# ---------------------------------------------------------------- growth with n


def group(row: Row) -> str:
    """Families that are one graph in different integer types share a line in the growth table and plots."""
    family: str = row["family"]
    return family.removesuffix("-int32")


def with_growth(rows: list[Row]) -> list[Row]:
    """The rows ordered by family, nparts and n, each with its times over those of the same family and
    nparts at the smallest n."""
    out = []
    for row in sorted(rows, key=lambda r: (group(r), r["nparts"], r["n"])):
        base = min((b for b in rows if group(b) == group(row) and b["nparts"] == row["nparts"]), key=lambda b: b["n"])
        growth = {"kerfa": over(KERFA_S.value(row), KERFA_S.value(base)),
                  "peer": over(PEER_S.value(row), PEER_S.value(base))}
        out.append({**row, "growth": growth})
    return out


GROWTH_DOC = "the time over the time of the same family and nparts at its smallest n."
GROWTH_COLUMNS = (
    KERFA_S,
    Column("× smallest n", "k ×", figure("growth", "kerfa"), ".2f", width=6, doc=GROWTH_DOC),
    PEER_S,
    Column("× smallest n", "p ×", figure("growth", "peer"), ".2f", width=6, doc=GROWTH_DOC),
    RATIO,
)

# ---------------------------------------------------------------- the stage profile (stage by stage)

OUT_OF_MEMORY_DOC = ("\"out of memory after t s\" when the call exceeded the address-space limit (--memory-gb, "
                     "12 GiB by default), which ends its runs.")


def stage_seconds(probe: str, less_convert: bool = True) -> Callable[[Row], Value]:
    """A stage call's median seconds less the median of handing the graph over alone."""

    def value(row: Row) -> Value:
        summary, convert = row.get(probe), row.get("convert", {}).get("seconds")
        if not summary:
            return None
        if "failed" in summary:
            return f"{summary['failed']} after {summary['seconds']:.0f} s"
        seconds: float = summary["seconds"]
        return seconds - convert if less_convert and convert is not None else seconds

    return value


def hierarchy_levels(row: Row) -> Value:
    h = row.get("hierarchy")
    return f"{h['explicit levels']}+{h['tail levels']}" if h and "failed" not in h else None


LESS = "less convert s (every call hands the graph over first), median over the runs, each a fresh process; "
STAGE_COLUMNS = (
    GRAPH, N, ENTRIES, NPARTS,
    Column("convert s", "conv s", stage_seconds("convert", less_convert=False), ".4f",
           doc="handing the graph to the stage module alone (a one-vertex weighted degree), median over the runs."),
    Column("coarsen s", "coars s", stage_seconds("coarsen"), ".4f", width=9,
           doc="`coarsen` down to 20 vertices, every level kept as an explicit graph, " + LESS
           + OUT_OF_MEMORY_DOC),
    Column("levels", "levels", figure("coarsen", "levels"), ",", width=6, doc="the depth of that hierarchy."),
    Column("hierarchy s", "hier s", stage_seconds("hierarchy"), ".4f", width=9,
           doc="the driver's hierarchy down to 20 vertices (explicit levels, then the in-place tail), " + LESS
           + OUT_OF_MEMORY_DOC),
    Column("hierarchy levels (explicit+tail)", "h levels", hierarchy_levels, width=12,
           doc="its explicit levels + in-place tail levels."),
    Column("grow s", "grow s", stage_seconds("grow"), ".4f", width=9,
           doc="one region-growing bisection of the whole graph (seven seeds at most), " + LESS
           + "the driver bisects only the coarsest graph: this is the stress case for the growth loop."),
    Column("rb s", "rb s", stage_seconds("rb"), ".4f", width=9,
           doc="recursive bisection of the whole graph into nparts parts, " + LESS.rstrip("; ") + "."),
)

# ---------------------------------------------------------------- refinement alone


def refine_seconds(start: str) -> Callable[[Row], Value]:
    def value(row: Row) -> Value:
        full, base = row.get(f"refine {start}"), row.get(f"refine {start} base")
        return max(full["seconds"] - base["seconds"], 0.0) if full and base else None

    return value


START_DOC = {
    "bfs": "a breadth-first order, restarting at each unvisited vertex, cut into nparts equal runs (compact "
    "regions with ragged borders, like a projected partition)",
    "random": "every vertex's part drawn at random (a stress case: nearly every vertex is on a border)",
}
REFINE_COLUMNS = (
    GRAPH, N, ENTRIES, NPARTS,
    *(
        column
        for start in ("bfs", "random")
        for column in (
            Column(f"refine {start} s", f"{start} s", refine_seconds(start), ".3f",
                   doc="`kerfa_stages.refine_kway(graph, start, nparts, 10)` less the same call with 0 passes "
                   f"(argument conversion and the result list), from the {start} start: {START_DOC[start]}; "
                   "medians over the runs, each call in a fresh process; making the start is not timed."),
            Column(f"{start} changed", f"{start} chg", figure(f"refine {start}", "changed"), ",", width=10,
                   doc="the vertices whose part those 10 passes changed."),
        )
    ),
    KERFA_S, KERFA_BALANCE, KERFA_CUT,
)

# ---------------------------------------------------------------- A/B


def ab_figure(name: str) -> Callable[[Row], Value]:
    return lambda row: row["ab"][name]


def ab_range(low: str, high: str) -> Callable[[Row], Value]:
    return lambda row: f"{row['ab'][low]:.3f}–{row['ab'][high]:.3f}"


AB_COLUMNS = (
    GRAPH, N, ENTRIES, NPARTS,
    Column("old s", "old s", lambda row: row["ab"]["old"]["seconds"], ".3f",
           doc="the median over the runs of the old build's call (`kerfa.partition`, or `partition_balanced` with --ab-pipeline balanced), timed as kerfa s is."),
    Column("new s", "new s", lambda row: row["ab"]["new"]["seconds"], ".3f", doc="the same for the new build."),
    Column("new/old", "new/old", ab_figure("median"), ".3f",
           doc="the median over the pairs of the new run's time over the old run's time."),
    Column("middle half", "mid half", ab_range("q1", "q3"), width=11,
           doc="the quartiles of those ratios: half of the pairs lie between them."),
    Column("all pairs", "range", ab_range("lowest", "highest"), width=11, doc="the lowest and the highest ratio."),
    Column("old peak RSS MB", "old MB", lambda row: row["ab"]["old"]["rss_mb"], ".0f", width=7,
           doc="each build's peak resident size of the process, as kerfa peak RSS MB."),
    Column("new peak RSS MB", "new MB", lambda row: row["ab"]["new"]["rss_mb"], ".0f", width=7,
           doc="each build's peak resident size of the process, as kerfa peak RSS MB."),
    Column("old call MB", "old call", lambda row: row["ab"]["old"]["call_mb"], ".0f",
           doc="each build's own memory of the call, as call MB."),
    Column("new call MB", "new call", lambda row: row["ab"]["new"]["call_mb"], ".0f",
           doc="each build's own memory of the call, as call MB."),
    Column("same parts", "same", lambda row: "yes" if row["ab"]["same parts"] else "no", width=4,
           doc="whether every run of both builds returned the same part vector."),
)
AB_OVERALL_DOC = ("The overall line gives the median, quartiles and range of the ratios of every pair of "
                  "every case together.")

# ---------------------------------------------------------------- the balanced partition against the peer

BALANCE_GOAL = 1.03  # largest/avg at the default imbalance
CUT_GOAL = 1.10  # edge cut over the peer's, every cell; the median below 1.0
TIME_GOAL = 1.0  # seconds over the peer's, every cell

BALANCED_S = Column("balanced s", "bal s", figure("balanced", "seconds"), ".3f",
                    doc="the median over the runs of one `kerfa_tools.partition_balanced` call at the default "
                        "imbalance (0.03), timed around the call alone, each run a fresh process.")
BALANCED_TIME_RATIO = Column("balanced/peer s", "b/p s", quotient(BALANCED_S.value, PEER_S.value), ".2f", width=6,
                             doc=f"balanced s over peer s; the goal is at most {TIME_GOAL:.2f}.")
BALANCED_CUT = Column("balanced cut", "bal cut", figure("balanced", "edge_cut"), ",", width=10, doc=CUT_DOC)
BALANCED_CUT_RATIO = Column("balanced/peer cut", "b/p cut", quotient(BALANCED_CUT.value, PEER_CUT.value), ".3f",
                            width=7, doc=f"balanced cut over peer cut; the goal is at most {CUT_GOAL:.2f} in every "
                                         "cell and a median below 1.0.")
BALANCED_BALANCE = Column("balanced largest/avg", "b l/avg", figure("balanced", "balance"), ".3f", width=7,
                          doc=f"{BALANCE_DOC} The goal is at most {BALANCE_GOAL:.2f}.")


def balanced_verdict(row: Row) -> Value:
    """"ok", or the goals the cell misses (balance, cut, time); None without both measurements."""
    balance, cut, seconds = BALANCED_BALANCE.value(row), BALANCED_CUT_RATIO.value(row), BALANCED_TIME_RATIO.value(row)
    if not all(isinstance(v, (int, float)) for v in (balance, cut, seconds)):
        return None
    missed = [name for name, value, goal in (("balance", balance, BALANCE_GOAL), ("cut", cut, CUT_GOAL),
                                              ("time", seconds, TIME_GOAL)) if value > goal]  # type: ignore[operator]
    return "ok" if not missed else "misses " + ", ".join(missed)


BALANCED_VERDICT = Column("goals", "goals", balanced_verdict, width=22,
                          doc="ok when the cell meets all three goals, else the ones it misses.")


def balanced_section(rows: list[Row]) -> str:
    """How many cells meet each goal, and the median cut ratio."""
    scored = [row for row in rows if balanced_verdict(row) is not None]
    if not scored:
        return ""
    ratios = [float(BALANCED_CUT_RATIO.value(row)) for row in scored]  # type: ignore[arg-type]
    median_ratio = sorted(ratios)[(len(ratios) - 1) // 2]
    counts = {name: sum(1 for row in scored if float(column.value(row)) <= goal)  # type: ignore[arg-type]
              for name, column, goal in (("balance", BALANCED_BALANCE, BALANCE_GOAL),
                                         ("cut", BALANCED_CUT_RATIO, CUT_GOAL),
                                         ("time", BALANCED_TIME_RATIO, TIME_GOAL))}
    every = sum(1 for row in scored if balanced_verdict(row) == "ok")
    lines = [f"The balanced partition's goals over {len(scored)} cells:", "",
             f"- largest/avg at most {BALANCE_GOAL:.2f}: {counts['balance']} of {len(scored)}",
             f"- edge cut at most {CUT_GOAL:.2f} x the peer's: {counts['cut']} of {len(scored)}; median ratio "
             f"{median_ratio:.3f} ({'below' if median_ratio < 1.0 else 'not below'} 1.0)",
             f"- time at most {TIME_GOAL:.2f} x the peer's: {counts['time']} of {len(scored)}",
             f"- all three: {every} of {len(scored)}"]
    return "\n".join(lines)


# ---------------------------------------------------------------- parts of given shares beside the peer's mapping

TARGET_CUT_GOAL = 1.05  # the edge cut over the peer's, every cell
TARGETS_DOC = ("kerfa_tools.partition_balanced with target_weights (default imbalance), and the peer mapping onto a "
               "weighted complete graph of the same shares (gmap_scotch, a cmpltw target, one thread, 5 %), "
               "in the same run; the shares are 1:2:3 for 3 parts and 1:1:2:4:8:16:32:64 for 8.")
TARGETS_S = Column("targets s", "tgt s", figure("targets", "seconds"), ".3f", doc="seconds of the call. " + TARGETS_DOC)
PEER_TARGETS_S = Column("peer map s", "pmap s", figure("peer targets", "peer_seconds"), ".3f",
                        doc="the peer's mapping time as it reports it. " + TARGETS_DOC)
TARGETS_TIME_RATIO = Column("targets/peer s", "t/p s", quotient(TARGETS_S.value, PEER_TARGETS_S.value), ".2f", width=6)
TARGETS_CUT = Column("targets cut", "tgt cut", figure("targets", "edge_cut"), ",", width=10, doc=CUT_DOC)
PEER_TARGETS_CUT = Column("peer map cut", "pmap cut", figure("peer targets", "peer_edge_cut"), ",", width=10,
                          doc=CUT_DOC)
TARGETS_CUT_RATIO = Column("targets/peer cut", "t/p cut", quotient(TARGETS_CUT.value, PEER_TARGETS_CUT.value), ".3f",
                           width=7)
GOAL_DOC = "the largest part over its goal, its share of n (1.00 is on target)."
TARGETS_OVER = Column("targets largest/goal", "t l/g", figure("targets", "over_goal"), ".3f", width=7, doc=GOAL_DOC)
PEER_TARGETS_OVER = Column("peer largest/goal", "p l/g", figure("peer targets", "over_goal"), ".3f", width=7,
                           doc=GOAL_DOC)


def targets_verdict(row: Row) -> Value:
    """ok, or the goals a cell misses: every part within ceil(1.03 x its goal), the cut at most
    TARGET_CUT_GOAL x the peer's, the time at most the peer's."""
    within, cut, seconds = figure("targets", "within")(row), TARGETS_CUT_RATIO.value(row), TARGETS_TIME_RATIO.value(row)
    if within is None or cut is None or seconds is None:
        return None
    missed = [name for name, bad in (("bound", not within), ("cut", float(cut) > TARGET_CUT_GOAL),  # type: ignore[arg-type]
                                     ("time", float(seconds) > TIME_GOAL)) if bad]  # type: ignore[arg-type]
    return "ok" if not missed else "over: " + ", ".join(missed)


TARGETS_VERDICT = Column("target goals", "t goals", targets_verdict, width=20,
                         doc=f"every part within ceil(1.03 x its goal), the cut at most {TARGET_CUT_GOAL:.2f} x the "
                         "peer's mapping's and the time at most the peer's: ok, or the goals missed.")


def targets_section(rows: list[Row]) -> str:
    """How many cells meet each target-weights goal, and the median cut ratio."""
    scored = [row for row in rows if targets_verdict(row) is not None]
    if not scored:
        return ""
    ratios = sorted(float(TARGETS_CUT_RATIO.value(row)) for row in scored)  # type: ignore[arg-type]
    counts = {"bound": sum(1 for row in scored if figure("targets", "within")(row)),
              "cut": sum(1 for row in scored if float(TARGETS_CUT_RATIO.value(row)) <= TARGET_CUT_GOAL),  # type: ignore[arg-type]
              "time": sum(1 for row in scored if float(TARGETS_TIME_RATIO.value(row)) <= TIME_GOAL)}  # type: ignore[arg-type]
    every = sum(1 for row in scored if targets_verdict(row) == "ok")
    return "\n".join([f"Parts of given shares, the goals over {len(scored)} cells:", "",
                      f"- every part within ceil(1.03 x its goal): {counts['bound']} of {len(scored)}",
                      f"- edge cut at most {TARGET_CUT_GOAL:.2f} x the peer's mapping's: {counts['cut']} of "
                      f"{len(scored)}; median ratio {ratios[(len(ratios) - 1) // 2]:.3f}",
                      f"- time at most the peer's: {counts['time']} of {len(scored)}",
                      f"- all three: {every} of {len(scored)}"])


# ---------------------------------------------------------------- fixed vertices on the meshes

FIXED_DOC = ("kerfa_tools.partition_balanced with 1 % of the mesh fixed (the 0.5 % of the vertices nearest to vertex 0 "
             "in part 0, the 0.5 % nearest to the vertex farthest from it in the last part), against the same call "
             "without them, in the same process.")
FIXED_S = Column("fixed s", "fix s", figure("fixed", "seconds"), ".3f", doc="seconds of the call with fixed vertices. " +
                 FIXED_DOC)
FIXED_CUT = Column("fixed cut", "fix cut", figure("fixed", "edge_cut"), ",", width=10, doc=CUT_DOC)
FREE_CUT = Column("free cut", "free cut", figure("fixed", "free_cut"), ",", width=10,
                  doc="the edge cut of the same call without fixed vertices.")
OWN_CUT = Column("fixed vertices' edges", "fix edges", figure("fixed", "own_cut"), ",", width=9,
                 doc="the weight of the edges with a fixed end: what fixing may add to the cut.")
FIXED_BALANCE = Column("fixed largest/avg", "f l/avg", figure("fixed", "balance"), ".3f", width=7, doc=BALANCE_DOC)


def fixed_verdict(row: Row) -> Value:
    """ok where every fixed vertex kept its part and the cut is at most the free call's plus the weight
    of the edges at the fixed vertices."""
    cut, free, own, kept = (figure("fixed", name)(row) for name in ("edge_cut", "free_cut", "own_cut", "kept"))
    if cut is None or free is None or own is None:
        return None
    if not kept:
        return "a fixed vertex moved"
    return "ok" if float(cut) <= float(free) + float(own) else "over"  # type: ignore[arg-type]


FIXED_VERDICT = Column("fixed goal", "f goal", fixed_verdict, width=10,
                       doc="ok where every fixed vertex ends in its part and the cut is at most the free call's "
                       "plus the weight of the fixed vertices' edges.")


# ---------------------------------------------------------------- both pipelines beside the peer (the README's table)

FAMILY_NAMES = {
    "delaunay": "Delaunay mesh",
    "geometric": "random geometric",
    "grid2d": "2D grid, row-major ids",
    "grid2d-shuffled": "2D grid, shuffled ids",
    "grid3d": "3D grid, row-major ids",
    "pref-attach": "preferential attachment",
    "gmsh-box-hole": "gmsh mesh (dual graph)",
}
GRAPH_NAME = Column("graph", "graph", lambda row: FAMILY_NAMES.get(row["family"], row["family"]), width=24)
# Two tables, each narrow enough for the README's page: every cut with its balance, then the times
# ("largest / avg" with spaces, so that a narrow page may break the heading).
FRONT_COLUMNS = (
    GRAPH_NAME,
    Column("partition largest / avg", "p l/avg", KERFA_BALANCE.value, ".2f", width=7, doc=BALANCE_DOC),
    Column("partition cut", "p cut", KERFA_CUT.value, ",", width=10, doc=CUT_DOC),
    Column("balanced largest / avg", "b l/avg", BALANCED_BALANCE.value, ".2f", width=7, doc=BALANCE_DOC),
    Column("balanced cut", "b cut", BALANCED_CUT.value, ",", width=10, doc=CUT_DOC),
    Column("peer largest / avg", "peer l/avg", PEER_BALANCE.value, ".2f", width=7, doc=BALANCE_DOC),
    Column("peer cut", "peer cut", PEER_CUT.value, ",", width=10, doc=CUT_DOC),
)
FRONT_TIME_COLUMNS = (
    GRAPH_NAME, N,
    Column("partition s", "p s", KERFA_S.value, ".3f", doc=KERFA_S.doc),
    Column("balanced s", "b s", BALANCED_S.value, ".3f", doc=BALANCED_S.doc),
    Column("peer s", "peer s", PEER_S.value, ".3f", doc=PEER_S.doc),
)

# ---------------------------------------------------------------- tables and their text


@dataclass(frozen=True)
class Table:
    heading: str
    columns: tuple[Column, ...]
    arrange: Callable[[list[Row]], list[Row]] = list  # the rows in the table's order
    remarks: tuple[str, ...] = ()  # what holds for several of its columns, under their notes

    def markdown(self, rows: list[Row]) -> str:
        lines = ["| " + " | ".join(c.title for c in self.columns) + " |",
                 "|---|" + "---:|" * (len(self.columns) - 1)]
        lines += ["| " + " | ".join(c.cell(row) for c in self.columns) + " |" for row in self.arrange(rows)]
        return "\n".join(lines)

    def console_header(self) -> str:
        return " ".join(console_cell(c, c.short) for c in self.columns)

    def console_line(self, row: Row) -> str:
        return " ".join(console_cell(c, c.cell(row)) for c in self.columns)


def console_cell(column: Column, text: str) -> str:
    width = max(column.width, len(column.short))
    return f"{text:<{width}}" if column in (GRAPH, GRAPH_NAME) else f"{text:>{width}}"


def notes(tables: Sequence[Table]) -> str:
    """What each column of these tables measures: each explanation once, after the titles it holds for."""
    titles: dict[str, list[str]] = {}  # explanation -> its columns' titles, in the order of the tables
    for table in tables:
        for column in table.columns:
            if column.doc and column.title not in titles.setdefault(column.doc, []):
                titles[column.doc].append(column.title)
    items = [f"{', '.join(names)}: {doc}" for doc, names in titles.items()]
    items += [remark for table in tables for remark in table.remarks]
    wrapped = [textwrap.fill(item, width=100, initial_indent="- ", subsequent_indent="  ",
                             break_on_hyphens=False, break_long_words=False) for item in items]
    return "What each column measures:\n\n" + "\n".join(wrapped) + "\n"


# Each answer's balance stands beside its cut: a small cut says little without the parts' sizes.
SIDE_BY_SIDE = Table(
    "kerfa and the peer, side by side, in one run",
    (GRAPH, N, ENTRIES, NPARTS, KERFA_BALANCE, KERFA_CUT, PEER_BALANCE, PEER_CUT, KERFA_S, PEER_S, RATIO, KERFA_RSS,
     PEER_RSS, KERFA_PER_ENTRY, PEER_PER_ENTRY),
)
FRONT = Table("kerfa.partition (partition), kerfa_tools.partition_balanced (balanced) and the peer, side by side, "
              "in one run: each cut with its balance", FRONT_COLUMNS)
FRONT_TIME = Table("The same calls' times", FRONT_TIME_COLUMNS)
BALANCED = Table(
    "kerfa_tools.partition_balanced and the peer, in the same run",
    (GRAPH, N, NPARTS, BALANCED_S, PEER_S, BALANCED_TIME_RATIO, BALANCED_CUT, PEER_CUT, BALANCED_CUT_RATIO,
     BALANCED_BALANCE, PEER_BALANCE, BALANCED_VERDICT),
)
DETAIL = Table("kerfa's memory and stages", (GRAPH, N, NPARTS, *BREAKDOWN_COLUMNS), remarks=(BREAKDOWN_DOC,))
GROWTH = Table("Growth with n", (GRAPH, N, NPARTS, *GROWTH_COLUMNS), with_growth)
STAGES = Table("Stage by stage, on the whole graph", STAGE_COLUMNS)
REFINE = Table("Refinement alone, from a start assignment, and the whole partition", REFINE_COLUMNS)
AB = Table("A/B, run by run", AB_COLUMNS, remarks=(AB_OVERALL_DOC,))
TARGET_WEIGHTS = Table(
    "Parts of given shares: kerfa_tools.partition_balanced(target_weights=...) and the peer's mapping, in the same run",
    (GRAPH, N, NPARTS, TARGETS_S, PEER_TARGETS_S, TARGETS_TIME_RATIO, TARGETS_CUT, PEER_TARGETS_CUT, TARGETS_CUT_RATIO,
     TARGETS_OVER, PEER_TARGETS_OVER, TARGETS_VERDICT),
    lambda rows: [row for row in rows if row.get("targets")],
)


@dataclass(frozen=True)
class Report:
    file: str
    tables: tuple[Table, ...]  # the first one is also printed, a line per case as it ends
    plot_file: str | None = None
    plot: Callable[[list[Row], str], None] | None = None
    echo: bool = False  # the tables are printed again as Markdown at the end (the README's)


def markdown(report: Report, preamble: str, machine: str, rows: list[Row], sections: Sequence[str] = ()) -> str:
    parts = [preamble, machine]
    parts += [f"{table.heading}:\n\n{table.markdown(rows)}" for table in report.tables]
    parts += [notes(report.tables).rstrip("\n"), *sections]
    return "\n\n".join(parts) + "\n"


def machine_line(cores: int | None, usable: int | None, load: tuple[float, float, float], command: str) -> str:
    """The machine a run measured on, as it was when the run started: its cores, those the run may use
    (fewer under a CPU mask or a container's cpuset), and the load average, then the command that
    made the run. None: not known here."""
    known = [f"{cores} cores (os.cpu_count)" if cores is not None else "cores unknown"]
    if usable is not None:
        known.append(f"{usable} of them usable by this run (os.sched_getaffinity)")
    return (f"Machine at the start of the run: {', '.join(known)}; load average {load[0]:.2f}, {load[1]:.2f}, "
            f"{load[2]:.2f} over 1, 5 and 15 minutes. Command: `{command}`.")


def end_load_line(load: tuple[float, float, float]) -> str:
    """The load average when the run ended: on a shared machine, what other work did while it ran."""
    return f"Load average at the end of the run: {load[0]:.2f}, {load[1]:.2f}, {load[2]:.2f} over 1, 5 and 15 minutes."


def conversion_section(timings: dict[str, float], n: int) -> str:
    lines = [f"Graph construction from numpy arrays, Delaunay mesh of {n:,} vertices (median seconds):", "",
             "| what | seconds |", "|---|---|"]
    lines += [f"| {what} | {seconds:.4f} |" for what, seconds in timings.items()]
    return "\n".join(lines)


def ab_overall(spread: dict[str, float], pairs: int) -> str:
    return (f"overall, {pairs} pairs: new/old {spread['median']:.3f}, middle half {spread['q1']:.3f}–"
            f"{spread['q3']:.3f}, all pairs {spread['lowest']:.3f}–{spread['highest']:.3f}")


# ---------------------------------------------------------------- plots


def pyplot() -> Any:
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    return plt


def finish_log_log(fig: Any, ax: Any, path: str, ylabel: str, title: str | None = None,
                   legend_size: str | None = None) -> None:
    """Log-log axes over vertices with a grid and the legend (when there are lines), saved to path."""
    ax.set_xscale("log")
    ax.set_yscale("log")
    ax.set_xlabel("vertices")
    ax.set_ylabel(ylabel)
    if title is not None:
        ax.set_title(title)
    ax.grid(True, which="both", alpha=0.3)
    if ax.get_legend_handles_labels()[0]:
        ax.legend(fontsize=legend_size)
    fig.tight_layout()
    fig.savefig(path, dpi=110)


def plot_scaling(rows: list[Row], path: str) -> None:
    """kerfa (solid) and the peer (dashed), time against size at 8 parts, log-log."""
    plt = pyplot()
    fig, ax = plt.subplots(figsize=(7, 4.5))
    for family in sorted({group(r) for r in rows}):
        points = sorted((r["n"], KERFA_S.value(r), PEER_S.value(r)) for r in rows if group(r) == family
                        and r["nparts"] == 8)
        if len(points) < 2:
            continue
        (line,) = ax.plot([p[0] for p in points], [p[1] for p in points], marker="o", label=family)
        if all(p[2] for p in points):
            ax.plot([p[0] for p in points], [p[2] for p in points], marker="x", linestyle="--", color=line.get_color())
    finish_log_log(fig, ax, path, "seconds (8 parts, median)",
                   "kerfa.partition (solid) and the peer (dashed): time against size")


def plot_growth(rows: list[Row], path: str) -> None:
    """Time against n for every family and nparts, log-log, with n and n log n guide lines through
    the first kerfa point."""
    plt = pyplot()
    fig, ax = plt.subplots(figsize=(7.5, 5))
    anchor = None
    for family in sorted({group(r) for r in rows}):
        for nparts in sorted({r["nparts"] for r in rows}):
            points = sorted((r["n"], KERFA_S.value(r), PEER_S.value(r)) for r in rows
                            if group(r) == family and r["nparts"] == nparts)
            if not points:
                continue
            anchor = anchor or points[0]
            ns = [p[0] for p in points]
            (line,) = ax.plot(ns, [p[1] for p in points], marker="o", label=f"kerfa, {family}, {nparts} parts")
            if all(p[2] for p in points):
                ax.plot(ns, [p[2] for p in points], marker="x", linestyle="--", color=line.get_color(),
                        label=f"peer, {family}, {nparts} parts")
    if anchor is not None:
        n0, t0 = anchor[0], anchor[1]
        ns = sorted({r["n"] for r in rows})
        ax.plot(ns, [t0 * n / n0 for n in ns], color="grey", linestyle=":", label="∝ n")
        ax.plot(ns, [t0 * n * math.log(n) / (n0 * math.log(n0)) for n in ns], color="black", linestyle=":",
                label="∝ n log n")
    finish_log_log(fig, ax, path, "seconds (median)", "Time against n (guide lines through the first kerfa point)",
                   "small")


def plot_times(columns: Sequence[Column]) -> Callable[[list[Row], str], None]:
    """A plot of these time columns against n, a line per column, family and nparts, log-log."""

    def plot(rows: list[Row], path: str) -> None:
        plt = pyplot()
        fig, ax = plt.subplots(figsize=(7, 4.5))
        for family in sorted({r["family"] for r in rows}):
            for nparts in sorted({r["nparts"] for r in rows}):
                for column in columns:
                    points = sorted((r["n"], column.value(r)) for r in rows if r["family"] == family
                                    and r["nparts"] == nparts and isinstance(column.value(r), float))
                    if points:
                        ax.plot([p[0] for p in points], [p[1] for p in points], marker="o",
                                label=f"{column.title.removesuffix(' s')}, {family}, {nparts} parts")
        finish_log_log(fig, ax, path, "seconds (median)", legend_size="small")

    return plot


MAIN = Report("results.md", (SIDE_BY_SIDE, BALANCED, DETAIL), "scaling.png", plot_scaling)
FIXED_VERTICES = Table(
    "Fixed vertices on the meshes: kerfa_tools.partition_balanced(fixed=...) against the same call without them",
    (GRAPH, N, NPARTS, FIXED_S, FIXED_CUT, FREE_CUT, OWN_CUT, FIXED_BALANCE, FIXED_VERDICT),
    lambda rows: [row for row in rows if row.get("fixed")],
)
FULL = Report("results.md", (SIDE_BY_SIDE, BALANCED, TARGET_WEIGHTS, FIXED_VERTICES, DETAIL), "scaling.png",
              plot_scaling)
FRONT_REPORT = Report("results-front.md", (FRONT, FRONT_TIME), echo=True)
LARGE = Report("results-large.md", (SIDE_BY_SIDE, BALANCED, GROWTH, DETAIL), "growth.png", plot_growth)
STAGE_REPORT = Report("results-stages.md", (STAGES,), "stages.png",
                      plot_times([c for c in STAGE_COLUMNS if c.title in ("coarsen s", "hierarchy s", "rb s")]))
REFINE_REPORT = Report("results-refine.md", (REFINE,), "refine.png",
                       plot_times([c for c in REFINE_COLUMNS if c.title.endswith(" s")]))
AB_REPORT = Report("results-ab.md", (AB,))
