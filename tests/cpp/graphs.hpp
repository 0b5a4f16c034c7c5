// Graph factories shared by the C++ tests: fixed shapes, raw records, seeded random families, and
// the printed forms a failing test reports.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/graph.hpp"

namespace kerfa::test {

// ---------------------------------------------------------------- fixed shapes

// A record filled field by field, bypassing the construction checks, so that malformed graphs can
// be built as well. The differential fuzzer prints the inputs it finds in this form.
inline Graph csr(vertex_id n, std::vector<vertex_id> xadj, std::vector<vertex_id> adjncy,
                 std::vector<weight> adjwgt = {}, std::vector<weight> vwgt = {}) {
    return Graph{std::move(xadj), std::move(adjncy), std::move(adjwgt), std::move(vwgt), n};
}

// A graph from per-vertex neighbour lists, stored exactly as given; `weights` (per-vertex lists
// matching `lists`) and `vwgt` may be left empty for "no weights".
inline Graph from_lists(const std::vector<std::vector<vertex_id>>& lists,
                        const std::vector<std::vector<weight>>& weights = {}, std::vector<weight> vwgt = {}) {
    Graph graph;
    graph.n = lists.size();
    graph.xadj.push_back(0);
    for (std::size_t u = 0; u < lists.size(); ++u) {
        graph.adjncy.insert(graph.adjncy.end(), lists[u].begin(), lists[u].end());
        if (!weights.empty()) {
            graph.adjwgt.insert(graph.adjwgt.end(), weights[u].begin(), weights[u].end());
        }
        graph.xadj.push_back(graph.adjncy.size());
    }
    graph.vwgt = std::move(vwgt);
    return graph;
}

// Undirected edges stored at both ends, lists in the order the edges are given.
inline Graph from_edges(vertex_id n, const std::vector<std::pair<vertex_id, vertex_id>>& edges,
                        const std::vector<weight>& edge_weights = {}, std::vector<weight> vwgt = {}) {
    std::vector<std::vector<vertex_id>> lists(n);
    std::vector<std::vector<weight>> weights(n);
    for (std::size_t i = 0; i < edges.size(); ++i) {
        const auto [u, v] = edges[i];
        const weight w = edge_weights.empty() ? 1 : edge_weights[i];
        lists[u].push_back(v);
        weights[u].push_back(w);
        lists[v].push_back(u);
        weights[v].push_back(w);
    }
    return from_lists(lists, edge_weights.empty() ? std::vector<std::vector<weight>>{} : weights, std::move(vwgt));
}

inline Graph path(vertex_id n, const std::vector<weight>& edge_weights = {}, std::vector<weight> vwgt = {}) {
    std::vector<std::pair<vertex_id, vertex_id>> edges;
    for (vertex_id i = 0; i + 1 < n; ++i) {
        edges.emplace_back(i, i + 1);
    }
    return from_edges(n, edges, edge_weights, std::move(vwgt));
}

inline Graph star(vertex_id leaves) {
    std::vector<std::pair<vertex_id, vertex_id>> edges;
    for (vertex_id i = 1; i <= leaves; ++i) {
        edges.emplace_back(0, i);
    }
    return from_edges(leaves + 1, edges);
}

inline Graph edgeless(vertex_id n) { return from_lists(std::vector<std::vector<vertex_id>>(n)); }

// The triangle 0-1-2 with every entry stored, lists in ascending order.
inline Graph triangle() { return from_lists({{1, 2}, {0, 2}, {0, 1}}); }

// rows x cols vertices in row-major order, each joined to its right and lower neighbour.
inline Graph grid(vertex_id rows, vertex_id cols) {
    std::vector<std::pair<vertex_id, vertex_id>> edges;
    for (vertex_id r = 0; r < rows; ++r) {
        for (vertex_id c = 0; c < cols; ++c) {
            if (c + 1 < cols) {
                edges.emplace_back(r * cols + c, r * cols + c + 1);
            }
            if (r + 1 < rows) {
                edges.emplace_back(r * cols + c, (r + 1) * cols + c);
            }
        }
    }
    return from_edges(rows * cols, edges);
}

// ---------------------------------------------------------------- printed forms

template <class T>
std::string show(const std::vector<T>& values) {
    std::string out = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        out += (i ? ", " : "") + std::to_string(values[i]);
    }
    return out + "]";
}

