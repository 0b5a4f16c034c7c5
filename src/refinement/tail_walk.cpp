// Refinement back through the coarsening tail: each level undone, and refined only where the
// plain refinement could move something.
#include "refinement/tail_walk.hpp"

#include <utility>

#include "coarsening/tail/undo.hpp"
#include "core/flat_lists.hpp"

namespace kerfa {

namespace {

// What refinement leaves behind at a tail level, kept per position: its part, its internal weight
// and its summed connection to every other part its neighbours are in, and whether the level
// ended at a fixed point (no vertex with an admissible move of positive gain).
//
// Why a level can often be skipped. Undoing a step splits each group back into `kept` and
// `absorbed`, and the projection gives both the group's part. Every other vertex keeps its part,
// its vertex weight and, per part, the same connection sum: its entries to the two halves add up
// (modulo 2^64) to its old entry to the group, and both halves lie in one part. Part weights, the
// total and so the bound are unchanged. So if the coarser level ended at a fixed point, the first
// step of the finer level's first pass can only find a move at a vertex of the undone pairs; when
// none of them has an admissible move of positive gain, that pass moves nothing, refinement ends,
// and the level's result is its projection, still a fixed point. Otherwise the level is refined
// in full on its explicit graph by refine_kway.
template <class W>
class TailLevelState {
public:
    using id = typename W::id;
    using wgt = typename W::wgt;

    TailLevelState(CoarseningTail<W>& tail, std::span<const part_id> coarsest_part, std::uint64_t nparts)
        : tail_(tail), nparts_(nparts) {
        const std::uint64_t n = tail.label.size();
        part_ = filled<part_id>(n, 0);
        internal_ = filled<weight>(n, 0);
        connection_.reset(n);
        part_weight_ = filled<weight>(nparts, 0);
        std::uint64_t i = 0;
        weight total = 0;
        for (std::uint64_t x = 0; x < n; ++x) {
            if (tail.alive[x] != 0) {
                const part_id p = at(coarsest_part, i++, "part");
                require(p < nparts, "part id not below nparts");
                part_[x] = p;
                total = wrap_add(total, tail.vwgt[x]);
            }
        }
        // Every level of the tail has the same total weight, so the same bound.
        max_part_weight_ = max_part_weight_for(total, nparts);
        rebuild();
    }

    [[nodiscard]] bool fixed_point() const { return fixed_point_; }
    [[nodiscard]] part_id part(std::uint64_t x) const { return part_[x]; }
    void set_part(std::uint64_t x, part_id p) { part_[x] = p; }
    std::vector<part_id> take_parts() { return std::move(part_); }

    void add_connection(std::uint64_t x, part_id q, weight w) {
        if (q == part_[x]) {
            internal_[x] = wrap_add(internal_[x], w);
            return;
        }
        const auto list = connection_.list(x);
        for (std::uint64_t k = 0; k < list.size(); ++k) {
            if (list[k].part == q) {
                const weight sum = wrap_add(list[k].sum, w);
                if (sum == 0) {
                    connection_.swap_remove(x, k);  // a sum of 0 is no connection at all
                } else {
                    list[k].sum = sum;
                }
                return;
            }
        }
        if (w != 0) {
            connection_.push(x, Connection{q, w});
        }
    }

    // x's internal weight and connections afresh from its list.
    void gather(std::uint64_t x) {
        internal_[x] = 0;
        connection_.clear(x);
        for (const TailEntry<W>& entry : tail_.out.list(x)) {
            add_connection(x, part_[entry.to], entry.w);
        }
    }

    // Whether x has a move the plain step could make: some connection > 0, and a part with a
    // non-zero connection that can take x's weight, with connection - internal > 0.
    [[nodiscard]] bool has_move(std::uint64_t x) const {
        bool positive = false;
        for (const Connection& c : connection_.list(x)) {
            positive = positive || c.sum > 0;
        }
        if (!positive) {
            return false;
        }
        for (const Connection& c : connection_.list(x)) {
            if (wrap_add(part_weight_[c.part], tail_.vwgt[x]) <= max_part_weight_ && wrap_sub(c.sum, internal_[x]) > 0) {
                return true;
            }
        }
        return false;
    }

