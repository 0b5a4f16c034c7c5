// The balanced pipeline's growth of a bisection from a seed, one best-connected vertex at a time.
#include "initial/gain_growing.hpp"

#include <algorithm>

#include "core/checked.hpp"
#include "core/input_rules.hpp"
#include "core/level.hpp"

namespace kerfa {

template <class View>
void grow_region(const View& view, std::uint64_t seed, weight target, weight bound, std::span<part_id> side,
                 GrowthScratch& scratch) {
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
    std::uint64_t start = seed % n;  // the next vertex to start from where the region's neighbours run out
    std::uint64_t unseen = n;        // vertices the start cursor has yet to pass
    while (grown < target) {
        std::uint64_t p = n;
        while (!heap.empty()) {
            const GainEntry top = heap.front();
            pop_gain(heap);
            if (side[top.place] == 1 && scratch.gain[top.place] == top.gain &&
                grown + view.vertex_weight(top.place) <= bound) {
                p = top.place;
                break;
            }
        }
        while (p == n && unseen > 0) {
            if (side[start] == 1 && grown + view.vertex_weight(start) <= bound) {
                p = start;
            }
            start = start + 1 == n ? 0 : start + 1;
            --unseen;
        }
        if (p == n) {
            return;  // nothing left fits
        }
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
    }
}

#define KERFA_GROW(View) \
    template void grow_region(const View&, std::uint64_t, weight, weight, std::span<part_id>, GrowthScratch&);
KERFA_GROW(InputView<false>)
KERFA_GROW(LevelView<Narrow>)
KERFA_GROW(LevelView<NarrowIds>)
KERFA_GROW(LevelView<Wide>)
#undef KERFA_GROW

}  // namespace kerfa
