"""The benchmark runner: measures a profile's cases, each run a fresh process, and writes its report.

    python3 bench/run.py [--profile NAME | --full | --large] [--ab OLD NEW] [--repeats N]
                         [--only FAMILY ...] [--sizes N ...] [--nparts K ...] [--no-peer] [--no-stages]
                         [--memory-gb G] [--out DIR] [--cache DIR]

Profiles (their graphs are listed in bench/cases.py, the measurements in bench/measure.py, the
tables in bench/report.py):

- quick (the default): six seeded families at 10^4 and 10^5 vertices (preferential attachment at
  10^4 only), 2, 8 and 64 parts; kerfa, the stage breakdown of its call and the peer side by side.
  Writes results.md and scaling.png.
- full (--full): the same up to 10^6 vertices (preferential attachment up to 10^5), and 1024 parts
  on the Delaunay mesh, 3 parts on the graphs of 10^6 vertices; there, at 3 and 8 parts, parts of
  given shares (1:2:3 and 1:1:2:4:8:16:32:64) by kerfa_tools.partition_balanced(target_weights=...)
  beside the peer's mapping onto a weighted complete graph of the same shares (gmap_scotch, a cmpltw
  target), with the goals' verdicts; and on the meshes, the balanced call with 1 % of the vertices
  fixed against the same call without them. Writes results.md and scaling.png.
- front: the README's table, kerfa.partition, kerfa_tools.partition_balanced and the peer side by
  side with the balance beside every cut, at 8 parts on every family at 10^6 vertices (preferential
  attachment: 10^5) and the gmsh mesh; the median of 3 runs of every case. Writes results-front.md
  and prints its tables (the cuts with their balance, then the times) as Markdown at the end.
- large (--large): shuffled 2D grids of 10^6, 4 x 10^6, 10^7 and 2.5 x 10^7 vertices (the last one
  with 10^8 adjacency entries in int32 arrays) and Delaunay meshes of 10^6 and 3 x 10^6 vertices;
  2 and 64 parts. Writes results-large.md, with the growth table, and growth.png (time against n,
  log-log, with n and n log n guide lines).
- stages: each stage alone on the whole graph (the explicit hierarchy, the driver's hierarchy, one
  region-growing bisection, recursive bisection into nparts parts) on 2D grids with row-major and
  shuffled ids and a random geometric graph of 10^4 to 10^6 vertices. Writes results-stages.md and
  stages.png.
- refine: refinement alone from a breadth-first and from a random start assignment, and the whole
  partition, on Delaunay meshes of 10^4 to 10^6 vertices, 2, 8 and 64 parts. Writes
  results-refine.md and refine.png.
- pipeline: kerfa_tools' stages from a user's data to parts (the builders, check, the graph file
  both ways) beside the partition, on a random graph, a Delaunay mesh and the 10^8-entry grid's
  file, with the goals' verdicts (bench/pipeline.py; --baseline DIR runs an older companion beside
  it). Writes results-pipeline.md.

In the quick, full and large profiles a case below 10^6 vertices takes the median of 3 runs and a
larger one a single run, unless --repeats is given: then every case takes the median of that many
runs, as it does in the other profiles (3 by default).

--only, --sizes and --nparts keep the cases with those families, sizes and part counts; a value the
profile does not hold is measured with the rest of the profile (--sizes 1000000 on the quick profile
gives its families at 10^6 vertices).

--ab OLD NEW compares two builds, each a build folder holding python/ as `make build BUILD=...`
makes it, on the profile's cases: every run is a fresh process making one `kerfa.partition` call as
the kerfa column times it (or one `kerfa_tools.partition_balanced` call with --ab-pipeline balanced), the two builds in pairs run one right after the other (old then new, then
new then old, and so on, so that a drift of the machine weighs on both alike), --repeats pairs per
case (7 by default). It prints and writes to results-ab.md the median of the pairs' ratios new/old,
their quartiles and range, per case and overall, each build's peak resident size and call memory,
and whether both gave the same parts.

The peer is the `gpart` program of Debian's `scotch` package, run on one thread
(SCOTCH_PTHREAD_NUMBER=1) with its default strategy and 5 % imbalance (-b0.05); its time is the
mapping time it reports itself (-vt), its edge cut and largest part are computed from its part file
with kerfa's own `Graph.edge_cut`.

Every results file, and the console first, records the machine at the start of the run: its cores, those
the run may use, and the 1, 5 and 15-minute load averages, and the command that made the run; and
the load averages again at its end.

Every graph is generated once into the cache folder by a process of its own (a .npz of its CSR
arrays, and a .grf source graph file when the peer runs).
"""