// Every field of the record, for the message of a failing test.
inline std::string describe(const Graph& graph) {
    return "n=" + std::to_string(graph.n) + " xadj=" + show(graph.xadj) + " adjncy=" + show(graph.adjncy) +
           " adjwgt=" + show(graph.adjwgt) + " vwgt=" + show(graph.vwgt);
}

inline bool same_record(const Graph& a, const Graph& b) {
    return a.n == b.n && a.xadj == b.xadj && a.adjncy == b.adjncy && a.adjwgt == b.adjwgt && a.vwgt == b.vwgt;
}

// ---------------------------------------------------------------- seeded random families

// Draws from a seeded engine; every family below takes one, so that a failing case is replayed
// from its seed.
struct Random {
    std::mt19937_64 engine;
    explicit Random(std::uint64_t seed) : engine(seed) {}

    std::uint64_t below(std::uint64_t bound) {
        return std::uniform_int_distribution<std::uint64_t>(0, bound - 1)(engine);
    }
    weight between(weight lo, weight hi) { return std::uniform_int_distribution<weight>(lo, hi)(engine); }
    bool chance(double p) { return std::bernoulli_distribution(p)(engine); }
};

// A graph and a part count for the whole pipeline, of the kinds that reach the coarsening tail and
// the refinement's edge cases: hubs with chords and paths under shuffled ids, grids, several
// components, signed and wrapping weights, parallel entries, self-loops and one-sided entries;
// nparts of 2, 3, odd, near n/2, n-1. `kind` picks the family (it cycles through them).
struct PipelineInput {
    Graph graph;
    std::uint64_t nparts = 0;
};

inline PipelineInput pipeline_input(Random& random, int kind) {
    const auto below = [&random](std::uint64_t bound) { return random.below(bound); };
    const vertex_id n = kind % 8 == 0 ? 41 + below(80) : 2 + below(40);
    std::vector<std::pair<vertex_id, vertex_id>> edges;
    switch (kind % 4) {
        case 0: {  // hubs and leaves, a few chords
            const vertex_id hubs = 1 + below(3);
            for (vertex_id v = 1; v < n; ++v) edges.emplace_back(below(std::min(v, hubs)), v);
            for (int c = 0; c < 3; ++c) edges.emplace_back(below(n), below(n));
            break;
        }
        case 1:  // path
            for (vertex_id v = 0; v + 1 < n; ++v) edges.emplace_back(v, v + 1);
            break;
        case 2: {  // grid, the rest as a tail
            const vertex_id cols = 2 + below(5);
            for (vertex_id v = 0; v < n; ++v) {
                if (v % cols + 1 < cols && v + 1 < n) edges.emplace_back(v, v + 1);
                if (v + cols < n) edges.emplace_back(v, v + cols);
            }
            break;
        }
        default:  // random, in two components
            for (vertex_id e = 0; e < 2 * n; ++e) {
                const vertex_id a = below(n);
                const vertex_id b = a < n / 2 ? below(n / 2 + 1) : n / 2 + below(n - n / 2);
                edges.emplace_back(a, std::min(b, n - 1));
            }
            break;
    }
    const int weights = static_cast<int>(below(4));  // none, small, signed, wrapping
    const auto draw = [&]() -> weight {
        if (weights == 1) return 1 + static_cast<weight>(below(9));
        if (weights == 2) return static_cast<weight>(below(8)) - 3;
        const weight extremes[] = {std::numeric_limits<weight>::max(), std::numeric_limits<weight>::min(), 0, -1, 1, 2};
        return extremes[below(6)];
    };
    std::vector<vertex_id> perm(n);
    for (vertex_id v = 0; v < n; ++v) perm[v] = v;
    if (kind % 3 != 0) std::shuffle(perm.begin(), perm.end(), random.engine);
    std::vector<std::vector<vertex_id>> lists(n);
    std::vector<std::vector<weight>> list_weights(n);
    for (const auto& [a, b] : edges) {
        const weight w = weights == 0 ? 1 : draw();
        const int copies = below(20) == 0 ? 2 : 1;
        for (int k = 0; k < copies; ++k) {
            lists[perm[a]].push_back(perm[b]);
            list_weights[perm[a]].push_back(w);
            if (a != b && below(30) != 0) {  // now and then an entry at one end only
                lists[perm[b]].push_back(perm[a]);
                list_weights[perm[b]].push_back(w);
            }
        }
    }
    std::vector<weight> vwgt;
    if (below(2) == 0) {
        for (vertex_id v = 0; v < n; ++v) vwgt.push_back(weights == 3 ? draw() : 1 + static_cast<weight>(below(4)));
    }
    PipelineInput input;
    input.graph = from_lists(lists, weights == 0 ? std::vector<std::vector<weight>>{} : list_weights, vwgt);
    const std::uint64_t choices[] = {2, 3, 3 + 2 * below(4), n / 2, n / 2 + 1, n - 1};
    input.nparts = std::max<std::uint64_t>(2, choices[below(6)]);
    return input;
}

