"""The README's Python examples run as they stand, and print what their comments say."""

import contextlib
import io
import pathlib
import re

README = pathlib.Path(__file__).resolve().parents[2] / "README.md"
BLOCKS = re.findall(r"^```python\n(.*?)^```$", README.read_text(), flags=re.MULTILINE | re.DOTALL)


def promised_lines(block):
    """(i, text) for each print() whose comment gives its output: the i-th printed line must be the
    comment's text up to any ': ' explanation; a trailing '...' promises a prefix only."""
    prints = [line for line in block.splitlines() if line.lstrip().startswith("print(")]
    for i, line in enumerate(prints):
        if "  # " in line:
            yield i, line.split("  # ", 1)[1].split(": ", 1)[0].strip()


def test_every_block_runs_and_prints_what_it_says(tmp_path, monkeypatch):
    assert BLOCKS, "the README has no Python examples"
    monkeypatch.chdir(tmp_path)
    checked = 0
    namespace = {"__name__": "readme"}  # the blocks build on each other, as a reader's session would
    for number, block in enumerate(BLOCKS, start=1):
        out = io.StringIO()
        with contextlib.redirect_stdout(out):
            exec(compile(block, f"README block {number}", "exec"), namespace)
        printed = out.getvalue().splitlines()
        for i, text in promised_lines(block):
            assert i < len(printed), f"block {number} printed only {printed}"
            if text.endswith("..."):
                assert printed[i].startswith(text[:-3]), f"block {number}, print {i + 1}"
            else:
                assert printed[i] == text, f"block {number}, print {i + 1}"
            checked += 1
    assert checked, "no example states its output"

