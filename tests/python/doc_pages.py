"""The pages whose examples the tests run: README.md and docs/**/*.md, and their code blocks.

A ```python block is run, in order with the page's other blocks, in one namespace per page; a
print(...) whose comment gives a value must print exactly that (text after ': ' in the comment is
explanation, a trailing '...' promises a prefix; a comment in double quotes, # "...", promises the
whole text between them, ': ' included). A ```console block holds commands, each on a
line starting with '$ ' and followed by what it prints: each line shown must be printed, in order,
where '...' stands for any text. An HTML comment on the line before a console block's fence,
`<!-- test: ARGS -->`, appends ARGS to every command of the block (small sizes: what the block
shows is then not compared), and a `status=N` among them is the exit status the commands must
end with (0 otherwise). Plain ``` blocks are not run.
"""

import dataclasses
import pathlib
import re
import shlex

ROOT = pathlib.Path(__file__).resolve().parents[2]
FENCE = re.compile(r"^(?:<!-- test: (?P<test>.*?) -->\n)?```(?P<lang>python|console)\n(?P<body>.*?)^```$",
                   flags=re.MULTILINE | re.DOTALL)


@dataclasses.dataclass
class Command:
    argv: list[str]
    shown: list[str]  # what the page says it prints


@dataclasses.dataclass
class Block:
    page: str  # relative to the repo
    number: int  # 1-based, among the page's blocks
    lang: str
    body: str
    extra_args: list[str]
    status: int

    @property
    def label(self):
        return f"{self.page} block {self.number}"

    def commands(self):
        commands = []
        for line in self.body.splitlines():
            if line.startswith("$ "):
                commands.append(Command(shlex.split(line[2:]), []))
            else:
                assert commands, f"{self.label}: a console block starts with a '$ ' command"
                commands[-1].shown.append(line)
        return commands


def pages():
    """README.md, then every page of the site, as paths relative to the repo."""
    return ["README.md", *sorted(str(p.relative_to(ROOT)) for p in (ROOT / "docs").rglob("*.md"))]


def blocks(page):
    found = []
    for number, match in enumerate(FENCE.finditer((ROOT / page).read_text()), start=1):
        words = shlex.split(match["test"] or "")
        status = [int(w.removeprefix("status=")) for w in words if w.startswith("status=")]
        extra = [w for w in words if not w.startswith("status=")]
        found.append(Block(page, number, match["lang"], match["body"], extra, status[-1] if status else 0))
    return found


def module_name(page, number):
    """A file name for a page's Python block, for mypy: README.md block 2 -> readme_block_2.py."""
    stem = re.sub(r"\W", "_", page.removesuffix(".md").lower())
    return f"{stem}_block_{number}.py"


def promised_lines(block):
    """(i, text) for each print() whose comment gives its output."""
    prints = [line for line in block.splitlines() if line.lstrip().startswith("print(")]
    for i, line in enumerate(prints):
        if "  # " in line:
            comment = line.split("  # ", 1)[1].strip()
            if len(comment) > 1 and comment.startswith('"') and comment.endswith('"'):
                yield i, comment[1:-1]
            else:
                yield i, comment.split(": ", 1)[0].strip()


def shown_matches(shown, printed):
    """Whether every line of `shown` is among `printed`, in order ('...' matches any text)."""
    rest = iter(printed)
    for line in shown:
        pattern = re.compile(".*?".join(re.escape(piece) for piece in line.split("...")) + r"\Z")
        if not any(pattern.match(candidate) for candidate in rest):
            return False
    return True