// A graph, a start assignment, a part count and a pass count for refinement, of every kind it
// accepts: part ids anywhere below nparts (many parts absent), part vectors longer than n with
// neighbours past n, one-sided lists, parallel entries, self-loops, and weights from small to
// wrapping.
struct RefinementInput {
    Graph graph;
    std::vector<part_id> part;
    std::uint64_t nparts = 0;
    std::uint64_t max_passes = 0;
};

inline weight refinement_edge_weight(Random& random, int kind) {
    constexpr weight max = std::numeric_limits<weight>::max();
    constexpr weight min = std::numeric_limits<weight>::min();
    switch (kind) {
        case 1: return random.between(1, 9);
        case 2: return random.between(-3, 4);
        case 3: return random.between(-1, 1);
        default: {
            const weight extremes[] = {max, min, max - 1, weight{1} << 62, 0, -1, 1};
            return random.chance(0.5) ? extremes[random.below(7)] : static_cast<weight>(random.engine());
        }
    }
}

inline weight refinement_vertex_weight(Random& random, int kind) {
    constexpr weight max = std::numeric_limits<weight>::max();
    constexpr weight min = std::numeric_limits<weight>::min();
    switch (kind) {
        case 1: return random.between(1, 6);
        case 2: return random.chance(0.7) ? random.between(1, 3) : random.between(50, 1000);  // parts fill up
        case 3: return random.between(-2, 5);
        case 4: return random.between(0, 1);
        default: {
            const weight extremes[] = {max, min, weight{1} << 62, 0, 1};
            return random.chance(0.5) ? extremes[random.below(5)] : static_cast<weight>(random.engine());
        }
    }
}

inline RefinementInput refinement_input(Random& random, vertex_id max_n) {
    RefinementInput in;
    const vertex_id n = 1 + random.below(max_n);
    const std::uint64_t choices[] = {2,    3, 2 + random.below(7), 2 + random.below(40), 1000, std::uint64_t{1} << 40,
                                     std::numeric_limits<std::uint64_t>::max()};
    in.nparts = choices[random.below(7)];
    // A few distinct ids, anywhere below nparts: many parts may be absent.
    std::vector<part_id> ids(1 + random.below(std::min<std::uint64_t>(n, 6)));
    for (part_id& id : ids) {
        id = random.chance(0.2) ? in.nparts - 1 : random.below(std::min(in.nparts, std::uint64_t{1} << 62));
    }
    const vertex_id extra = random.chance(0.15) ? 1 + random.below(3) : 0;  // part longer than n
    in.part.resize(n + extra);
    for (part_id& p : in.part) {
        p = ids[random.below(ids.size())];
    }
    const int edge_kind = static_cast<int>(random.below(5));  // 0: no weights
    const int vertex_kind = static_cast<int>(random.below(6));
    const bool symmetric = random.chance(0.7);
    std::vector<std::vector<vertex_id>> lists(n);
    std::vector<std::vector<weight>> weights(n);
    const std::uint64_t edges = random.below(3 * n + 2);
    for (std::uint64_t i = 0; i < edges; ++i) {
        const vertex_id u = random.below(n);
        const vertex_id v =
            random.chance(0.05) ? u : (extra > 0 && random.chance(0.1) ? n + random.below(extra) : random.below(n));
        const weight w = edge_kind == 0 ? 1 : refinement_edge_weight(random, edge_kind);
        const int copies = random.chance(0.1) ? 2 : 1;  // parallel entries
        for (int c = 0; c < copies; ++c) {
            lists[u].push_back(v);
            weights[u].push_back(w);
            if (symmetric && v != u && v < n) {
                lists[v].push_back(u);
                weights[v].push_back(w);
            }
        }
    }
    std::vector<weight> vwgt;
    if (vertex_kind != 0) {
        for (vertex_id u = 0; u < n; ++u) {
            vwgt.push_back(refinement_vertex_weight(random, vertex_kind));
        }
    }
    in.graph = from_lists(lists, edge_kind == 0 ? std::vector<std::vector<weight>>{} : weights, vwgt);
    const std::uint64_t passes[] = {1, 2, 10, random.below(30)};
    in.max_passes = passes[random.below(4)];
    return in;
}

