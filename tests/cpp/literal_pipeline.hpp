// The whole partitioner as its loops read, for the differential tests and the differential fuzzer.
//
// Every stage is the plain loop written out: every coarsening level built whole, matching and
// contraction as single passes, region growing that rescans every outside vertex per step,
// refinement that rescans every unlocked vertex and rebuilds its connections per step, and the
// driver's steps in order. It shares only the Graph record with the library (none of its stage
// functions), so that it stays an independent account of what the result must be. Every array
// read goes through `get`, which throws `literal::Failure` where the library throws its internal
// error, and every weight sum wraps in 64 bits. Slow on purpose: keep its inputs small.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/graph.hpp"

namespace kerfa::literal {

using kerfa::Graph;
using kerfa::part_id;
using kerfa::vertex_id;
using kerfa::weight;

// An index outside its array, or a failed precondition.
class Failure : public std::out_of_range {
public:
    using std::out_of_range::out_of_range;
};

inline void require(bool condition, const char* message) {
    if (!condition) {
        throw Failure(message);
    }
}

[[noreturn]] inline void fail_index(std::uint64_t index, std::uint64_t length) {
    throw Failure("index " + std::to_string(index) + " out of range for length " + std::to_string(length));
}

template <class T>
const T& get(const std::vector<T>& array, std::uint64_t index) {
    if (index >= array.size()) {
        fail_index(index, array.size());
    }
    return array[index];
}

template <class T>
T& get(std::vector<T>& array, std::uint64_t index) {
    if (index >= array.size()) {
        fail_index(index, array.size());
    }
    return array[index];
}

inline weight add(weight a, weight b) {
    return static_cast<weight>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}

inline weight sub(weight a, weight b) {
    return static_cast<weight>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}

constexpr weight int64_max = std::numeric_limits<weight>::max();
constexpr weight int64_min = std::numeric_limits<weight>::min();

inline weight edge_weight(const Graph& g, std::uint64_t j) { return g.adjwgt.empty() ? 1 : get(g.adjwgt, j); }

inline weight vertex_weight(const Graph& g, vertex_id u) { return g.vwgt.empty() ? 1 : get(g.vwgt, u); }

// The adjacency positions of u: from xadj[u] on, until the position equals xadj[u+1]. A walk past
// the end of adjncy fails, also when the offsets decrease.
template <class Visit>
void for_each_entry(const Graph& g, vertex_id u, Visit&& visit) {
    const std::uint64_t start = get(g.xadj, u);
    const std::uint64_t end = get(g.xadj, u + 1);
    for (std::uint64_t j = start; j != end; ++j) {
        (void)get(g.adjncy, j);
        visit(j);
    }
}

// ---------------------------------------------------------------- graph

inline weight weighted_degree(const Graph& g, vertex_id u) {
    const std::uint64_t start = get(g.xadj, u);
    const std::uint64_t end = get(g.xadj, u + 1);
    if (g.adjwgt.empty()) {
        return static_cast<weight>(end - start);
    }
    if (start == end) {
        return 0;
    }
    require(start < end && end <= g.adjwgt.size(), "adjwgt range");
    weight total = 0;
    for (std::uint64_t j = start; j < end; ++j) {
        total = add(total, g.adjwgt[j]);
    }
    return total;
}

inline weight edge_cut(const Graph& g, const std::vector<part_id>& part) {
    if (g.n == 0) {
        return 0;
    }
    weight total = 0;
    for (vertex_id u = 0; u < g.n; ++u) {
        const std::uint64_t start = get(g.xadj, u);
        const std::uint64_t end = get(g.xadj, u + 1);
        for (std::uint64_t j = start; j != end; ++j) {
            const vertex_id v = get(g.adjncy, j);
            if (get(part, u) != get(part, v)) {
                total = add(total, literal::edge_weight(g, j));
            }
        }
    }
    return total / 2;  // truncates toward zero
}

// ---------------------------------------------------------------- coarsening

struct Level {
    Graph coarse_graph;
    std::vector<vertex_id> fine_to_coarse;
    vertex_id coarse_n = 0;
};

// Heavy-edge matching in ascending vertex order: the partner is the free neighbour reached by the
// heaviest single entry (weight at least 0, the first of equal weights).
inline std::pair<std::vector<vertex_id>, vertex_id> match_vertices(const Graph& g) {
    const vertex_id n = g.n;
    std::vector<bool> matched(n, false);
    std::vector<vertex_id> fine_to_coarse(n, 0);
    vertex_id coarse_n = 0;
    for (vertex_id u = 0; u < n; ++u) {
        if (matched[u]) {
            continue;
        }
        bool found = false;
        vertex_id candidate = 0;
        weight best = -1;
        for_each_entry(g, u, [&](std::uint64_t j) {
            const vertex_id v = g.adjncy[j];
            if (v == u) {
                return;
            }
            require(v < n, "neighbour id not below n");
            if (matched[v]) {
                return;
            }
            const weight w = literal::edge_weight(g, j);
            if (w > best) {
                found = true;
                candidate = v;
                best = w;
            }
        });
        fine_to_coarse[u] = coarse_n;
        matched[u] = true;
        if (found) {
            fine_to_coarse[candidate] = coarse_n;
            matched[candidate] = true;
        }
        ++coarse_n;
    }
    return {fine_to_coarse, coarse_n};
}

// One coarse vertex per group, weighing its members; one entry per ordered pair of distinct
// groups that some fine entry joins, weighing the sum of those entries; lists by ascending id
// (a std::map per coarse vertex is the map whose pairs are then sorted).
inline Graph contract(const Graph& g, const std::vector<vertex_id>& fine_to_coarse, vertex_id coarse_n) {
    const vertex_id n = g.n;
    std::vector<weight> vwgt(coarse_n, 0);
    for (vertex_id u = 0; u < n; ++u) {
        const vertex_id c = get(fine_to_coarse, u);
        get(vwgt, c) = add(get(vwgt, c), literal::vertex_weight(g, u));
    }
    std::vector<std::map<vertex_id, weight>> neighbour_sums(coarse_n);
    for (vertex_id u = 0; u < n; ++u) {
        const vertex_id cu = get(fine_to_coarse, u);
        require(cu < coarse_n, "coarse id not below coarse_n");
        for_each_entry(g, u, [&](std::uint64_t j) {
            const vertex_id v = g.adjncy[j];
            require(v < n, "neighbour id not below n");
            const vertex_id cv = get(fine_to_coarse, v);
            require(cv < coarse_n, "coarse id not below coarse_n");
            if (cv == cu) {
                return;
            }
            neighbour_sums[cu][cv] = add(neighbour_sums[cu][cv], literal::edge_weight(g, j));
        });
    }
    Graph coarse;
    coarse.n = coarse_n;
    coarse.xadj.assign(coarse_n + 1, 0);
    for (vertex_id t = 0; t < coarse_n; ++t) {
        for (const auto& [v, w] : neighbour_sums[t]) {
            coarse.adjncy.push_back(v);
            coarse.adjwgt.push_back(w);
        }
        coarse.xadj[t + 1] = coarse.adjncy.size();
    }
    coarse.vwgt = std::move(vwgt);
    return coarse;
}

// Levels while the current graph is above the threshold and a step still forms a pair.
inline std::vector<Level> coarsen(const Graph& graph, vertex_id threshold) {
    Graph current = graph;
    std::vector<Level> levels;
    while (current.n > threshold) {
        auto [fine_to_coarse, coarse_n] = literal::match_vertices(current);
        Graph coarse = literal::contract(current, fine_to_coarse, coarse_n);
        if (coarse_n >= current.n) {
            break;
        }
        current = coarse;
        levels.push_back({std::move(coarse), std::move(fine_to_coarse), coarse_n});
    }
    return levels;
}

// ---------------------------------------------------------------- initial partitioning

// Side 0 grown from each of up to seven seeds until it holds half the vertex weight; the smallest
// cut wins, the lowest seed among equal cuts.
inline std::vector<part_id> grow_bisection(const Graph& g) {
    const vertex_id n = g.n;
    if (n == 0) {
        return {};
    }
    if (n == 1) {
        return {0};
    }
    std::vector<vertex_id> seeds = {0, n / 2, n - 1};
    std::vector<vertex_id> by_degree;
    std::vector<weight> degree;
    for (vertex_id u = 0; u < n; ++u) {
        by_degree.push_back(u);
        degree.push_back(literal::weighted_degree(g, u));
    }
    std::stable_sort(by_degree.begin(), by_degree.end(), [&](vertex_id a, vertex_id b) { return degree[a] > degree[b]; });
    for (std::size_t i = 0; i < 4 && i < by_degree.size(); ++i) {
        seeds.push_back(by_degree[i]);
    }
    std::sort(seeds.begin(), seeds.end());
    seeds.erase(std::unique(seeds.begin(), seeds.end()), seeds.end());

    weight total = 0;
    for (vertex_id u = 0; u < n; ++u) {
        total = add(total, literal::vertex_weight(g, u));
    }
    const weight target_weight = total / 2;

    weight best_cut = int64_max;
    std::vector<part_id> best_part(n, 0);
    for (const vertex_id s : seeds) {
        std::vector<part_id> part(n, 1);
        std::vector<unsigned char> in_region(n, 0);
        in_region[s] = 1;
        part[s] = 0;
        weight region_weight = literal::vertex_weight(g, s);
        while (region_weight < target_weight) {
            bool found = false;
            vertex_id pick = 0;
            weight best_attachment = -1;
            for (vertex_id x = 0; x < n; ++x) {
                if (in_region[x]) {
                    continue;
                }
                weight attachment = 0;
                for_each_entry(g, x, [&](std::uint64_t j) {
                    if (get(in_region, g.adjncy[j])) {
                        attachment = add(attachment, literal::edge_weight(g, j));
                    }
                });
                if (attachment > best_attachment || (attachment == best_attachment && !found)) {
                    found = true;
                    pick = x;
                    best_attachment = attachment;
                }
            }
            if (!found) {
                break;
            }
            in_region[pick] = 1;
            part[pick] = 0;
            region_weight = add(region_weight, literal::vertex_weight(g, pick));
        }
        const weight cut = literal::edge_cut(g, part);
        if (cut < best_cut) {
            best_cut = cut;
            best_part = part;
        }
    }
    return best_part;
}

// The subgraph induced by the listed vertices: entries whose both ends are listed, in the
// parent's order and with its weights; weights always explicit.
inline Graph extract_subgraph(const Graph& g, const std::vector<vertex_id>& vertices) {
    Graph sub;
    sub.xadj = {0};
    if (vertices.empty()) {
        return sub;
    }
    const std::uint64_t m = vertices.size();
    std::map<vertex_id, vertex_id> new_id;
    for (std::uint64_t i = 0; i < m; ++i) {
        new_id[vertices[i]] = i;
    }
    sub.n = m;
    sub.xadj.assign(m + 1, 0);
    for (std::uint64_t k = 0; k < m; ++k) {
        const vertex_id u = vertices[k];
        sub.vwgt.push_back(literal::vertex_weight(g, u));
        for_each_entry(g, u, [&](std::uint64_t e) {
            const auto found = new_id.find(g.adjncy[e]);
            if (found != new_id.end()) {
                sub.adjncy.push_back(found->second);
                sub.adjwgt.push_back(literal::edge_weight(g, e));
            }
        });
        sub.xadj[k + 1] = sub.adjncy.size();
    }
    return sub;
}

inline std::vector<part_id> recursive_bisection(const Graph& g, std::uint64_t nparts) {
    const vertex_id n = g.n;
    if (nparts < 2 || n == 0) {
        return std::vector<part_id>(n, 0);
    }
    std::vector<part_id> bisection = literal::grow_bisection(g);
    if (nparts == 2) {
        return bisection;
    }
    std::vector<vertex_id> left_vertices;
    std::vector<vertex_id> right_vertices;
    for (vertex_id u = 0; u < n; ++u) {
        if (bisection[u] == 0) {
            left_vertices.push_back(u);
        }
    }
    for (vertex_id u = 0; u < n; ++u) {
        if (bisection[u] == 1) {
            right_vertices.push_back(u);
        }
    }
    const Graph left = literal::extract_subgraph(g, left_vertices);
    const Graph right = literal::extract_subgraph(g, right_vertices);
    const std::uint64_t left_nparts = nparts / 2;
    const std::vector<part_id> left_part = literal::recursive_bisection(left, left_nparts);
    const std::vector<part_id> right_part = literal::recursive_bisection(right, nparts - left_nparts);
    std::vector<part_id> part(n, 0);
    for (std::size_t i = 0; i < left_vertices.size(); ++i) {
        part[left_vertices[i]] = get(left_part, i);
    }
    for (std::size_t i = 0; i < right_vertices.size(); ++i) {
        part[right_vertices[i]] = left_nparts + get(right_part, i);
    }
    return part;
}

// ---------------------------------------------------------------- refinement

// ceil(total * 1.05 / nparts) in double precision, in that order, saturated to int64.
inline weight max_part_weight(weight total, std::uint64_t nparts) {
    const double quotient = static_cast<double>(total) * 1.05 / static_cast<double>(nparts);
    const double bound = std::ceil(quotient);
    if (std::isnan(bound)) {
        return 0;
    }
    if (bound >= 9223372036854775808.0) {
        return int64_max;
    }
    if (bound <= -9223372036854775808.0) {
        return int64_min;
    }
    return static_cast<weight>(bound);
}

// Greedy k-way refinement: each step rescans every unlocked vertex, builds its connections to the
// other parts afresh and makes the single admissible move of largest positive gain (ties to the
// lowest vertex, then the lowest part). A std::map stands for each nparts-long zero-filled array
// (an absent part weighs 0 and has connection 0, and a part of connection 0 is never admissible),
// so that part counts up to 2^64 - 1 cost nothing; the connections are built afresh for every
// examined vertex.
inline void refine_kway(const Graph& g, std::vector<part_id>& part, std::uint64_t nparts, std::uint64_t max_passes) {
    const vertex_id n = g.n;
    if (n == 0 || nparts < 2) {
        return;
    }
    require(part.size() >= n, "part shorter than n");
    for (std::uint64_t pass = 0; pass < max_passes; ++pass) {
        std::map<part_id, weight> part_weight;
        for (vertex_id v = 0; v < n; ++v) {
            const part_id p = part[v];
            require(p < nparts, "part id not below nparts");
            part_weight[p] = add(part_weight[p], literal::vertex_weight(g, v));
        }
        weight total = 0;
        for (const auto& [p, w] : part_weight) {
            total = add(total, w);
        }
        const weight bound = literal::max_part_weight(total, nparts);
        std::vector<bool> locked(n, false);
        bool moved = false;
        for (std::uint64_t moves = 0; moves < n; ++moves) {
            bool found = false;
            vertex_id best_v = 0;
            part_id best_j = 0;
            weight best_gain = int64_min;
            for (vertex_id v = 0; v < n; ++v) {
                if (locked[v]) {
                    continue;
                }
                const part_id p = part[v];
                std::map<part_id, weight> connection;
                weight internal_weight = 0;
                for_each_entry(g, v, [&](std::uint64_t e) {
                    const vertex_id u = g.adjncy[e];
                    const weight w = literal::edge_weight(g, e);
                    const part_id pu = get(part, u);
                    if (pu == p) {
                        internal_weight = add(internal_weight, w);
                    } else {
                        require(pu < nparts, "neighbour part id not below nparts");
                        connection[pu] = add(connection[pu], w);
                    }
                });
                bool some_positive = false;
                for (const auto& [j, c] : connection) {
                    some_positive = some_positive || c > 0;
                }
                if (!some_positive) {
                    continue;
                }
                for (const auto& [j, c] : connection) {  // ascending part id, never p
                    if (c != 0 && add(part_weight[j], literal::vertex_weight(g, v)) <= bound) {
                        const weight gain = sub(c, internal_weight);
                        if (gain > best_gain) {
                            found = true;
                            best_v = v;
                            best_j = j;
                            best_gain = gain;
                        }
                    }
                }
            }
            if (!found || best_gain <= 0) {
                break;
            }
            const weight w = literal::vertex_weight(g, best_v);
            part_weight[part[best_v]] = sub(part_weight[part[best_v]], w);
            part_weight[best_j] = add(part_weight[best_j], w);
            part[best_v] = best_j;
            locked[best_v] = true;
            moved = true;
        }
        if (!moved) {
            break;
        }
    }
}

// ---------------------------------------------------------------- driver

struct Result {
    weight edge_cut = 0;
    std::vector<part_id> part;
    bool operator==(const Result&) const = default;
};

inline Result partition_kway(const Graph& graph, std::uint64_t nparts) {
    const vertex_id n = graph.n;
    if (n == 0) {
        return {0, {}};
    }
    if (nparts < 2) {
        return {0, std::vector<part_id>(n, 0)};
    }
    if (nparts >= n) {
        std::vector<part_id> part(n, 0);
        for (vertex_id u = 0; u < n; ++u) {
            part[u] = u;
        }
        return {literal::edge_cut(graph, part), part};
    }
    const vertex_id threshold = 2 * nparts >= 21 ? 2 * nparts : 20;
    const std::vector<Level> levels = literal::coarsen(graph, threshold);
    const Graph& coarsest = levels.empty() ? graph : levels.back().coarse_graph;
    std::vector<part_id> part = literal::recursive_bisection(coarsest, nparts);
    literal::refine_kway(coarsest, part, nparts, 10);
    for (std::size_t k = levels.size(); k-- > 0;) {
        const Graph& finer = k > 0 ? levels[k - 1].coarse_graph : graph;
        const std::vector<vertex_id>& fine_to_coarse = levels[k].fine_to_coarse;
        std::vector<part_id> projected(finer.n, 0);
        for (vertex_id i = 0; i < finer.n; ++i) {
            projected[i] = get(part, get(fine_to_coarse, i));
        }
        literal::refine_kway(finer, projected, nparts, 10);
        part = std::move(projected);
    }
    return {literal::edge_cut(graph, part), part};
}

}  // namespace kerfa::literal
