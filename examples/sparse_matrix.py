"""Partition the rows of a sparse matrix: a 2D five-point Laplacian from scipy.sparse.

Shows how to turn a sparse matrix into kerfa's graph (one vertex per row, one edge per off-diagonal
nonzero) with kerfa_tools.from_scipy, how to use the parts (a permutation that groups the rows of
each part, the rows per part, the nonzeros that couple different parts) and draws the sparsity
pattern before and after that permutation, with the rows of each part in the legend.

Run with `python3 examples/sparse_matrix.py [--side N] [--parts K] [--out FILE]` once kerfa is
importable (for example `PYTHONPATH=build/python` after `make build`). Needs numpy, scipy and
matplotlib.
"""

import argparse
import matplotlib

matplotlib.use("Agg")  # draw to a file; no window needed
import matplotlib.pyplot as plt
import numpy as np
import scipy.sparse

import kerfa
import kerfa_tools


def laplacian_2d(side: int) -> scipy.sparse.csr_array:
    """The five-point Laplacian of a side x side grid, integer entries: 4 on the diagonal, -1 for
    each grid neighbour. Row r * side + c belongs to grid point (r, c)."""
    line = scipy.sparse.diags_array([-1, 2, -1], offsets=[-1, 0, 1], shape=(side, side), dtype=np.int64)
    identity = scipy.sparse.eye_array(side, dtype=np.int64)
    matrix = (scipy.sparse.kron(identity, line) + scipy.sparse.kron(line, identity)).tocsr()
    # kron stores the zeros of small inputs as explicit entries; they are no nonzeros (nnz and the
    # coupling count below would count them).
    matrix.eliminate_zeros()
    return matrix


def matrix_graph(matrix: scipy.sparse.csr_array) -> kerfa.Graph:
    """The graph of a square sparse matrix: vertex i is row i, an edge i-j for each nonzero a_ij with
    i != j, weighted by |a_ij|."""
    # from_scipy drops the diagonal and explicit zeros, and refuses what would mislead kerfa: a
    # negative entry (a Laplacian's off-diagonal entries are -1), an asymmetric pattern, fractions.
    # This matrix is symmetric, so abs() is all it needs. A general matrix would also need
    # weights.maximum(weights.T), which keeps the larger of |a_ij| and |a_ji| for each pair.
    return kerfa_tools.from_scipy(abs(matrix)).graph()


def positive_int(text: str) -> int:
    value = int(text)
    if value < 1:
        raise argparse.ArgumentTypeError(f"must be 1 or more, not {value}")
    return value


def main() -> None:
    parser = argparse.ArgumentParser(description="Partition the rows of a 2D Laplacian matrix.")
    parser.add_argument("--side", type=positive_int, default=30, help="grid side: side^2 rows (default 30)")
    parser.add_argument("--parts", type=positive_int, default=4, help="number of parts, 1 or more (default 4)")
    parser.add_argument("--out", default="kerfa-sparse-matrix.png",
                        help="where to write the picture (default %(default)s)")
    args = parser.parse_args()

    matrix = laplacian_2d(args.side)
    n = matrix.shape[0]
    graph = matrix_graph(matrix)
    cut, part_list = kerfa.partition(graph, args.parts)
    assert cut == graph.edge_cut(part_list)  # the returned cut is the cut of the returned parts
    part = np.asarray(part_list, dtype=np.int64)

    print(f"{n} x {n} Laplacian of a {args.side} x {args.side} grid: {matrix.nnz} nonzeros")
    print(f"  parts:            {args.parts}")
    rows_per_part = kerfa_tools.part_weights(part, args.parts)
    print(f"  rows per part:    {rows_per_part.tolist()}")
    print(f"  largest/avg part: {kerfa_tools.imbalance(part, args.parts):.2f}  (1.00 is an even split)")
    print(f"  edge cut:         {cut}")

    # Nonzeros a_ij whose row and column lie in different parts: in a parallel matrix-vector product
    # with the rows of each part on one process, each one is a value of x that must come from
    # another process. Every weight here is 1 and every edge has two nonzeros, a_ij and a_ji, so
    # there are exactly twice as many of them as the edge cut.
    entries = matrix.tocoo()
    coupling = int(np.count_nonzero(part[entries.row] != part[entries.col]))
    assert coupling == 2 * cut
    print(f"  nonzeros coupling different parts: {coupling} (twice the edge cut)")

    # A permutation that groups the rows of each part, keeping their order within a part; applied
    # to rows and columns alike, the matrix becomes one diagonal block per part plus the coupling.
    order = np.argsort(part, kind="stable")
    grouped = matrix[order][:, order]
    boundaries = np.cumsum(rows_per_part)[:-1]

    fig, (left, right) = plt.subplots(1, 2, figsize=(10, 5.4))
    left.spy(matrix, markersize=0.6)
    left.set_title("original row order", fontsize=10)
    right.spy(grouped, markersize=0.6)
    for b in boundaries:
        right.axhline(b - 0.5, color="tab:red", linewidth=0.6)
        right.axvline(b - 0.5, color="tab:red", linewidth=0.6)
    right.set_title(f"rows and columns grouped by part ({args.parts} parts)", fontsize=10)
    # Each part's rows, as a coloured band beside the grouped matrix, named in the legend with its size.
    starts = np.concatenate(([0], np.cumsum(rows_per_part)))
    for k in range(args.parts):
        right.axvspan(-0.04 * n, -0.01 * n, ymin=1 - starts[k + 1] / n, ymax=1 - starts[k] / n,
                      color=f"C{k % 10}", clip_on=False, label=f"part {k}: {rows_per_part[k]} rows")
    right.set_xlim(-0.05 * n, n)
    right.legend(loc="upper left", bbox_to_anchor=(1.01, 1), fontsize=8, title="rows per part",
                 title_fontsize=8, ncols=1 + args.parts // 16)
    fig.suptitle(f"Sparsity pattern of the {n} x {n} Laplacian, edge cut {cut}")
    fig.tight_layout()
    fig.savefig(args.out, dpi=110)
    print(f"Picture written to {args.out}")


if __name__ == "__main__":
    main()
