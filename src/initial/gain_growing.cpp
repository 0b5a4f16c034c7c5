// The balanced pipeline's growth of a bisection from a seed, one best-connected vertex at a time.
#include "initial/gain_growing.hpp"

#include <algorithm>

#include "core/checked.hpp"
#include "core/input_rules.hpp"
#include "core/level.hpp"

namespace kerfa {

template <class View>
void grow_region(const View& view, std::uint64_t seed, weight target, weight bound, std::span<part_id> side,
                 GrowthScratch& scratch, std::span<const part_id> pins) {
    const std::uint64_t n = view.n();
    std::fill(side.begin(), side.begin() + static_cast<std::ptrdiff_t>(n), part_id{1});
    refill<weight>(scratch.gain, n, 0);
    for (std::uint64_t p = 0; p < n; ++p) {
        weight degree = 0;
        for (std::uint64_t j = view.begin(p); j < view.end(p); ++j) {
            if (view.neighbour(j) != p) {
                degree = wrap_add(degree, view.edge_weight(j));
            }
        }
        scratch.gain[p] = wrap_sub(0, degree);
    }
    std::vector<GainEntry>& heap = scratch.heap;
    heap.clear();
    weight grown = 0;
    // p joins the region: its neighbours outside gain twice their entries to it.
    const auto take = [&](std::uint64_t p) {
        side[p] = 0;
        grown += view.vertex_weight(p);
        for (std::uint64_t j = view.begin(p); j < view.end(p); ++j) {
            const std::uint64_t x = view.neighbour(j);
            if (x == p || side[x] == 0) {
                continue;
            }
            const weight twice = wrap_add(view.edge_weight(j), view.edge_weight(j));
            scratch.gain[x] = wrap_add(scratch.gain[x], twice);
            push_gain(heap, {scratch.gain[x], view.id(x), x});
        }
    };
    // Whether p may join the region: not on it yet, not pinned to side 1, and within the bound.
    const auto may_take = [&](std::uint64_t p) {
        return side[p] == 1 && (pins.empty() || pins[p] == free_vertex) && grown + view.vertex_weight(p) <= bound;
    };
    for (std::uint64_t p = 0; p < n && !pins.empty(); ++p) {
        if (pins[p] == 0) {
            take(p);
        }
    }
    std::uint64_t start = seed % n;  // the next vertex to start from where the region's neighbours run out
    std::uint64_t unseen = n;        // vertices the start cursor has yet to pass
    while (grown < target) {
        std::uint64_t p = n;
        while (!heap.empty()) {
            const GainEntry top = heap.front();
            pop_gain(heap);
            if (may_take(top.place) && scratch.gain[top.place] == top.gain) {
                p = top.place;
                break;
            }
        }
        while (p == n && unseen > 0) {
            if (may_take(start)) {
                p = start;
            }
            start = start + 1 == n ? 0 : start + 1;
            --unseen;
        }
        if (p == n) {
            return;  // nothing left fits
        }
        take(p);
    }
}

#define KERFA_GROW(View) \
    template void grow_region(const View&, std::uint64_t, weight, weight, std::span<part_id>, GrowthScratch&, \
                              std::span<const part_id>);
KERFA_GROW(InputView<false>)
KERFA_GROW(LevelView<Narrow>)
KERFA_GROW(LevelView<NarrowIds>)
KERFA_GROW(LevelView<Wide>)
#undef KERFA_GROW

}  // namespace kerfa
