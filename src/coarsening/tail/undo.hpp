// Undoing the tail's last step, from what each merge recorded in the absorbed vertex's lists.
#pragma once

#include <cstdint>
#include <vector>

#include "coarsening/tail/tail.hpp"

namespace kerfa {

// Reverts the last step. `on_entry(x, y, now, restored)` sees every out-entry the undo changes:
// x's entry to y goes from `now` to `restored` (0 standing for no entry); x is never a vertex the
// undo brings back.
template <class W, class OnEntry>
void undo_step(CoarseningTail<W>& tail, OnEntry&& on_entry) {
    using id = typename W::id;
    using wgt = typename W::wgt;
    require(!tail.step_end.empty(), "no coarsening step to undo");
    tail.heap_of.clear();  // the lazy heaps would miss weights that undo lowers
    tail.heaps.clear();
    tail.all_dirty = true;
    const std::uint64_t begin = tail.step_end.size() > 1 ? tail.step_end[tail.step_end.size() - 2] : 0;
    const std::uint64_t end = tail.step_end.back();
    // `owner`'s entry to `target` loses the share that `entry`, one of the absorbed vertex's, added
    // to it: the entry goes (with its in-entry) when the merge created it, and is lowered otherwise.
    const auto take_back = [&](std::uint64_t owner, std::uint64_t target, const TailEntry<W>& entry) {
        const std::uint64_t at = tail.out.find(owner, target);
        const weight now = tail.out.at(owner, at).w;
        if (entry.created) {
            on_entry(owner, target, now, weight{0});
            tail.out.remove(owner, at);
            tail.in.remove(target, tail.in.find(target, owner));
        } else {
            const weight restored = wrap_sub(now, entry.w);
            on_entry(owner, target, now, restored);
            tail.out.at(owner, at).w = static_cast<wgt>(restored);
        }
    };
    for (std::uint64_t k = end; k > begin; --k) {
        const std::uint64_t u = tail.pairs[k - 1].kept;
        const std::uint64_t v = tail.pairs[k - 1].absorbed;
        tail.alive[v] = 1;
        if (tail.symmetric) {
            // v's entries leave u, and its neighbours' entries name it again.
            for (std::uint64_t i = 0; i < tail.out.size(v); ++i) {
                const TailEntry<W> entry = tail.out.at(v, i);
                const std::uint64_t y = entry.to;
                if (y == u) {
                    on_entry(u, v, weight{0}, weight{entry.w});
                    tail.out.push(u, TailEntry<W>{static_cast<id>(v), entry.w, false});
                    continue;
                }
                const std::uint64_t y_to_u = tail.out.find(y, u);
                const std::uint64_t u_to_y = tail.out.find(u, y);
                const weight now = tail.out.at(y, y_to_u).w;
                if (entry.created) {
                    on_entry(y, u, now, weight{0});
                    on_entry(y, v, weight{0}, weight{entry.w});
                    tail.out.rename(y, y_to_u, v);
                    on_entry(u, y, now, weight{0});
                    tail.out.remove(u, u_to_y);
                } else {
                    const weight restored = wrap_sub(now, entry.w);
                    on_entry(y, u, now, restored);
                    tail.out.at(y, y_to_u).w = static_cast<wgt>(restored);
                    on_entry(y, v, weight{0}, weight{entry.w});
                    tail.out.push(y, TailEntry<W>{static_cast<id>(v), entry.w, false});
                    on_entry(u, y, now, restored);
                    tail.out.at(u, u_to_y).w = static_cast<wgt>(restored);
                }
            }
            tail.vwgt[u] = static_cast<wgt>(wrap_sub(tail.vwgt[u], tail.vwgt[v]));
            continue;
        }
        // Entries that named v name it again; u's share of them goes back.
        for (std::uint64_t i = 0; i < tail.in.size(v); ++i) {
            const TailEntry<W> entry = tail.in.at(v, i);
            const std::uint64_t y = entry.to;
            if (y != u) {
                take_back(y, u, entry);
            }
            on_entry(y, v, weight{0}, weight{entry.w});
            tail.out.push(y, TailEntry<W>{static_cast<id>(v), entry.w, false});
        }
        // v's own entries leave u.
        for (std::uint64_t i = 0; i < tail.out.size(v); ++i) {
            const TailEntry<W> entry = tail.out.at(v, i);
            const std::uint64_t y = entry.to;
            if (y != u) {
                take_back(u, y, entry);
            }
            tail.in.push(y, TailEntry<W>{static_cast<id>(v), 0, false});
        }
        tail.vwgt[u] = static_cast<wgt>(wrap_sub(tail.vwgt[u], tail.vwgt[v]));
    }
    tail.alive_count += end - begin;
    tail.pairs.resize(begin);
    tail.step_end.pop_back();
}

template <class W>
void undo_step(CoarseningTail<W>& tail) {
    undo_step(tail, [](std::uint64_t, std::uint64_t, weight, weight) {});
}

}  // namespace kerfa
