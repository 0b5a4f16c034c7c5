// The coarsening tail: its start from an explicit level, its current level and its last step's map.
#include "coarsening/tail/tail.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace kerfa {

namespace {

// ascending order of their neighbours' ids, so each match is a binary search.
template <class W>
bool is_symmetric(const LevelGraph<W>& level) {
    // Every entry is looked up from its own side, so one without a counterpart fails whichever way
    // it runs. The binary search needs lists in id order, which start_tail has checked before it
    // calls this.
    for (std::uint64_t p = 0; p < level.n; ++p) {
        for (std::uint64_t j = level.xadj[p]; j < level.xadj[p + 1]; ++j) {
            const std::uint64_t q = level.adj[j].to;
            const auto first = level.adj.begin() + static_cast<std::ptrdiff_t>(level.xadj[q]);
            const auto last = level.adj.begin() + static_cast<std::ptrdiff_t>(level.xadj[q + 1]);
            const auto found = std::lower_bound(first, last, level.ids[p],
                                                [&](const Adjacent<W>& a, std::uint64_t key) { return level.ids[a.to] < key; });
            // lower_bound yields the first id not below p's, which may belong to another neighbour
            // when q does not name p, hence the test on the position.
            if (found == last || found->to != p || found->w != level.adj[j].w) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace

// The first loop must run before the rest: it checks the list order that is_symmetric relies on,
// and counts in in_degree how often each position is named, which sizes the in-lists.
template <class W>
CoarseningTail<W> start_tail(const LevelGraph<W>& level) {
    using id = typename W::id;
    const std::uint64_t n = level.n;
    CoarseningTail<W> tail;
    tail.label = copied<id>(level.ids);
    positions_by_id(tail.label, tail.by_label);
    tail.vwgt = copied<typename W::wgt>(level.vwgt);
    tail.alive = filled<std::uint8_t>(n, 1);
    tail.alive_count = n;
    tail.taken = filled<id>(n, 0);
    tail.out.reset(n);
    std::vector<id> in_degree = filled<id>(n, 0);
    for (std::uint64_t p = 0; p < n; ++p) {
        const std::uint64_t start = level.xadj[p];
        const std::uint64_t end = level.xadj[p + 1];
        tail.out.reserve_at_end(p, end - start);
        for (std::uint64_t j = start; j < end; ++j) {
            const id q = level.adj[j].to;
            require(q != p, "a coarsening tail needs lists without self-loops");
            // A strict comparison rejects repeats as well as disorder: neighbour ids 3, 7, 7 fail
            // at the second 7.
            require(j == start || level.ids[level.adj[j - 1].to] < level.ids[q],
                    "a coarsening tail needs lists of distinct neighbours in id order");
            tail.out.push(p, TailEntry<W>{q, level.adj[j].w, false});
            ++in_degree[q];
        }
    }
    tail.symmetric = is_symmetric(level);
    if (!tail.symmetric) {
        tail.in.reset(n);
        for (std::uint64_t p = 0; p < n; ++p) {
            tail.in.reserve_at_end(p, in_degree[p]);
        }
        for (std::uint64_t p = 0; p < n; ++p) {
            for (const TailEntry<W>& entry : tail.out.list(p)) {
                // Only the position matters at first. The weight and flag stay blank until a merge
                // that absorbs the list's owner records its undo data in them.
                tail.in.push(entry.to, TailEntry<W>{static_cast<id>(p), 0, false});
            }
        }
    }
    // Every vertex may pair at the first step.
    tail.dirty = copied<id>(tail.by_label);
    return tail;
}
// Positions and ids are numbered separately. Live positions with labels 5, 2 and 9 become
// positions 0, 1 and 2 with ids 1, 0 and 2, so locality order and label order both survive.
template <class W>
LevelGraph<W> tail_level(const CoarseningTail<W>& tail) {
    using id = typename W::id;
    constexpr id none = std::numeric_limits<id>::max();
    const std::uint64_t n = tail.label.size();
    LevelGraph<W> level;
    level.n = tail.alive_count;
    std::vector<id> rank = filled<id>(n, none);
    id next = 0;
    for (std::uint64_t p = 0; p < n; ++p) {
        if (tail.alive[p] != 0) {
            rank[p] = next++;
        }
    }
    // A level's ids are the ranks of its live labels.
    level.ids = filled<id>(level.n, 0);
    id next_id = 0;
    for (const id p : tail.by_label) {
        if (tail.alive[p] != 0) {
            level.ids[rank[p]] = next_id++;
        }
    }
    level.xadj = filled<id>(level.n + 1, 0);
    reserve_checked(level.vwgt, level.n);
    // Counting live lists alone gives the exact entry total, as absorbed positions still hold
    // their old lists.
    std::uint64_t entries = 0;
    for (std::uint64_t p = 0; p < n; ++p) {
        entries += tail.alive[p] != 0 ? tail.out.size(p) : 0;
    }
    reserve_checked(level.adj, entries);
    std::vector<TailEntry<W>> list;
    for (std::uint64_t p = 0; p < n; ++p) {
        if (tail.alive[p] == 0) {
            continue;
        }
        level.vwgt.push_back(tail.vwgt[p]);
        const auto entries_of_p = tail.out.list(p);
        list.assign(entries_of_p.begin(), entries_of_p.end());
        // The tail's lists carry no order. Ranks preserve label order, so sorting by label gives
        // the ascending neighbour ids that start_tail demands of a level. The sort works on a
        // copy, leaving the tail unchanged.
        std::sort(list.begin(), list.end(), [&](const auto& a, const auto& b) { return tail.label[a.to] < tail.label[b.to]; });
        for (const TailEntry<W>& entry : list) {
            // The rank is never none here, because a live list names only live positions.
            level.adj.push_back({rank[entry.to], entry.w});
        }
        // Live positions are visited in rank order, so the running size of adj is the end of this
        // list and the start of the next.
        level.xadj[rank[p] + 1] = static_cast<id>(level.adj.size());
    }
    return level;
}

// The map is indexed by the finer level's ids and holds the coarser level's ids, not positions. It
// describes the tail as it stands, so it must be taken before a further step or undo.
template <class W>
std::vector<vertex_id> last_step_map(const CoarseningTail<W>& tail) {
    require(!tail.step_end.empty(), "no coarsening step recorded");
    const std::uint64_t n = tail.label.size();
    constexpr vertex_id none = std::numeric_limits<vertex_id>::max();
    // The finer level's vertices: the live ones and those the last step absorbed.
    std::vector<vertex_id> root = filled<vertex_id>(n, none);
    for (std::uint64_t p = 0; p < n; ++p) {
        if (tail.alive[p] != 0) {
            root[p] = p;
        }
    }
    // With step_end {3, 5} the last step owns pairs 3 and 4; with a single step its pairs start at
    // 0.
    const std::uint64_t begin = tail.step_end.size() > 1 ? tail.step_end[tail.step_end.size() - 2] : 0;
    for (std::uint64_t k = begin; k < tail.step_end.back(); ++k) {
        // One hop is enough: pairs of a step are disjoint, so the kept vertex was not itself
        // absorbed in that step. Vertices absorbed by earlier steps keep none and drop out of the
        // map.
        root[tail.pairs[k].absorbed] = tail.pairs[k].kept;
    }
    // Ids are ranks of labels, at each level among its own vertices.
    std::vector<vertex_id> coarse_id = filled<vertex_id>(n, none);
    vertex_id next = 0;
    for (const auto p : tail.by_label) {
        if (tail.alive[p] != 0) {
            coarse_id[p] = next++;
        }
    }
    std::vector<vertex_id> map;
    // Walking in label order makes each push land at the finer vertex's own id. If labels 0, 1 and
    // 2 were live and the last step merged 1 into 0, the map is 0, 0, 1.
    for (const auto p : tail.by_label) {
        if (root[p] != none) {
            map.push_back(coarse_id[root[p]]);
        }
    }
    return map;
}

// NOLINTBEGIN(bugprone-macro-parentheses): W names a type, which no parentheses may enclose
#define KERFA_TAIL(W)                                                           \
    template CoarseningTail<W> start_tail(const LevelGraph<W>&);                \
    template LevelGraph<W> tail_level(const CoarseningTail<W>&);                \
    template std::vector<vertex_id> last_step_map(const CoarseningTail<W>&);
KERFA_TAIL(Narrow)
KERFA_TAIL(NarrowIds)
KERFA_TAIL(Wide)
#undef KERFA_TAIL
// NOLINTEND(bugprone-macro-parentheses)

}  // namespace kerfa
