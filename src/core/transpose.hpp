// Who lists whom: the transpose of a graph's lists, by counting sort.
#pragma once

#include <cstdint>
#include <vector>

#include "core/checked.hpp"
#include "core/graph.hpp"

namespace kerfa {

// For every vertex a, the entries of other lists that name it: entry k in
// [start[a], start[a + 1]) comes from the list of source[k] and weighs weights[k] (1 when the graph
// has no edge weights and `weights` is empty).
template <class Id>
struct Transpose {
    std::vector<Id> start;
    std::vector<Id> source;
    std::vector<weight> weights;
    [[nodiscard]] bool empty() const { return start.empty(); }
    void clear() {
        start.clear();
        source.clear();
        weights.clear();
    }
};

// Fills `out` with the entries x -> a of every vertex x below graph.n() for which keep(x, a)
// holds, each vertex's in ascending order of x. Reads every list twice through `graph` (a view of
// input_rules.hpp or level.hpp, checked or not): a checked view fails here on the lists the plain
// loops fail on.
template <class View, class Id, class Keep>
void transpose(const View& graph, Keep&& keep, Transpose<Id>& out) {
    const std::uint64_t n = graph.n();
    refill<Id>(out.start, n + 1, 0);
    for (std::uint64_t x = 0; x < n; ++x) {
        const std::uint64_t end = graph.end(x);
        for (std::uint64_t j = graph.begin(x); j < end; ++j) {
            const std::uint64_t a = graph.neighbour(j);
            if (keep(x, a)) {
                ++out.start[a + 1];
            }
        }
    }
    for (std::uint64_t a = 0; a < n; ++a) {
        out.start[a + 1] += out.start[a];
    }
    const std::uint64_t total = out.start[n];
    refill<Id>(out.source, total, 0);
    out.weights.clear();
    if (graph.has_edge_weights()) {
        refill<weight>(out.weights, total, 0);
    }
    std::vector<Id> next(out.start.begin(), out.start.end() - 1);
    for (std::uint64_t x = 0; x < n; ++x) {
        const std::uint64_t end = graph.end(x);
        for (std::uint64_t j = graph.begin(x); j < end; ++j) {
            const std::uint64_t a = graph.neighbour(j);
            if (keep(x, a)) {
                const Id slot = next[a]++;
                out.source[slot] = static_cast<Id>(x);
                if (!out.weights.empty()) {
                    out.weights[slot] = graph.edge_weight(j);
                }
            }
        }
    }
}

}  // namespace kerfa
