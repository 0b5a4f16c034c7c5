"""Golden results: exact (edge cut, sha256 of the part vector) of the whole pipeline on fixed graphs.

The constants were computed once with the literal reference (`reference.partition_kway`); any
change of results, however small, shows here, both with the storage the library picks for each graph
and with the 64-bit one. To print the table again from the reference, run
`python3 tests/python/test_golden.py` (with tests/python on the path).

The graphs are made here by a fixed 64-bit LCG, not by `random` or the shared factories, so that
nothing outside this file can change them; their own digests are checked first.
"""

import hashlib

import pytest

MASK = (1 << 64) - 1


class Lcg:
    """A 64-bit linear congruential generator: the same stream on every platform and version."""

    def __init__(self, seed):
        self.state = seed & MASK

    def below(self, bound):
        self.state = (self.state * 6364136223846793005 + 1442695040888963407) & MASK
        return (self.state >> 33) % bound


def from_edges(n, edges, weights=None, vwgt=None):
    """Each edge stored at both ends (a self-loop once), lists in edge order."""
    lists = [[] for _ in range(n)]
    wlists = [[] for _ in range(n)]
    for i, (u, v) in enumerate(edges):
        w = 1 if weights is None else weights[i]
        lists[u].append(v)
        wlists[u].append(w)
        if u != v:
            lists[v].append(u)
            wlists[v].append(w)
    xadj, adjncy, adjwgt = [0], [], []
    for u in range(n):
        adjncy += lists[u]
        adjwgt += wlists[u]
        xadj.append(len(adjncy))
    return (n, xadj, adjncy, adjwgt if weights is not None else [], list(vwgt or []))


def shuffled_grid(rows, cols, seed):
    """A grid whose vertex ids are a Fisher-Yates permutation: matching shrinks it slowly."""
    rng = Lcg(seed)
    perm = list(range(rows * cols))
    for i in range(len(perm) - 1, 0, -1):
        j = rng.below(i + 1)
        perm[i], perm[j] = perm[j], perm[i]
    edges = []
    for r in range(rows):
        for c in range(cols):
            u = r * cols + c
            if c + 1 < cols:
                edges.append((perm[u], perm[u + 1]))
            if r + 1 < rows:
                edges.append((perm[u], perm[u + cols]))
    return from_edges(rows * cols, edges)


def weighted_mesh(rows, cols):
    """A triangulated grid with edge weights 1..9 and vertex weights 1..4."""
    edges = []
    for r in range(rows):
        for c in range(cols):
            u = r * cols + c
            if c + 1 < cols:
                edges.append((u, u + 1))
            if r + 1 < rows:
                edges.append((u, u + cols))
            if c + 1 < cols and r + 1 < rows:
                edges.append((u, u + cols + 1))
    weights = [1 + (u * 7 + v * 13) % 9 for u, v in edges]
    vwgt = [1 + (u * 5) % 4 for u in range(rows * cols)]
    return from_edges(rows * cols, edges, weights, vwgt)


def signed_random(n, count, seed):
    """Two random components with isolated vertices, self-loops and repeated edges; edge
    weights -3..5 and vertex weights -1..4, zero included."""
    rng = Lcg(seed)
    half = n // 2
    edges = []
    for _ in range(count):
        side = rng.below(2) * half
        edges.append((side + rng.below(half - 10), side + rng.below(half - 10)))
    edges += edges[:5]
    weights = [rng.below(9) - 3 for _ in edges]
    vwgt = [rng.below(6) - 1 for _ in range(n)]
    return from_edges(n, edges, weights, vwgt)


GRAPHS = {
    "shuffled_grid_30x30": shuffled_grid(30, 30, 7),
    "weighted_mesh_16x20": weighted_mesh(16, 20),
    "signed_random_160": signed_random(160, 420, 11),
}
NPARTS = (2, 3, 4, 7, 16)


def digest(values):
    return hashlib.sha256(",".join(map(str, values)).encode()).hexdigest()


def graph_digest(graph):
    n, xadj, adjncy, adjwgt, vwgt = graph
    return digest([n, *xadj, "|", *adjncy, "|", *adjwgt, "|", *vwgt])


GRAPH_DIGESTS = {
    "shuffled_grid_30x30": "1ee1e25071cdc8de7df7cc0d4cea5c624a670b56640e06a467641c83d2970221",
    "weighted_mesh_16x20": "1dbb3e03756eccbd0e2e7614eef982eadd319d00710af1e0bf566060399f2c8b",
    "signed_random_160": "de80e51355da861d49df058fbc7c924611e995670a7064bc205b7fcc254bc83a",
}