import argparse
import glob
import os
import shlex
import shutil
import sys
from dataclasses import dataclass

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import cases  # noqa: E402
import measure  # noqa: E402
import report  # noqa: E402
from measure import BALANCED, BREAKDOWN, FIXED, KERFA, PEER_PROBE, PEER_TARGETS, TARGETS, Probe, Result  # noqa: E402


@dataclass(frozen=True)
class Profile:
    cases: cases.CaseList
    probes: tuple[Probe, ...]
    report: report.Report
    one_run_from: int | None  # the size from which a case runs once (None: every case repeats)
    conversion_size: int | None = None  # the Delaunay mesh that Graph() construction is timed on


MAIN_PROBES = (KERFA, BALANCED, BREAKDOWN, PEER_PROBE)
PROFILES = {
    "quick": Profile(cases.CASE_LISTS["quick"], MAIN_PROBES, report.MAIN, 10**6, 10**5),
    "full": Profile(cases.CASE_LISTS["full"], (*MAIN_PROBES, TARGETS, PEER_TARGETS, FIXED), report.FULL, 10**6, 10**6),
    "large": Profile(cases.CASE_LISTS["large"], MAIN_PROBES, report.LARGE, 10**6),
    "front": Profile(cases.CASE_LISTS["front"], (KERFA, BALANCED, PEER_PROBE), report.FRONT_REPORT, None),
    "stages": Profile(cases.CASE_LISTS["stages"], measure.STAGE_PROBES, report.STAGE_REPORT, None),
    "refine": Profile(cases.CASE_LISTS["refine"], (*measure.REFINE_PROBES, KERFA), report.REFINE_REPORT, None),
}


def prepare_graphs(selected: list[cases.Case], cache: str, grf: bool) -> dict[tuple[str, int], Result]:
    """Generates every graph the cases need (each in a process of its own); their n and entries."""
    graphs = {}
    for family, size in dict.fromkeys((case.family, case.size) for case in selected):
        made = measure.run_child("prepare", cases.Case(family, size, 0), cache, ["--grf"] if grf else [])
        done = []
        if "generate_seconds" in made:
            done.append(f"generated in {made['generate_seconds']:.1f} s (peak RSS {made['generate_rss_mb']:.0f} MB)")
        if "grf_seconds" in made:
            done.append(f".grf written in {made['grf_seconds']:.1f} s")
        if done:
            print(f"{family} {size:,}: {', '.join(done)}", flush=True)
        graphs[family, size] = made
    return graphs


def new_row(case: cases.Case, graph: Result) -> report.Row:
    return {"family": case.family, "size": case.size, "nparts": case.nparts, "n": graph["n"],
            "entries": graph["entries"]}


def measure_case(case: cases.Case, row: report.Row, probes: tuple[Probe, ...], repeats: int,
                 args: argparse.Namespace) -> report.Row:
    for probe in probes:
        runs = []
        for _ in range(repeats):
            runs.append(measure.run_child(probe.kind, case, args.cache,
                                          [*probe.options, "--memory-gb", str(args.memory_gb)]))
            if not runs[-1] or "failed" in runs[-1]:
                break
        row[probe.name] = probe.summary(runs)
    return row


def module_folder(build: str) -> str:
    """The folder of a build's module, checked to hold it."""
    folder = os.path.abspath(os.path.join(build, "python"))
    if not glob.glob(os.path.join(folder, "kerfa.*so")):
        raise SystemExit(f"{build}/python holds no kerfa module: make build BUILD={build} makes it")
    return folder


def filters(args: argparse.Namespace) -> str:
    given = [f"--{name} {' '.join(map(str, values))}" for name, values in
             (("only", args.only), ("sizes", args.sizes), ("nparts", args.nparts)) if values]
    return f" Cases chosen with {', '.join(given)}." if given else ""


