"""The type stubs (stubs/kerfa-stubs) and the typed companion (python/kerfa_tools): strict mypy
accepts the package, the examples, the Python blocks of the README and of the site's pages, and
the typing fixtures' right calls, rejects each wrong call with the expected error, and the stubs match the built module."""

import os
import pathlib
import re
import subprocess
import sys

import pytest

import doc_pages

pytest.importorskip("mypy", reason="mypy is part of the toolchain; install python3-mypy")

ROOT = pathlib.Path(__file__).resolve().parents[2]
STUBS = ROOT / "stubs"
TYPING = ROOT / "tests" / "typing"
REJECTED = TYPING / "rejected.py"
ERROR = re.compile(r"^(?P<file>[^:]+):(?P<line>\d+): error: (?P<message>.*?)(?:  \[(?P<code>[a-z-]+)\])?$")


def run_mypy_tool(module, args):
    # stubs/ on the path is where mypy finds kerfa-stubs, as it would in site-packages.
    path = os.pathsep.join(p for p in (str(STUBS), os.environ.get("PYTHONPATH", "")) if p)
    env = dict(os.environ, PYTHONPATH=path)
    command = [sys.executable, "-m", module, *args]
    return subprocess.run(command, cwd=ROOT, env=env, capture_output=True, text=True, timeout=600)


def page_blocks(folder):
    """The Python blocks of the README and of the site's pages, each as a module of its own: each
    one runs on its own, as a reader would paste it into a new script."""
    paths = []
    for page in doc_pages.pages():
        for block in doc_pages.blocks(page):
            if block.lang == "python":
                paths.append(folder / doc_pages.module_name(page, block.number))
                paths[-1].write_text(block.body)
    return [str(path) for path in paths]


@pytest.fixture(scope="module")
def mypy_errors(tmp_path_factory):
    """One mypy run over the package, the examples, the pages' blocks and the typing fixtures:
    {(file, line): {code, ...}}."""
    cache = tmp_path_factory.mktemp("mypy-cache")
    files = sorted(str(p.relative_to(ROOT)) for p in (ROOT / "python" / "kerfa_tools").glob("*.py"))
    files += sorted(str(p.relative_to(ROOT)) for p in (ROOT / "examples").glob("*.py"))
    files += [str((TYPING / name).relative_to(ROOT)) for name in ("accepted.py", "tools_accepted.py")]
    files += [str(REJECTED.relative_to(ROOT)), *page_blocks(tmp_path_factory.mktemp("pages"))]
    result = run_mypy_tool(
        "mypy",
        ["--config-file", "pyproject.toml", "--cache-dir", str(cache), "--show-error-codes",
         "--no-error-summary", "--no-pretty", *files],
    )
    errors = {}
    for line in result.stdout.splitlines():
        match = ERROR.match(line)
        if match:
            key = (match["file"], int(match["line"]))
            errors.setdefault(key, set()).add(match["code"] or "?")
        elif ": note: " not in line:
            pytest.fail(f"unexpected mypy output:\n{result.stdout}{result.stderr}")
    assert result.returncode in (0, 1), result.stdout + result.stderr
    return errors


def test_examples_and_right_calls_type_check(mypy_errors):
    rejected = str(REJECTED.relative_to(ROOT))
    others = {key: codes for key, codes in mypy_errors.items() if key[0] != rejected}
    assert others == {}


def test_each_wrong_call_is_rejected_with_its_error(mypy_errors):
    rejected = str(REJECTED.relative_to(ROOT))
    expected = {}
    for number, text in enumerate(REJECTED.read_text().splitlines(), start=1):
        mark = re.search(r"# E: ([a-z-]+)$", text)
        if mark:
            expected[number] = {mark[1]}
    assert expected, "the fixture marks no wrong calls"
    found = {line: codes for (file, line), codes in mypy_errors.items() if file == rejected}
    missing = {line: REJECTED.read_text().splitlines()[line - 1] for line in expected if line not in found}
    assert missing == {}, "wrong calls that mypy accepted"
    assert found == expected


def test_stubs_match_the_built_module():
    import kerfa  # the module under test, built or installed on the path

    result = run_mypy_tool("mypy.stubtest", ["--mypy-config-file", str(ROOT / "pyproject.toml"), "kerfa"])
    assert result.returncode == 0, f"stubtest against {kerfa.__file__}:\n{result.stdout}{result.stderr}"
