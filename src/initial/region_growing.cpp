// The exact pipeline's bisection by region growing from a few seeds, keeping the smallest edge cut.
#include "initial/region_growing.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>
#include <string>
#include <utility>

#include "core/input_rules.hpp"
#include "core/transpose.hpp"

namespace kerfa {

namespace {

// The seed candidates: 0, n/2, n-1 and the first four ids of a stable sort by weighted degree,
// descending; ascending, without duplicates. The first four of a stable descending sort are
// found in one pass that keeps the four best seen so far: a later vertex enters only with a
// strictly larger degree than one it displaces, so among equal degrees the lower ids stay.
std::vector<vertex_id> candidate_seeds(const Graph& graph) {
    const vertex_id n = graph.n;
    std::array<std::pair<weight, vertex_id>, 4> top{};
    std::size_t count = 0;
    for (vertex_id u = 0; u < n; ++u) {
        const weight degree = weighted_degree(graph, u);
        if (count == top.size() && degree <= top[count - 1].first) {
            continue;
        }
        std::size_t i = std::min(count, top.size() - 1);
        while (i > 0 && top[i - 1].first < degree) {
            top[i] = top[i - 1];
            --i;
        }
        top[i] = {degree, u};
        count = std::min(count + 1, top.size());
    }
    std::vector<vertex_id> seeds{0, n / 2, n - 1};
    for (std::size_t i = 0; i < count; ++i) {
        seeds.push_back(top[i].second);
    }
    std::sort(seeds.begin(), seeds.end());
    seeds.erase(std::unique(seeds.begin(), seeds.end()), seeds.end());
    return seeds;
}

// Who lists whom: for every vertex a, the vertices x with an entry naming a, and that entry's
// weight. Adding a to the region changes exactly the attachments of these x. Building it walks
// every adjacency list once through the checked reads, which also proves every offset and
// neighbour id in range for the growth loops (the plain algorithm's first edge cut would fail on
// the same graphs).
using ReverseAdjacency = Transpose<vertex_id>;

ReverseAdjacency reverse_adjacency(const Graph& graph) {
    ReverseAdjacency reverse;
    transpose(InputView<true>{graph}, [](std::uint64_t, std::uint64_t) { return true; }, reverse);
    return reverse;
}

// One region grown from `seed` until it reaches `target_weight`, written into `part` (0 inside).
//
// Each step must add the outside vertex that a full rescan would pick: the lowest id among those
// with the largest attachment, provided that attachment is at least -1. Two sources give it:
//  - `frontier_`, a binary max-heap of the outside vertices whose attachment was ever changed,
//    ordered by (attachment, then lower id), with each vertex's heap slot in `slot_` so that a
//    changed attachment moves its vertex up or down in place. Its top is the best of them.
//  - `cursor`, the lowest id of the vertices never touched, whose attachment is still exactly 0.
//    Untouched vertices only ever become touched or join the region, so the cursor only advances.
// The better of the two (by attachment, then id) is the rescan's pick. Attachments are wrapped
// sums and the heap orders them by their signed value, like the rescan's comparisons. Only the
// vertices that list the added vertex change attachment, so a step costs O(changes x log heap).
class RegionGrower {
public:
    RegionGrower(const Graph& graph, const ReverseAdjacency& reverse)
        : graph_(graph), reverse_(reverse), state_(filled<unsigned char>(graph.n, 0)),
          attachment_(filled<weight>(graph.n, 0)), slot_(filled<vertex_id>(graph.n, 0)) {}

    void grow(vertex_id seed, weight target_weight, std::vector<part_id>& part) {
        const vertex_id n = graph_.n;
        std::fill(state_.begin(), state_.end(), untouched);
        std::fill(attachment_.begin(), attachment_.end(), 0);
        std::fill(part.begin(), part.end(), 1);
        frontier_.clear();
        vertex_id cursor = 0;
        weight region_weight = add(seed, part, 0);
        while (region_weight < target_weight) {
            while (cursor < n && state_[cursor] != untouched) {
                ++cursor;
            }
            // An untouched vertex has attachment 0; it wins over the heap's top unless that is
            // larger, or equal with a lower id.
            const bool from_frontier = !frontier_.empty() && (cursor == n || better(frontier_.front(), cursor));
            if (!from_frontier && cursor == n) {
                break;  // every vertex is inside
            }
            const vertex_id pick = from_frontier ? frontier_.front() : cursor;
            if (from_frontier && attachment_[pick] < -1) {
                break;  // every outside attachment is below -1
            }
            if (from_frontier) {
                pop_top();
            }
            region_weight = add(pick, part, region_weight);
        }
    }

private:
    static constexpr unsigned char untouched = 0;
    static constexpr unsigned char touched = 1;  // outside, in the heap
    static constexpr unsigned char inside = 2;

