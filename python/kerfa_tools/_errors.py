"""The errors of kerfa_tools: GraphError for a graph kerfa would not partition as meant, and
GraphFileError for a graph file that breaks the format or one of check's rules."""


class GraphError(ValueError):
    """A graph, or the input of a builder, that kerfa would not partition as meant.

    The message names the rule broken, the vertex and the adjacency entry (or the matrix entry
    `(i, j)`, or the edge) where it is broken, and what to do about it. The same facts are
    attributes, for code that handles the error:

    - `rule`: the rule's short name: "n", "integers", "lengths", "offsets", "ids", "self-loop",
      "symmetry", "weight sum", "negative"; for the builders also "square", "directed" and
      "attribute"; for the mesh builders "shape", "ncommon", "nnodes" and "graph"; for
      part_weights and imbalance "nparts" and "parts"; "format" for a graph file that breaks the
      file format;
    - `vertex`: the vertex whose list (or weight) breaks the rule (the cell, for `dual_graph`), or
      None;
    - `entry`: the index into `adjncy` (for `check`), into the edge arrays (for `from_edges`),
      the matrix entry `(i, j)` (for `from_scipy`), the place `(c, j)` in `cells` (or the index
      into flat `cells` with `offsets`) for the mesh builders, or None.

    Both count from 0, as numpy does. It derives from ValueError and pickles, so that it crosses
    process boundaries intact.
    """

    def __init__(self, message: str, *, rule: str, vertex: int | None = None,
                 entry: int | tuple[int, int] | None = None) -> None:
        super().__init__(message)
        self.rule = rule
        self.vertex = vertex
        self.entry = entry

    def __reduce__(self) -> tuple[object, ...]:
        return _rebuild, (type(self), self.__dict__, self.args)


def _rebuild(cls: type[GraphError], state: dict[str, object], args: tuple[object, ...]) -> GraphError:
    error = cls.__new__(cls)
    error.args = args
    error.__dict__.update(state)
    return error


class GraphFileError(GraphError):
    """A graph file that breaks the format or one of check's rules: the message names the file,
    the line (1-based, also the attribute `line`) and the fault, with vertices by their 1-based
    ids as the file writes them; the attributes `vertex` and `entry` count from 0, as the CSR
    arrays that read_graph returns do (vertex v of the message is `vertex + 1`)."""

    def __init__(self, path: str, line: int, what: str, rule: str = "format", vertex: int | None = None,
                 entry: int | None = None) -> None:
        super().__init__(f"{path}, line {line}: {what}", rule=rule, vertex=vertex, entry=entry)
        self.path = path
        self.line = line


for _public in (GraphError, GraphFileError):
    _public.__module__ = "kerfa_tools"