def command() -> str:
    """This run's command line, the script named from the checkout (bench/run.py) wherever it ran."""
    script = os.path.relpath(os.path.abspath(sys.argv[0]), os.path.dirname(HERE))
    return shlex.join(["python3", script, *sys.argv[1:]])


def machine() -> str:
    """The machine line of every results file, read once when the run starts, with the command."""
    usable = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else None
    return report.machine_line(os.cpu_count(), usable, os.getloadavg(), command())


def write(path: str, text: str) -> None:
    with open(path + ".tmp", "w") as f:
        f.write(text)
    os.replace(path + ".tmp", path)


def run_profile(args: argparse.Namespace, profile: Profile, selected: list[cases.Case], machine: str) -> None:
    probes = profile.probes
    if args.no_stages:
        probes = tuple(p for p in probes if p is not BREAKDOWN)
    for peer_probe, program in ((PEER_PROBE, measure.PEER), (PEER_TARGETS, measure.PEER_MAP)):
        if peer_probe in probes and (args.no_peer or shutil.which(program) is None):
            if not args.no_peer:
                print(f"{program} not found: the peer's columns stay empty", file=sys.stderr)
            probes = tuple(p for p in probes if p is not peer_probe)
    repeats = args.repeats or 3
    graphs = prepare_graphs(selected, args.cache, grf=PEER_PROBE in probes or PEER_TARGETS in probes)

    # The first table, and the balanced partition's beside the peer where the report has it.
    shown = [profile.report.tables[0], *(t for t in profile.report.tables[1:] if t is report.BALANCED)]
    print("\n".join(table.console_header() for table in shown))
    rows = []
    for case in selected:
        once = args.repeats is None and profile.one_run_from is not None and case.size >= profile.one_run_from
        row = measure_case(case, new_row(case, graphs[case.family, case.size]), probes, 1 if once else repeats, args)
        rows.append(row)
        print("\n".join(table.console_line(row) for table in shown), flush=True)

    if args.repeats is None and profile.one_run_from is not None:
        runs = f"median of {repeats} runs below 10^6 vertices, one run from 10^6"
    else:
        runs = f"median of {repeats} runs"
    preamble = f"Profile: {args.profile}; {runs}.{filters(args)}"
    sections = []
    if report.BALANCED in profile.report.tables and (goals := report.balanced_section(rows)):
        sections.append(goals)
        print(goals)
    if report.TARGET_WEIGHTS in profile.report.tables and (goals := report.targets_section(rows)):
        print(f"\n{report.TARGET_WEIGHTS.heading}:\n\n{report.TARGET_WEIGHTS.markdown(rows)}\n")
        sections.append(goals)
        print(goals)
    if report.FIXED_VERTICES in profile.report.tables and any(row.get("fixed") for row in rows):
        print(f"\n{report.FIXED_VERTICES.heading}:\n\n{report.FIXED_VERTICES.markdown(rows)}\n")
    size = profile.conversion_size
    if size is not None and os.path.exists(cases.cache_paths(args.cache, "delaunay", size)[0]):
        timings = measure.run_child("conversion", cases.Case("delaunay", size, 0), args.cache)
        sections.append(report.conversion_section(timings, size))
    sections.append(report.end_load_line(os.getloadavg()))
    os.makedirs(args.out, exist_ok=True)
    path = os.path.join(args.out, profile.report.file)
    write(path, report.markdown(profile.report, preamble, machine, rows, sections=sections))
    written = [path]
    if profile.report.plot is not None and profile.report.plot_file is not None:
        written.append(os.path.join(args.out, profile.report.plot_file))
        profile.report.plot(rows, written[-1])
    print(f"wrote {' and '.join(written)}")
    if profile.report.echo:
        print("".join(f"\n{table.heading}:\n\n{table.markdown(rows)}\n" for table in profile.report.tables), end="")


