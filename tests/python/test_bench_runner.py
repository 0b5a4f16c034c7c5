"""The benchmark runner's pure helpers: which cases a profile and its filters give, how a probe's runs
reduce to one summary, the spread of an A/B comparison's ratios, and the pipeline profile's goals."""

import pathlib
import sys

import pytest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "bench"))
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
