// The balanced pipeline's two-way refinement: moves of largest gain under the sides' bounds, back to the best.
#include "refinement/two_way_refinement.hpp"

#include <algorithm>

#include "core/checked.hpp"
#include "core/input_rules.hpp"
#include "core/level.hpp"
#include "core/tuning.hpp"

namespace kerfa {

namespace {

// How far the sides are over their bounds together. Vertex weights are not negative and their
// total fits in 64 bits, so no sum here wraps.
weight excess(const std::array<weight, 2>& sides, const std::array<weight, 2>& bound) {
    weight over = 0;
    for (std::size_t s = 0; s < 2; ++s) {
        if (sides[s] > bound[s]) {
            over += sides[s] - bound[s];
        }
    }
    return over;
}

// A pass gives up this many moves after its best state: a share of the level, within limits.
std::uint64_t patience_for(std::uint64_t n) {
    return std::clamp<std::uint64_t>(n / balanced::two_way_patience_share, balanced::two_way_patience_least,
                                     balanced::two_way_patience_most);
}

// The gain of p (the weight of its entries across less that of those to its own side, self-loops
// left out), with p on the heap of its side when it has a neighbour across; returns the weight of
// its entries across.
template <class View>
weight gather_one(const View& view, std::span<const part_id> side, std::uint64_t p, TwoWayScratch& scratch) {
    weight across = 0;
    weight inside = 0;
    bool border = false;
    const part_id own = side[p];
    for (std::uint64_t j = view.begin(p); j < view.end(p); ++j) {
        const std::uint64_t x = view.neighbour(j);
        if (x == p) {
            continue;
        }
        if (side[x] != own) {
            across = wrap_add(across, view.edge_weight(j));
            border = true;
        } else {
            inside = wrap_add(inside, view.edge_weight(j));
        }
    }
    scratch.gain[p] = wrap_sub(across, inside);
    if (border) {
        scratch.heap[own].push_back({scratch.gain[p], view.id(p), p});
    }
    return across;
}

// Every vertex's gain (or, from a possible border, those of its vertices) and the cut sum, with
// the vertices that have a neighbour across on the heaps of their sides. A vertex outside the
// possible border has no neighbour across: it adds nothing to the cut sum.
template <class View>
weight gather(const View& view, std::span<const part_id> side, const std::vector<std::uint64_t>* maybe_border,
              TwoWayScratch& scratch) {
    scratch.heap[0].clear();
    scratch.heap[1].clear();
    weight cut_sum = 0;
    if (maybe_border == nullptr) {
        for (std::uint64_t p = 0; p < view.n(); ++p) {
            cut_sum = wrap_add(cut_sum, gather_one(view, side, p, scratch));
        }
    } else {
        for (const std::uint64_t p : *maybe_border) {
            if (scratch.known[p] == 0) {
                scratch.known[p] = 1;
                cut_sum = wrap_add(cut_sum, gather_one(view, side, p, scratch));
            }
        }
    }
    std::make_heap(scratch.heap[0].begin(), scratch.heap[0].end(), LowerGain{});
    std::make_heap(scratch.heap[1].begin(), scratch.heap[1].end(), LowerGain{});
    return cut_sum;
}

// Drops from the top of `heap` what no longer stands for a movable vertex of side s: moved in this
// pass, on the other side by now, or offered again since with another gain.
void drop_stale(std::vector<GainEntry>& heap, part_id s, std::span<const part_id> side, const TwoWayScratch& scratch) {
    while (!heap.empty()) {
        const GainEntry& top = heap.front();
        if (scratch.locked[top.place] == 0 && side[top.place] == s && scratch.gain[top.place] == top.gain) {
            return;
        }
        pop_gain(heap);
    }
}

}  // namespace

template <class View>
BisectionScore refine_bisection(const View& view, std::span<part_id> side, const std::array<weight, 2>& target,
                                const std::array<weight, 2>& bound, const TwoWayLimits& limits, TwoWayScratch& scratch,
                                const std::vector<std::uint64_t>* maybe_border, std::span<const unsigned char> fixed) {
    const std::uint64_t n = view.n();
    refill<weight>(scratch.gain, n, 0);
    // A fixed vertex is locked from the start and never unlocked: no pass moves it.
    if (fixed.empty()) {
        refill<unsigned char>(scratch.locked, n, 0);
    } else {
        reserve_checked(scratch.locked, n);
        scratch.locked.assign(fixed.begin(), fixed.begin() + static_cast<std::ptrdiff_t>(n));
    }
    refill<unsigned char>(scratch.listed, n, 0);
    const bool lazy = maybe_border != nullptr;
    if (lazy) {
        refill<unsigned char>(scratch.known, n, 0);
    }
    std::array<weight, 2> sides{0, 0};
    for (std::uint64_t p = 0; p < n; ++p) {
        sides[side[p]] += view.vertex_weight(p);
    }
    // Gains are kept exact through every move and every move taken back, so a pass after the
    // first reads only the border list: the vertices with a neighbour across at the start, and
    // every neighbour of a vertex that moved since.
    weight cut_sum = gather(view, side, maybe_border, scratch);
    std::vector<std::uint64_t>& border = scratch.border;
    border.clear();
    for (part_id s = 0; s < 2; ++s) {
        for (const GainEntry& e : scratch.heap[s]) {
            border.push_back(e.place);
            scratch.listed[e.place] = 1;
        }
    }
    // Moves p to the other side; its neighbours go on the heaps when `offer` says so.
    const auto flip = [&](std::uint64_t p, bool offer) {
        if (lazy) {
            // A neighbour whose gain is not known yet had no neighbour across at the start, and
            // none of its neighbours has moved since (each would have named it): its gain is still
            // the start's, minus the weight of its entries, and the updates below begin from it.
            for (std::uint64_t j = view.begin(p); j < view.end(p); ++j) {
                const std::uint64_t x = view.neighbour(j);
                if (x != p && scratch.known[x] == 0) {
                    scratch.known[x] = 1;
                    weight inside = 0;
                    for (std::uint64_t k = view.begin(x); k < view.end(x); ++k) {
                        if (view.neighbour(k) != x) {
                            inside = wrap_add(inside, view.edge_weight(k));
                        }
                    }
                    scratch.gain[x] = wrap_sub(0, inside);
                }
            }
        }
        const part_id from = side[p];
        const part_id to = 1 - from;
        const weight w = view.vertex_weight(p);
        sides[from] -= w;
        sides[to] += w;
        side[p] = to;
        cut_sum = wrap_sub(cut_sum, wrap_add(scratch.gain[p], scratch.gain[p]));
        scratch.gain[p] = wrap_sub(0, scratch.gain[p]);
        for (std::uint64_t j = view.begin(p); j < view.end(p); ++j) {
            const std::uint64_t x = view.neighbour(j);
            if (x == p) {
                continue;
            }
            const weight twice = wrap_add(view.edge_weight(j), view.edge_weight(j));
            scratch.gain[x] = side[x] == from ? wrap_add(scratch.gain[x], twice) : wrap_sub(scratch.gain[x], twice);
            if (offer && scratch.locked[x] == 0) {
                push_gain(scratch.heap[side[x]], {scratch.gain[x], view.id(x), x});
            }
            if (scratch.listed[x] == 0) {
                scratch.listed[x] = 1;
                border.push_back(x);
            }
        }
    };
    const std::uint64_t patience = patience_for(n);
    BisectionScore best{excess(sides, bound), cut_sum};
    for (std::uint64_t pass = 0; pass < limits.passes; ++pass) {
        if (pass > 0) {
            scratch.heap[0].clear();
            scratch.heap[1].clear();
            std::size_t kept = 0;
            for (const std::uint64_t p : border) {
                bool across = false;
                for (std::uint64_t j = view.begin(p); j < view.end(p) && !across; ++j) {
                    across = side[view.neighbour(j)] != side[p];
                }
                if (across) {
                    scratch.heap[side[p]].push_back({scratch.gain[p], view.id(p), p});
                    border[kept++] = p;
                } else {
                    scratch.listed[p] = 0;
                }
            }
            border.resize(kept);
            std::make_heap(scratch.heap[0].begin(), scratch.heap[0].end(), LowerGain{});
            std::make_heap(scratch.heap[1].begin(), scratch.heap[1].end(), LowerGain{});
        }
        const BisectionScore start{excess(sides, bound), cut_sum};
        best = start;
        std::size_t best_moves = 0;
        std::uint64_t work_since_best = 0;  // entries of the vertices moved since the best state
        std::vector<std::uint64_t>& log = scratch.log;
        log.clear();
        for (;;) {
            // The move to make: the better of the two sides' best moves where it brings the sides
            // no further over their bounds, else the best of the side further over its target
            // (or of the other where that one has none): with heavy vertices and little room
            // the sides then take turns, and the best state found is what counts.
            const weight over = excess(sides, bound);
            part_id from = 2;
            for (part_id s = 0; s < 2; ++s) {
                std::vector<GainEntry>& heap = scratch.heap[s];
                drop_stale(heap, s, side, scratch);
                if (heap.empty()) {
                    continue;
                }
                const weight w = view.vertex_weight(heap.front().place);
                std::array<weight, 2> after = sides;
                after[s] -= w;
                after[1 - s] += w;
                if (excess(after, bound) <= over && (from == 2 || LowerGain{}(scratch.heap[from].front(), heap.front()))) {
                    from = s;
                }
            }
            if (from == 2) {
                from = sides[0] - target[0] >= sides[1] - target[1] ? 0 : 1;
                if (scratch.heap[from].empty()) {
                    from = 1 - from;
                }
                if (scratch.heap[from].empty()) {
                    break;
                }
            }
            const std::uint64_t p = scratch.heap[from].front().place;
            pop_gain(scratch.heap[from]);
            scratch.locked[p] = 1;
            log.push_back(p);
            flip(p, true);
            work_since_best += view.end(p) - view.begin(p);
            const BisectionScore now{excess(sides, bound), cut_sum};
            if (now < best) {
                best = now;
                best_moves = log.size();
                work_since_best = 0;
            } else if (log.size() - best_moves >= patience || work_since_best >= patience * limits.entries_a_move) {
                break;
            }
        }
        for (std::size_t i = log.size(); i > best_moves; --i) {
            flip(log[i - 1], false);
        }
        for (const std::uint64_t p : log) {
            scratch.locked[p] = 0;
        }
        if (!(best < start)) {
            break;
        }
    }
    return best;
}

#define KERFA_FM(View)                                                                                              \
    template BisectionScore refine_bisection(const View&, std::span<part_id>, const std::array<weight, 2>&,        \
                                             const std::array<weight, 2>&, const TwoWayLimits&, TwoWayScratch&, \
                                             const std::vector<std::uint64_t>*, std::span<const unsigned char>);
KERFA_FM(InputView<false>)
KERFA_FM(LevelView<Narrow>)
KERFA_FM(LevelView<NarrowIds>)
KERFA_FM(LevelView<Wide>)
#undef KERFA_FM

}  // namespace kerfa