    // The pick order of the rescan: larger attachment first, then lower id. An untouched vertex
    // still holds its attachment of 0.
    [[nodiscard]] bool better(vertex_id a, vertex_id b) const {
        return attachment_[a] > attachment_[b] || (attachment_[a] == attachment_[b] && a < b);
    }

    void place(std::size_t i, vertex_id x) {
        frontier_[i] = x;
        slot_[x] = i;
    }

    void sift_up(std::size_t i) {
        const vertex_id x = frontier_[i];
        while (i > 0) {
            const std::size_t parent = (i - 1) / 2;
            if (!better(x, frontier_[parent])) {
                break;
            }
            place(i, frontier_[parent]);
            i = parent;
        }
        place(i, x);
    }

    void sift_down(std::size_t i) {
        const vertex_id x = frontier_[i];
        const std::size_t size = frontier_.size();
        while (true) {
            std::size_t child = 2 * i + 1;
            if (child >= size) {
                break;
            }
            if (child + 1 < size && better(frontier_[child + 1], frontier_[child])) {
                ++child;
            }
            if (!better(frontier_[child], x)) {
                break;
            }
            place(i, frontier_[child]);
            i = child;
        }
        place(i, x);
    }

    void pop_top() {
        const vertex_id last = frontier_.back();
        frontier_.pop_back();
        if (!frontier_.empty()) {
            place(0, last);
            sift_down(0);
        }
    }

    weight add(vertex_id a, std::vector<part_id>& part, weight region_weight) {
        state_[a] = inside;
        part[a] = 0;
        const bool weighted = !reverse_.weights.empty();
        for (vertex_id k = reverse_.start[a]; k < reverse_.start[a + 1]; ++k) {
            const vertex_id x = reverse_.source[k];
            if (state_[x] == inside) {
                continue;  // also a's own self-loops
            }
            const weight before = attachment_[x];
            attachment_[x] = wrap_add(before, weighted ? reverse_.weights[k] : weight{1});
            if (state_[x] == untouched) {
                state_[x] = touched;
                frontier_.push_back(x);
                slot_[x] = frontier_.size() - 1;
                sift_up(frontier_.size() - 1);
            } else if (attachment_[x] > before) {
                sift_up(slot_[x]);
            } else if (attachment_[x] < before) {
                sift_down(slot_[x]);
            }
        }
        return wrap_add(region_weight, vertex_weight(graph_, a));
    }

    const Graph& graph_;
    const ReverseAdjacency& reverse_;
    std::vector<unsigned char> state_;
    std::vector<weight> attachment_;
    std::vector<vertex_id> slot_;        // heap position of each touched outside vertex
    std::vector<vertex_id> frontier_;    // the heap of touched outside vertices
};

}  // namespace

// Region growing from up to seven seeds, keeping the smallest edge cut. The plain growth rescans
// every outside vertex per step; here a max-heap of the touched outside vertices, updated in
// place, plus a cursor over the untouched ones (RegionGrower) picks the same vertex with
// O(log n) work per changed attachment, so one seed costs O(n + m log n) instead of
// O(n (n + m)). The degree ranking (the record's weighted_degree), the target, the per-seed edge
// cut (the record's edge_cut) and the choice between seeds are exactly the plain ones.
std::vector<part_id> grow_bisection(const Graph& graph) {
    weight total_weight = 0;
    for (vertex_id u = 0; u < graph.n; ++u) {
        total_weight = wrap_add(total_weight, vertex_weight(graph, u));
    }
    const weight target_weight = total_weight / 2;
    const vertex_id n = graph.n;
    if (n == 0) {
        return {};
    }
    if (n == 1) {
        return {0};
    }
    const std::vector<vertex_id> seeds = candidate_seeds(graph);
    const ReverseAdjacency reverse = reverse_adjacency(graph);

    RegionGrower grower(graph, reverse);
    weight best_cut = std::numeric_limits<weight>::max();
    std::vector<part_id> best_part = filled<part_id>(n, 0);
    std::vector<part_id> part = filled<part_id>(n, 1);
    for (const vertex_id seed : seeds) {
        grower.grow(seed, target_weight, part);
        const weight cut = edge_cut(graph, part);
        if (cut < best_cut) {  // an equal cut never replaces: the lowest seed wins ties
            best_cut = cut;
            std::swap(best_part, part);
        }
    }
    return best_part;
}

}  // namespace kerfa
