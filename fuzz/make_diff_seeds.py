"""Writes the seed inputs of the differential fuzzer into fuzz/corpus-diff/ (run: python3 fuzz/make_diff_seeds.py).

Each seed is the 8-byte header that fuzz/fuzz_differential.cpp decodes (see the comment at its top);
the rest of every graph comes from the stream the header seeds. The seeds cover every family with
every nparts mode, each weight class, and each flag on its own and in company. Files named seed_*
are replaced; the other files of the folder (the merged corpus) are left as they are.
"""

import random
import sys
from pathlib import Path

FAMILIES = ["random", "hubs", "grid", "path", "caterpillar", "tree", "cliques", "lists"]
SHUFFLE, EDGE_WEIGHTS, VERTEX_WEIGHTS, PARALLEL, SELF_LOOPS, ONE_SIDED, COMPONENTS, DAMAGE = (1 << i for i in range(8))
# weight classes: small positive, signed, zero-heavy, any, wrapping sums, a few heavy
WEIGHT_CLASSES = range(6)
# nparts modes: 2, 3, odd, n/2, n/2 + 1, n/2 - 1, n - 1, small, 4..7, 2..7, 3, n, above n, 0 or 1, huge
NPARTS_MODES = range(16)
DEEP = {1, 3, 4}


def size_byte(family, size_class):
    """A size byte of the class: 0 up to 40 vertices, 1 about 41 to 127, 2 above."""
    if family in DEEP:
        return [30, 200, 250][size_class]
    return [30, 230, 253][size_class]


def header(family, size, flags, edge_kind, vertex_kind, nparts_mode, nparts_value, shape):
    return bytes([family, size, flags, edge_kind, vertex_kind, nparts_mode, nparts_value, shape])


def seeds():
    rng = random.Random(12)
    for family, name in enumerate(FAMILIES):
        for mode in NPARTS_MODES:
            size_class = 0 if 4 <= mode <= 7 else 1
            flags = SHUFFLE if mode % 2 else 0
            yield f"{name}_nparts_mode{mode}", header(family, size_byte(family, size_class), flags, 0, 0, mode,
                                                     rng.randrange(256), rng.randrange(256))
        for kind in WEIGHT_CLASSES:
            yield f"{name}_weights{kind}", header(family, size_byte(family, kind % 2), SHUFFLE | EDGE_WEIGHTS |
                                                  VERTEX_WEIGHTS, kind, (kind + 3) % 6, kind % 4, 5, rng.randrange(256))
        for bit in range(8):
            yield f"{name}_flag{bit}", header(family, size_byte(family, bit % 2), 1 << bit, 1, 5, 1 + bit % 3,
                                              rng.randrange(256), rng.randrange(256))
        yield f"{name}_large", header(family, size_byte(family, 2), SHUFFLE | EDGE_WEIGHTS, 0, 0, 0, 0,
                                      rng.randrange(256))
        yield f"{name}_messy", header(family, size_byte(family, 1), SHUFFLE | EDGE_WEIGHTS | VERTEX_WEIGHTS |
                                      PARALLEL | SELF_LOOPS | ONE_SIDED | COMPONENTS, 1, 2, 3, 7, rng.randrange(256))


def main():
    folder = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).parent / "corpus-diff"
    folder.mkdir(parents=True, exist_ok=True)
    for old in folder.glob("seed_*"):
        old.unlink()
    count = 0
    for name, data in seeds():
        (folder / f"seed_{name}").write_bytes(data)
        count += 1
    print(f"wrote {count} seeds to {folder}")


if __name__ == "__main__":
    main()