// A ring of n vertices, each joined to two of the next four and to one vertex anywhere, every
// edge at both ends: long borders for refinement on graphs of thousands of vertices.
// vertex_kind: 0 unit, 1 small positive, 2 signed, 3 mostly 1 with heavy ones; edge_kind: 0 unit,
// 1 small positive, 2 signed.
inline Graph ring_with_chords(Random& random, vertex_id n, int vertex_kind, int edge_kind) {
    const auto below = [&random](std::uint64_t bound) { return random.below(bound); };
    std::vector<std::vector<vertex_id>> lists(n);
    std::vector<std::vector<weight>> weights(n);
    for (vertex_id u = 0; u < n; ++u) {
        for (int k = 0; k < 3; ++k) {
            const vertex_id v = k < 2 ? (u + 1 + below(4)) % n : below(n);
            if (v == u) {
                continue;
            }
            const weight w = edge_kind == 0 ? 1 : (edge_kind == 1 ? 1 + static_cast<weight>(below(9))
                                                                  : static_cast<weight>(below(8)) - 3);
            lists[u].push_back(v);
            weights[u].push_back(w);
            lists[v].push_back(u);
            weights[v].push_back(w);
        }
    }
    std::vector<weight> vwgt;
    if (vertex_kind != 0) {
        for (vertex_id u = 0; u < n; ++u) {
            const weight w = vertex_kind == 1 ? 1 + static_cast<weight>(below(6))
                             : vertex_kind == 2 ? static_cast<weight>(below(8)) - 2
                                                : (below(10) == 0 ? 40 + static_cast<weight>(below(60)) : 1);
            vwgt.push_back(w);
        }
    }
    return from_lists(lists, edge_kind == 0 ? std::vector<std::vector<weight>>{} : weights, vwgt);
}

