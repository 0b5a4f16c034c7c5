// Seeded graphs for the tests of the coarsening tail and of the storage widths: families that
// coarsen slowly (stars and hubs, caterpillars, shuffled grids, a hub over a grid) and others, with
// the entries and weights the stages treat specially.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "graph.hpp"
#include "stage_graphs.hpp"

namespace kerfa::test {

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

// The graph as the csr(...) entry of the recorded-inputs table in tests/cpp/test_kway.cpp.
inline std::string describe(const Graph& g) {
    return "csr(" + std::to_string(g.n) + ", " + initialiser(g.xadj) + ", " + initialiser(g.adjncy) + ", " +
           initialiser(g.adjwgt) + ", " + initialiser(g.vwgt) + ")";
}

}  // namespace kerfa::test