def run_ab(args: argparse.Namespace, selected: list[cases.Case], machine: str) -> None:
    """Both builds on every case, in pairs of runs, old first and new first in turn."""
    names = args.ab
    probe = BALANCED if args.ab_pipeline == "balanced" else KERFA
    folders = [module_folder(build) for build in names]
    repeats = args.repeats or 7
    graphs = prepare_graphs(selected, args.cache, grf=False)

    table = report.AB_REPORT.tables[0]
    print(f"A/B of {probe.name}: old {names[0]}, new {names[1]}; {repeats} pairs per case")
    print(table.console_header())
    rows, ratios = [], []
    for case in selected:
        runs: list[list[Result]] = [[], []]
        for i in range(repeats):
            for side in (0, 1) if i % 2 == 0 else (1, 0):
                run = measure.run_child(probe.kind, case, args.cache, python_path=folders[side])
                if os.path.dirname(os.path.realpath(run["module"])) != os.path.realpath(folders[side]):
                    raise SystemExit(f"the run meant for {names[side]} imported {run['module']}")
                runs[side].append(run)
        row = new_row(case, graphs[case.family, case.size])
        row["ab"] = measure.compare(runs[0], runs[1], probe)
        rows.append(row)
        ratios += row["ab"]["ratios"]
        print(table.console_line(row), flush=True)
    overall = report.ab_overall(measure.spread(ratios), len(ratios))
    print(overall)

    call = "kerfa_tools.partition_balanced" if probe is BALANCED else "kerfa.partition"
    preamble = (f"A/B of `{call}` on the {args.profile} profile: old = `{names[0]}`, new = `{names[1]}`; {repeats} pairs of "
                f"runs per case, old first and new first in turn, each run a fresh process.{filters(args)}")
    os.makedirs(args.out, exist_ok=True)
    path = os.path.join(args.out, report.AB_REPORT.file)
    sections = [overall[0].upper() + overall[1:] + ".", report.end_load_line(os.getloadavg())]
    write(path, report.markdown(report.AB_REPORT, preamble, machine, rows, sections=sections))
    print(f"wrote {path}")


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    profile = parser.add_mutually_exclusive_group()
    profile.add_argument("--profile", choices=sorted([*PROFILES, "pipeline"]), default="quick")
    profile.add_argument("--full", dest="profile", action="store_const", const="full", help="--profile full")
    profile.add_argument("--large", dest="profile", action="store_const", const="large", help="--profile large")
    parser.add_argument("--ab", nargs=2, metavar=("OLD", "NEW"), help="compare two build folders run by run")
    parser.add_argument("--ab-pipeline", choices=["exact", "balanced"], default="exact",
                        help="--ab: time kerfa.partition (exact, the default) or kerfa_tools.partition_balanced")
    parser.add_argument("--repeats", type=int, help="runs per case (3), or pairs per case with --ab (7)")
    parser.add_argument("--only", nargs="+", metavar="FAMILY", help="only these graph families")
    parser.add_argument("--sizes", nargs="+", type=int, metavar="N",
                        help="only these sizes (as asked of the generators)")
    parser.add_argument("--nparts", nargs="+", type=int, metavar="K", help="only these part counts")
    parser.add_argument("--no-peer", action="store_true", help="leave the peer out")
    parser.add_argument("--no-stages", action="store_true", help="leave the stage breakdown call out")
    parser.add_argument("--memory-gb", type=float, default=12.0,
                        help="the address-space limit of the stages profile's calls, GiB")
    parser.add_argument("--baseline", metavar="DIR", help="pipeline profile: a folder holding an older kerfa_tools")
    parser.add_argument("--out", default=os.path.join(HERE, "results"))
    parser.add_argument("--cache", default=os.path.join(HERE, "cache"))
    args = parser.parse_args()
    start = machine()
    print(start, flush=True)
    if args.profile == "pipeline":
        import pipeline

        unknown = [graph for graph in args.only or [] if graph not in pipeline.GRAPHS]
        if unknown:
            parser.error(f"no pipeline graph {', '.join(unknown)}; the graphs: {', '.join(pipeline.GRAPHS)}")
        pipeline.run_profile(args, start)
        return

    import generators

    unknown = [family for family in args.only or [] if family not in generators.FAMILIES]
    if unknown:
        parser.error(f"no graph family {', '.join(unknown)}; the families: {', '.join(generators.FAMILIES)}")
    chosen = PROFILES[args.profile]
    selected = cases.select(chosen.cases, args.only, args.sizes, args.nparts)
    if not selected:
        raise SystemExit(f"no case of the {args.profile} profile has these families, sizes and part counts")
    if args.ab:
        run_ab(args, selected, start)
    else:
        run_profile(args, chosen, selected, start)


if __name__ == "__main__":
    main()
