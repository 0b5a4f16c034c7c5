"""Sphinx configuration of kerfa's documentation: MyST Markdown pages, the furo theme, and autodoc
of the module (imported from the build folder on PYTHONPATH) and of kerfa_tools."""

import ast
import pathlib

ROOT = pathlib.Path(__file__).resolve().parents[1]

project = "kerfa"
author = "The kerfa developers"
copyright = "The kerfa developers; MIT licence"
release = "0.1.0"

extensions = ["myst_parser", "sphinx.ext.autodoc"]
source_suffix = {".md": "markdown"}
exclude_patterns = ["_build"]
myst_heading_anchors = 3
# `name` in a doc string is code, as its author meant it.
default_role = "literal"
html_theme = "furo"
html_title = "kerfa"
html_static_path: list[str] = []

# No network: nothing is fetched for cross-references, so the names that would come from other
# projects' inventories are named here instead of left as warnings.
nitpicky = True
nitpick_ignore_regex = [
    ("py:class", r"(numpy|np)\..*"),
    ("py:class", r"NDArray|ArrayLike|DTypeLike"),
    ("py:class", r"(collections\.abc\.)?(Buffer|Sequence|Hashable|Iterable|Callable|Mapping)"),
    ("py:class", r"(os\.)?PathLike|StrPath|Path|pathlib\.Path"),
    ("py:class", r"Integers|IntArray|ArrayInput|_IntArray"),
]

autodoc_member_order = "bysource"
# Types of the companion's parameters and results listed under each function, where its aliases
# (numpy arrays, ArrayLike) stay readable; the module's come from its stubs, in the signature.
autodoc_typehints = "description"
autodoc_typehints_description_target = "all"


def _stub_signatures() -> dict[str, tuple[str, str | None]]:
    """The signatures of the module's stubs, {'partition': ('(graph: Graph, nparts: ...)', 'tuple[...]')}:
    the native module's own signatures carry no types, the stubs do."""
    tree = ast.parse((ROOT / "stubs" / "kerfa-stubs" / "__init__.pyi").read_text())
    aliases = {node.targets[0].id if isinstance(node, ast.Assign) else node.target.id: ast.unparse(node.value)
               for node in tree.body
               if isinstance(node, ast.AnnAssign) and isinstance(node.target, ast.Name) and node.value is not None}
    found: dict[str, tuple[str, str | None]] = {}

    def add(name: str, function: ast.FunctionDef, drop_first: bool) -> None:
        arguments = function.args
        if drop_first:
            arguments.args = arguments.args[1:]
        text = ast.unparse(arguments)
        for alias, value in aliases.items():
            text = text.replace(alias, value)
        found[name] = (f"({text})", ast.unparse(function.returns) if function.returns else None)

    for node in tree.body:
        if isinstance(node, ast.FunctionDef):
            add(f"kerfa.{node.name}", node, False)
        elif isinstance(node, ast.ClassDef):
            for member in node.body:
                if isinstance(member, ast.FunctionDef):
                    name = node.name if member.name == "__new__" else f"{node.name}.{member.name}"
                    add(f"kerfa.{name}", member, True)
    return found


STUB_SIGNATURES = _stub_signatures()


def typed_signature(app, what, name, obj, options, signature, return_annotation):
    if name in STUB_SIGNATURES and what in ("function", "method", "class"):
        sig, returns = STUB_SIGNATURES[name]
        return sig, None if what == "class" else returns
    return None


def setup(app):
    app.connect("autodoc-process-signature", typed_signature)
