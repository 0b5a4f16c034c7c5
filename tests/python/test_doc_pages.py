"""The examples of the README and of every page of the site run as they stand and print what the
page says (the rules are in doc_pages.py)."""

import contextlib
import io
import re
import subprocess
import sys

import pytest

import doc_pages
from example_runner import child_environment

# Taken before any test changes folder: relative PYTHONPATH entries are made absolute from here.
ENVIRONMENT = child_environment()
ENVIRONMENT["PYTHONPATH"] = f"{ENVIRONMENT.get('PYTHONPATH', '')}:{doc_pages.ROOT / 'bench'}"


def run_command(block, command, cwd):
    assert command.argv[0] == "python3", f"{block.label}: console blocks run python3 commands only"
    # A path into the checkout (examples/..., bench/...) is read from the checkout; everything else,
    # files the page made included, lives in the page's own folder.
    argv = [str(doc_pages.ROOT / a) if "/" in a and (doc_pages.ROOT / a).exists() else a for a in command.argv[1:]]
    result = subprocess.run([sys.executable, *argv, *block.extra_args], cwd=cwd, env=ENVIRONMENT, capture_output=True,
                            text=True, timeout=600)
    printed = (result.stdout + result.stderr).splitlines()
    assert result.returncode == block.status, f"{block.label}: {command.argv} ended with {result.returncode}:\n" \
        + "\n".join(printed[-30:])
    if not block.extra_args:
        assert doc_pages.shown_matches(command.shown, printed), \
            f"{block.label}: {command.argv} printed\n" + "\n".join(printed) + "\nnot\n" + "\n".join(command.shown)


def run_python(block, namespace):
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        exec(compile(block.body, block.label, "exec"), namespace)
    printed = out.getvalue().splitlines()
    checked = 0
    for i, text in doc_pages.promised_lines(block.body):
        assert i < len(printed), f"{block.label} printed only {printed}"
        if text.endswith("..."):
            assert printed[i].startswith(text[:-3]), f"{block.label}, print {i + 1}: {printed[i]!r}"
        else:
            assert printed[i] == text, f"{block.label}, print {i + 1}: {printed[i]!r}"
        checked += 1
    return checked


@pytest.mark.parametrize("page", doc_pages.pages())
def test_every_example_runs_and_prints_what_the_page_says(page, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    namespace = {"__name__": "page"}  # a page's blocks build on each other, as a reader's session would
    for block in doc_pages.blocks(page):
        if block.lang == "python":
            run_python(block, namespace)
        else:
            for command in block.commands():
                run_command(block, command, tmp_path)


def test_the_pages_state_what_their_examples_print():
    promised = sum(len(list(doc_pages.promised_lines(b.body))) for p in doc_pages.pages() for b in doc_pages.blocks(p)
                   if b.lang == "python")
    assert promised, "no example states its output"


# What the benchmark makes when it runs, named on the pages but not in the checkout.
GENERATED = {"bench/cache/"}
REPO_PATH = re.compile(r"(?<![\w/.])((?:src|bindings|python|tests|bench|examples|tools|stubs|fuzz|docs)/[\w./-]*\w/?)")


@pytest.mark.parametrize("page", doc_pages.pages())
def test_every_file_a_page_names_exists(page):
    """A map of the pipeline onto the files, or a pointer to an example, goes stale when a file moves."""
    text = (doc_pages.ROOT / page).read_text()
    missing = {path for path in REPO_PATH.findall(text) if path not in GENERATED
               and not any((doc_pages.ROOT / (path + suffix)).exists() for suffix in ("", ".cpp", ".hpp", ".py"))}
    assert missing == set(), f"{page} names files that are not in the checkout"
