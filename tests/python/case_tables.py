"""The tables of cases that the Python and the C++ suites share (tests/cases/*.json)."""

import json
import pathlib

import graphs

CASES = pathlib.Path(__file__).resolve().parent.parent / "cases"

# The factories a case file may name, the same in tests/cpp/graphs.hpp.
FACTORIES = {name: getattr(graphs, name) for name in ("path", "star", "edgeless", "triangle", "grid", "from_lists")}


def read(name):
    """tests/cases/<name>, parsed."""
    return json.loads((CASES / name).read_text())


def graph_of(spec):
    """A graph given as [factory, arguments...]; null stands for an argument left out."""
    factory, *arguments = spec
    return FACTORIES[factory](*arguments)


def table(name, section):
    """The cases of one section, by name, for pytest.mark.parametrize(..., ids=...)."""
    return {case["name"]: case for case in read(name)[section]}