# (graph, nparts) -> (edge cut, sha256 of ",".join(part)), from reference.partition_kway.
GOLDEN = {
    ("shuffled_grid_30x30", 2): (70, "8054ca08b58c78e167ad93e71eb04cec2975652d1a918d864a53a362c46bfd79"),
    ("shuffled_grid_30x30", 3): (70, "a2e10e857d99be83bf208d05bca21db5d2e989918bd5cf536fa4aa109b192d47"),
    ("shuffled_grid_30x30", 4): (70, "a6575bd4bf1bc2b2950adc635454769b6eecd10f172bc93a2917b8a73838a987"),
    ("shuffled_grid_30x30", 7): (70, "cad8084b8498cb9e897cc98006e3a37847cb6c31f81f64a82e4db649104e3bc6"),
    ("shuffled_grid_30x30", 16): (154, "6d06e4c2cb3e5aa1a4945ac5e95856bee74ed486abac63f76bbd06053f4bac60"),
    ("weighted_mesh_16x20", 2): (139, "fc628111632997a8386b484e62e017313490657df947a18c117d3bcc8e431da5"),
    ("weighted_mesh_16x20", 3): (244, "bc32a65406266229748ceed8670da12735ad54cfe1670a3a86dbeccc1f2fee03"),
    ("weighted_mesh_16x20", 4): (339, "695929f48303c26267d50b3cc245565222506c7ea753133812364757b745f152"),
    ("weighted_mesh_16x20", 7): (464, "ba9025f483ebd2a8ab0fe5f3744580345d77c3f8e963e973b8f17b1fdb8b550d"),
    ("weighted_mesh_16x20", 16): (860, "6d47d16bada064a7751aaf86a1a5b83dc058f4a7582b335f6ba48139ae3d3610"),
    ("signed_random_160", 2): (-64, "d4f05ea4b23edd120c5d2299e89cf6333c4453db4ce30774c562d06fec71d15c"),
    ("signed_random_160", 3): (-71, "e4d6dcffdf93809e0600731df5c7e0a05846077d79bc39930ca9f40de8487808"),
    ("signed_random_160", 4): (-71, "159d34dd8c772a5f1334a469c346724ce7415ac6fce2b662ce341951d5225735"),
    ("signed_random_160", 7): (-71, "536e9d1cc5716d51103af6202312450e7dd37f4a467cc6d6eb8a4592256c0119"),
    ("signed_random_160", 16): (-71, "da7b4d832851eb762a580b6e0d1e507b1360a228a44e14c7c39de278d3bc2245"),
}


@pytest.mark.parametrize("name", GRAPHS)
def test_fixture_graphs_are_unchanged(name):
    assert graph_digest(GRAPHS[name]) == GRAPH_DIGESTS[name], f"{name}: the fixture itself changed"


def partition_automatic(name, nparts):
    import kerfa

    n, xadj, adjncy, adjwgt, vwgt = GRAPHS[name]
    return kerfa.partition(kerfa.Graph(n, xadj, adjncy, adjwgt or None, vwgt or None), nparts)


def partition_wide(name, nparts):
    import kerfa_stages

    return kerfa_stages.partition_kway_wide(GRAPHS[name], nparts)


# How the pipeline runs: through the module with the narrowest storage that holds the graph's
# values, and through the test module with 64-bit ids and weights.
STORAGES = {"automatic": partition_automatic, "wide": partition_wide}


@pytest.mark.parametrize("storage", STORAGES)
@pytest.mark.parametrize(("name", "nparts"), GOLDEN, ids=[f"{name}-{nparts}" for name, nparts in GOLDEN])
def test_partition_matches_golden(name, nparts, storage):
    cut, part = STORAGES[storage](name, nparts)
    expected_cut, expected_digest = GOLDEN[name, nparts]
    assert (cut, digest(part)) == (expected_cut, expected_digest), (
        f"{name}, nparts {nparts}, {storage} storage: got cut {cut} and part digest {digest(part)}"
    )


if __name__ == "__main__":
    import reference

    print("GRAPH_DIGESTS = {")
    for name, graph in GRAPHS.items():
        print(f'    "{name}": "{graph_digest(graph)}",')
    print("}\nGOLDEN = {")
    for name, graph in GRAPHS.items():
        for nparts in NPARTS:
            cut, part = reference.partition_kway(graph, nparts)
            print(f'    ("{name}", {nparts}): ({cut}, "{digest(part)}"),')
    print("}")