// A deterministic stream of small random records in the shape of the fuzz harness's damage:
// mostly plausible, each with a few offsets, ids or weights broken. `state` advances.
inline std::uint64_t splitmix(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

inline Graph damaged_graph(std::uint64_t& state) {
    const vertex_id n = splitmix(state) % 28;
    std::vector<vertex_id> xadj = {0};
    std::vector<vertex_id> adjncy;
    for (vertex_id u = 0; u < n; ++u) {
        const std::uint64_t degree = splitmix(state) % 5;
        for (std::uint64_t k = 0; k < degree; ++k) adjncy.push_back(splitmix(state) % n);
        xadj.push_back(adjncy.size());
    }
    std::vector<weight> adjwgt;
    if (splitmix(state) % 2 != 0) {
        for (std::size_t j = 0; j < adjncy.size(); ++j) adjwgt.push_back(static_cast<weight>(splitmix(state) % 9) - 3);
    }
    std::vector<weight> vwgt;
    if (splitmix(state) % 2 != 0) {
        for (vertex_id u = 0; u < n; ++u) {
            vwgt.push_back(splitmix(state) % 7 == 0 ? static_cast<weight>(splitmix(state)) : 1);
        }
    }
    const std::uint64_t damage = splitmix(state) % 3;
    for (std::uint64_t d = 0; d < damage; ++d) {
        const std::uint64_t r = splitmix(state);
        switch (r % 4) {
            case 0: xadj[r / 4 % xadj.size()] = splitmix(state) % (adjncy.size() + 3); break;
            case 1: xadj[r / 4 % xadj.size()] = splitmix(state); break;
            case 2:
                if (!adjncy.empty()) adjncy[r / 4 % adjncy.size()] = n + splitmix(state) % 2;
                break;
            default:
                if (!adjncy.empty()) adjncy[r / 4 % adjncy.size()] = splitmix(state);
                break;
        }
    }
    Graph graph = new_graph(n, std::move(xadj), std::move(adjncy));
    if (!adjwgt.empty()) graph = set_edge_weights(std::move(graph), std::move(adjwgt));
    if (!vwgt.empty()) graph = set_vertex_weights(std::move(graph), std::move(vwgt));
    return graph;
}

// ---------------------------------------------------------------- seeded shapes

// For the tests of the coarsening tail and of the storage widths: families that coarsen slowly
// (stars and hubs, caterpillars, shuffled grids, a hub over a grid) and others, with the entries
// and weights the stages treat specially.
enum class Family : std::uint8_t { hubs, path, grid, caterpillar, two_components, hub_over_grid };
inline constexpr int family_count = 6;

// How weights are drawn. `small` and `signed_small` (zeros and negatives included) keep every sum
// inside int32, so the narrowest storage runs; `large` sums past int32 without wrapping, and
// `wrapping` draws extremes whose sums wrap: both run with 32-bit ids and 64-bit weights.
enum class Weights : std::uint8_t { none, small, signed_small, large, wrapping };

struct Shape {
    Family family = Family::hubs;
    vertex_id n = 0;
    Weights edge_weights = Weights::none;
    Weights vertex_weights = Weights::none;
    bool shuffled = false;    // ids in random order
    bool one_sided = false;   // now and then an entry at one end only
    bool skewed = false;      // now and then the two entries of an edge weigh differently
    bool parallel = false;    // now and then an edge stored twice
    bool self_loops = false;  // a few self-loops
};

class Seeded {
public:
    explicit Seeded(std::uint64_t seed) : rng_(seed) {}

    std::uint64_t below(std::uint64_t bound) {
        return bound == 0 ? 0 : std::uniform_int_distribution<std::uint64_t>(0, bound - 1)(rng_);
    }
    bool one_in(std::uint64_t k) { return below(k) == 0; }

    // A shape of the given family with between min_n and max_n vertices, its quirks drawn.
    Shape shape(Family family, vertex_id min_n, vertex_id max_n) {
        Shape s;
        s.family = family;
        s.n = min_n + below(max_n - min_n + 1);
        s.edge_weights = static_cast<Weights>(below(5));
        s.vertex_weights = static_cast<Weights>(below(5));
        s.shuffled = !one_in(3);
        s.one_sided = one_in(4);
        s.skewed = one_in(6);
        s.parallel = one_in(4);
        s.self_loops = one_in(4);
        return s;
    }

    weight draw(Weights kind) {
        constexpr weight max = std::numeric_limits<weight>::max();
        constexpr weight min = std::numeric_limits<weight>::min();
        switch (kind) {
            case Weights::none:
                return 1;
            case Weights::small:
                return 1 + static_cast<weight>(below(9));
            case Weights::signed_small:
                return static_cast<weight>(below(8)) - 3;
            case Weights::large:
                return static_cast<weight>(below(weight{1} << 37)) - (weight{1} << 35);
            case Weights::wrapping:
                break;
        }
        const weight extremes[] = {max, min, max - 1, weight{1} << 62, -(weight{1} << 62), 0, -1, 1, 2};
        return extremes[below(std::size(extremes))];
    }

    Graph graph(const Shape& s) {
        const vertex_id n = s.n;
        std::vector<std::pair<vertex_id, vertex_id>> edges;
        const auto edge = [&](vertex_id a, vertex_id b) { edges.emplace_back(a, b); };
        switch (s.family) {
            case Family::hubs: {  // leaves on one to three hubs, a few chords between leaves
                const vertex_id hubs = std::min<vertex_id>(n, 1 + below(3));
                for (vertex_id v = 1; v < n; ++v) edge(below(std::min(v, hubs)), v);
                for (std::uint64_t c = below(5); c > 0 && n > 0; --c) edge(below(n), below(n));
                break;
            }
            case Family::path:  // closed into a cycle now and then
                for (vertex_id v = 0; v + 1 < n; ++v) edge(v, v + 1);
                if (n > 2 && one_in(2)) edge(n - 1, 0);
                break;
            case Family::grid:
            case Family::hub_over_grid: {  // rows x cols, the rest as a tail; a hub joined to all
                const vertex_id hub = s.family == Family::hub_over_grid ? 1 : 0;
                const vertex_id cells = n - std::min(n, hub);
                const vertex_id rows = std::max<vertex_id>(1, std::min<vertex_id>(cells, 2 + below(6)));
                const vertex_id cols = cells / rows;
                for (vertex_id v = 0; v < cells; ++v) {
                    if (v < rows * cols && v % cols + 1 < cols) edge(hub + v, hub + v + 1);
                    if (v + cols < rows * cols) edge(hub + v, hub + v + cols);
                    if (v >= rows * cols) edge(hub + v - 1, hub + v);
                    if (hub == 1 && !one_in(4)) edge(0, hub + v);
                }
                break;
            }
            case Family::caterpillar: {  // a spine with leaves hanging off it
                const vertex_id spine = std::max<vertex_id>(1, n / (2 + below(5)));
                for (vertex_id v = 0; v + 1 < spine && v + 1 < n; ++v) edge(v, v + 1);
                for (vertex_id v = spine; v < n; ++v) edge(below(spine), v);
                break;
            }
            case Family::two_components:  // random edges inside each half
                for (vertex_id e = 0; n > 1 && e < 2 * n; ++e) {
                    const vertex_id a = below(n);
                    const vertex_id b = a < n / 2 ? below(n / 2) : n / 2 + below(n - n / 2);
                    edge(a, b);
                }
                break;
        }
        if (s.self_loops) {
            for (std::uint64_t k = 1 + below(3); k > 0 && n > 0; --k) {
                const vertex_id v = below(n);
                edge(v, v);
            }
        }
        std::vector<vertex_id> perm(n);
        for (vertex_id v = 0; v < n; ++v) perm[v] = v;
        if (s.shuffled) std::shuffle(perm.begin(), perm.end(), rng_);
        std::vector<std::vector<vertex_id>> lists(n);
        std::vector<std::vector<weight>> weights(n);
        const auto add = [&](vertex_id a, vertex_id b, weight w) {
            lists[perm[a]].push_back(perm[b]);
            weights[perm[a]].push_back(w);
        };
        for (const auto& [a, b] : edges) {
            const weight w = draw(s.edge_weights);
            for (int copies = s.parallel && one_in(10) ? 2 : 1; copies > 0; --copies) {
                add(a, b, w);
                if (a == b || (s.one_sided && one_in(8))) continue;  // a self-loop is one entry
                add(b, a, s.skewed && one_in(5) ? draw(s.edge_weights) : w);
            }
        }
        std::vector<weight> vwgt;
        if (s.vertex_weights != Weights::none) {
            for (vertex_id v = 0; v < n; ++v) vwgt.push_back(draw(s.vertex_weights));
        }
        return from_lists(lists, s.edge_weights == Weights::none ? std::vector<std::vector<weight>>{} : weights,
                          std::move(vwgt));
    }

    std::mt19937_64& rng() { return rng_; }

private:
    std::mt19937_64 rng_;
};

// Values as a C++ initialiser; the smallest int64 has no literal of its own.
template <class T>
std::string initialiser(const std::vector<T>& values) {
    std::string out = "{";
    for (std::size_t i = 0; i < values.size(); ++i) {
        const bool lowest = std::is_signed_v<T> && values[i] == std::numeric_limits<T>::min();
        out += (i ? ", " : "") + (lowest ? std::string("int64_min") : std::to_string(values[i]));
    }
    return out + "}";
}

// The graph as the csr(...) entry of the recorded-inputs table in tests/cpp/test_multilevel.cpp.
inline std::string csr_entry(const Graph& g) {
    return "csr(" + std::to_string(g.n) + ", " + initialiser(g.xadj) + ", " + initialiser(g.adjncy) + ", " +
           initialiser(g.adjwgt) + ", " + initialiser(g.vwgt) + ")";
}

}  // namespace kerfa::test