    // refine_kway on the explicit graph of the tail's current level, with the call's workspace,
    // then the state rebuilt from it. Returns the change of the cut sum.
    weight refine_in_full(std::uint64_t max_passes, RefineWorkspace<W>& workspace) {
        const LevelGraph<W> level = tail_level(tail_);
        std::vector<part_id> part = filled<part_id>(level.n, 0);
        const std::uint64_t n = tail_.label.size();
        std::uint64_t i = 0;
        for (std::uint64_t x = 0; x < n; ++x) {
            if (tail_.alive[x] != 0) {
                part[i++] = part_[x];
            }
        }
        const weight change = kerfa::refine_level(level, std::span<part_id>(part), nparts_, max_passes, workspace);
        i = 0;
        for (std::uint64_t x = 0; x < n; ++x) {
            if (tail_.alive[x] != 0) {
                part_[x] = part[i++];
            }
        }
        rebuild();
        return change;
    }

private:
    struct Connection {
        part_id part;
        weight sum;
    };

    // Everything from the part vector of the tail's current level, in O(level size).
    void rebuild() {
        std::fill(part_weight_.begin(), part_weight_.end(), 0);
        const std::uint64_t n = tail_.label.size();
        for (std::uint64_t x = 0; x < n; ++x) {
            if (tail_.alive[x] != 0) {
                part_weight_[part_[x]] = wrap_add(part_weight_[part_[x]], tail_.vwgt[x]);
            }
        }
        for (std::uint64_t x = 0; x < n; ++x) {
            if (tail_.alive[x] != 0) {
                gather(x);
            }
        }
        fixed_point_ = true;
        for (std::uint64_t x = 0; x < n && fixed_point_; ++x) {
            fixed_point_ = tail_.alive[x] == 0 || !has_move(x);
        }
    }

    CoarseningTail<W>& tail_;
    std::uint64_t nparts_;
    weight max_part_weight_ = 0;
    std::vector<part_id> part_;        // per position
    std::vector<weight> internal_;     // per position
    FlatLists<Connection, id> connection_;  // per position: other part -> summed entry weight
    std::vector<weight> part_weight_;  // per part
    bool fixed_point_ = false;
};

}  // namespace

template <class W>
TailRefinement refine_through_tail(CoarseningTail<W>& tail, std::span<const part_id> coarsest_part,
                                   std::uint64_t nparts, std::uint64_t max_passes, RefineWorkspace<W>& workspace,
                                   std::uint64_t full_every) {
    TailLevelState<W> state(tail, coarsest_part, nparts);
    TailRefinement result;
    std::vector<std::uint8_t> reborn = filled<std::uint8_t>(tail.label.size(), 0);
    std::vector<Merge<typename W::id>> pairs;
    for (std::uint64_t undone = 1; !tail.step_end.empty(); ++undone) {
        const std::uint64_t begin = tail.step_end.size() > 1 ? tail.step_end[tail.step_end.size() - 2] : 0;
        pairs.assign(tail.pairs.begin() + static_cast<std::ptrdiff_t>(begin), tail.pairs.end());
        for (const auto pair : pairs) {
            state.set_part(pair.absorbed, state.part(pair.kept));
            reborn[pair.absorbed] = 1;
        }
        undo_step(tail, [&](std::uint64_t x, std::uint64_t y, weight now, weight restored) {
            if (reborn[x] == 0) {
                state.add_connection(x, state.part(y), wrap_sub(restored, now));
            }
        });
        bool skip = state.fixed_point() && (full_every == 0 || undone % full_every != 0);
        for (const auto pair : pairs) {
            reborn[pair.absorbed] = 0;
            state.gather(pair.absorbed);
        }
        for (const auto pair : pairs) {
            skip = skip && !state.has_move(pair.kept) && !state.has_move(pair.absorbed);
        }
        if (!skip && max_passes > 0) {
            result.cut_change = wrap_add(result.cut_change, state.refine_in_full(max_passes, workspace));
            ++result.levels_refined;
        }
    }
    result.part = state.take_parts();
    return result;
}

template TailRefinement refine_through_tail(CoarseningTail<Narrow>&, std::span<const part_id>, std::uint64_t,
                                            std::uint64_t, RefineWorkspace<Narrow>&, std::uint64_t);
template TailRefinement refine_through_tail(CoarseningTail<NarrowIds>&, std::span<const part_id>, std::uint64_t,
                                            std::uint64_t, RefineWorkspace<NarrowIds>&, std::uint64_t);
template TailRefinement refine_through_tail(CoarseningTail<Wide>&, std::span<const part_id>, std::uint64_t,
                                            std::uint64_t, RefineWorkspace<Wide>&, std::uint64_t);

}  // namespace kerfa
