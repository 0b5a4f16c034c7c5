"""The benchmark runner's pure helpers: which cases a profile and its filters give, how a probe's runs
reduce to one summary, the spread of an A/B comparison's ratios, and the pipeline profile's goals; and
the machine and command line of the results files the runner writes."""

import os
import pathlib
import subprocess
import sys

import pytest

BENCH = pathlib.Path(__file__).resolve().parents[2] / "bench"
sys.path.insert(0, str(BENCH))
import cases  # noqa: E402
import measure  # noqa: E402
import pipeline  # noqa: E402

M = 10**6


@pytest.mark.parametrize(
    "profile, filters, expected",
    [
        pytest.param("large", {"sizes": [M]},
                     [("grid2d-shuffled", M, 2), ("grid2d-shuffled", M, 64), ("delaunay", M, 2), ("delaunay", M, 64)],
                     id="a size the profile holds filters every grid"),
        pytest.param("quick", {"families": ["grid2d-shuffled"], "sizes": [M], "nparts": [2]},
                     [("grid2d-shuffled", M, 2)], id="a size the profile lacks is measured on its families"),
        pytest.param("full", {"nparts": [1024]}, [("delaunay", M, 1024)], id="the extra case alone"),
        pytest.param("full", {"families": ["delaunay"], "sizes": [M], "nparts": [4]}, [("delaunay", M, 4)],
                     id="a new part count meets both grids once"),
        pytest.param("quick", {"families": ["pref-attach"], "sizes": [10**5]}, [], id="size caps hold"),
        pytest.param("stages", {"families": ["delaunay"], "sizes": [10**4]}, [("delaunay", 10**4, 64)],
                     id="a family outside the profile"),
    ],
)
def test_cases_of_a_profile_and_its_filters(profile, filters, expected):
    assert cases.select(cases.CASE_LISTS[profile], **filters) == [cases.Case(*case) for case in expected]


def test_a_probe_keeps_the_median_run_together():
    probe = measure.Probe("kerfa", "kerfa", "seconds", medians=("graph_seconds",), maxima=("rss_mb",))
    runs = [
        {"seconds": 3.0, "edge_cut": 30, "graph_seconds": 0.1, "rss_mb": 10},
        {"seconds": 1.0, "edge_cut": 10, "graph_seconds": 0.3, "rss_mb": 12},
        {"seconds": 2.0, "edge_cut": 20, "graph_seconds": 0.2, "rss_mb": 11},
        {"seconds": 4.0, "edge_cut": 40, "graph_seconds": 0.4, "rss_mb": 9},
    ]
    # Four runs: the lower middle one (2.0) stands for all, with the fields of that same run.
    assert probe.summary(runs) == {"seconds": 2.0, "edge_cut": 20, "graph_seconds": 0.2, "rss_mb": 12, "runs": 4}
    failed = {"seconds": 9.0, "failed": "out of memory"}
    assert probe.summary([failed]) == failed
    assert probe.summary([{}, {}]) == {}


def test_ab_ratios_are_taken_pair_by_pair():
    run = {"digest": "a", "graph_seconds": 0.1, "rss_mb": 1, "call_mb": 1}
    old = [{**run, "seconds": s} for s in (1.0, 2.0, 1.0, 4.0, 1.0)]
    new = [{**run, "seconds": s} for s in (1.1, 1.8, 1.0, 4.4, 0.5)]
    result = measure.compare(old, new)
    assert result["ratios"] == pytest.approx([1.1, 0.9, 1.0, 1.1, 0.5])
    assert (result["median"], result["lowest"], result["highest"]) == pytest.approx((1.0, 0.5, 1.1))
    assert (result["q1"], result["q3"]) == pytest.approx((0.9, 1.1))
    assert result["same parts"]
    assert not measure.compare(old, [*new[:-1], {**new[-1], "digest": "b"}])["same parts"]


@pytest.mark.parametrize("graph, stage, figures, before, verdict", [
    pytest.param("random", "from_edges", {"seconds": 0.4}, None, "<= 0.5 s: met", id="builder in time"),
    pytest.param("random", "from_scipy", {"seconds": 0.6}, None, "<= 0.5 s: missed", id="builder late"),
    pytest.param("random", "read_graph", {"seconds": 0.5, "file_mb": 69.0}, None, ">= 200 MB/s: missed",
                 id="file too slow"),
    pytest.param("grid-file", "read_graph", {"seconds": 4.0, "file_mb": 900.0, "peak_mb": 3100.0, "csr_mb": 1000.0},
                 None, ">= 200 MB/s: met; peak <= 3 x CSR: missed", id="file fast, peak too high"),
    pytest.param("random", "check", {"seconds": 0.2}, {"seconds": 0.13}, "no slower than before: missed",
                 id="check slower than its baseline"),
    pytest.param("delaunay", "from_edges", {"seconds": 9.0}, None, "", id="no goal on the mesh"),
])
def test_pipeline_goals(graph, stage, figures, before, verdict):
    assert pipeline.goal(graph, stage, figures, before) == verdict


@pytest.mark.skipif(not hasattr(os, "sched_setaffinity"), reason="no CPU masks here")
@pytest.mark.parametrize("mode", [[], ["--ab", "BUILD", "BUILD"]], ids=["profile", "A/B"])
def test_results_files_record_the_machine_at_the_start(mode, tmp_path):
    """Run under a mask of one CPU, so that the usable count is the mask's and not the machine's."""
    import kerfa

    build = str(pathlib.Path(kerfa.__file__).resolve().parents[1])
    mode = [build if arg == "BUILD" else arg for arg in mode]
    one_cpu = min(os.sched_getaffinity(0))
    result = subprocess.run(
        [sys.executable, str(BENCH / "run.py"), *mode, "--only", "delaunay", "--sizes", "1000", "--nparts", "2",
         "--repeats", "1", "--no-peer", "--out", str(tmp_path / "out"), "--cache", str(tmp_path / "cache")],
        capture_output=True, text=True, timeout=300, preexec_fn=lambda: os.sched_setaffinity(0, {one_cpu}))
    assert result.returncode == 0, result.stderr
    written = list((tmp_path / "out").glob("*.md"))
    assert len(written) == 1, written
    paragraphs = written[0].read_text().split("\n\n")
    line = paragraphs[1]
    assert line.startswith(f"Machine at the start of the run: {os.cpu_count()} cores (os.cpu_count), "
                           "1 of them usable by this run (os.sched_getaffinity); load average "), line
    # The command as given, its script named from the checkout wherever it was run from.
    assert f" over 1, 5 and 15 minutes. Command: `python3 bench/run.py {' '.join(mode)}".replace("  ", " ") in line
    assert line.endswith(f" --cache {tmp_path / 'cache'}`."), line
    assert result.stdout.startswith(line + "\n"), result.stdout
    assert paragraphs[-1].startswith("Load average at the end of the run: "), paragraphs[-1]
