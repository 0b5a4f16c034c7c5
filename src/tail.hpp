// The slow tail of coarsening: one graph changed in place merge by merge, instead of a graph per
// level, and undone level by level on the way back.
//
// Why a tail. On graphs whose ids do not follow their geometry, heavy-edge matching soon lets one
// coarse vertex absorb most of the weight, and from then on each level differs from the last in a
// handful of vertices (on a shuffled grid of 10^7 vertices: one vertex absorbing one neighbour a
// level, 3 x 10^5 levels). Storing every such level whole costs memory that grows with the square
// of the graph. Here the levels after an explicit one are that level, edited in place.
//
// Positions and labels. The tail keeps the positions of the explicit level it starts from (a
// locality order: the vertices a merge touches lie near each other) and calls that level's ids
// labels. A group keeps the label of its smallest member: matching pairs a vertex only with a
// higher id and the kept vertex is the lower one, so a level's own vertex ids are the ranks of its
// live labels (contraction numbers groups by their smallest member), and every tie that the
// stages break by lowest id is broken identically by lowest label.
//
// Matching visits only the dirty labels, in ascending label order. A label that is not dirty kept
// its list since the last step, when it formed no pair: each of its neighbours above it with an
// entry of weight >= 0 was then taken by a smaller label, and so absorbed, which would have
// changed the list. So such a label has no entry of weight >= 0 to a label above it and can never
// choose a partner; only labels whose lists changed (the kept vertex of a merge and every vertex
// that named the absorbed one) are dirty. All labels are dirty at the first step. Among equal
// weights the plain scan keeps the first entry of a list sorted by neighbour id, that is the
// smallest label: the tie rule used here. Pairs of one step are disjoint, and contraction sums
// every entry between two groups, so merging them one after another gives the same graph as
// contracting them all at once.
//
// Symmetric lists. When every entry x -> y of the starting level is matched by an entry y -> x of
// the same weight (always so for an undirected input), contraction keeps it so, and each out-list
// is also its owner's in-list: the tail then keeps no in-lists, and a merge renames y's entry to v
// into an entry to u where y had none.
//
// Undo without a log. An absorbed vertex's own lists are never changed again: nothing names it any
// more. So the merge records what undoing needs in those lists themselves: in each out-entry of the
// absorbed vertex v (to y, weight w), whether the kept vertex u's entry to y was made by the merge
// (undo removes it) or existed (undo subtracts w); in each in-entry of v (from y), the weight of
// y's entry to v, which the merge folded into y's entry to u, and whether that entry was made by
// the merge. Wrapping subtraction undoes wrapping addition exactly, and undoing the merges of a
// step in reverse order restores every list's contents (the order of entries inside a list
// carries no meaning: every reader takes sums, or maxima with ties broken by label).
//
// With symmetric lists an out-entry's flag says both at once: u's entry to y and y's entry to u are
// made, or were there, together.
//
// State and who writes it:
// - `out`, `in`, `vwgt`, `alive`, `alive_count`, `pairs`, `step_end`: written only by tail_step
//   (through the merge) and undo_step. Invariants: y is in out[x] exactly when x is in in[y]; no
//   list names its own position or a position twice; at a live position, `out` holds the summed
//   weight to every live group its members' entries reach, and `vwgt` the group's weight; the
//   lists of absorbed positions are as their merge left them.
// - `dirty`, `all_dirty`, `taken`, `stamp`, `heap_of`, `heaps`: matching's own, written by
//   tail_step; end_matching drops them, and undo_step drops the heaps and marks every position
//   dirty, so that matching may resume after an undo (the tests interleave the two).
// - `label`, `by_label`, `symmetric`: fixed at the start.
#pragma once

#include <cstdint>
#include <limits>
#include <span>
#include <utility>
#include <vector>

#include "flat_lists.hpp"
#include "level.hpp"

namespace kerfa {

// From a neighbour's position to the index of its entry in one long list: open addressing (linear
// probing, deletion by backward shift), or for a list that names a good share of all positions (the
// hub of a star) an array with a slot for every position, which a search reads once.
template <class Id>
class ListIndex {
public:
    static constexpr Id none = std::numeric_limits<Id>::max();
    [[nodiscard]] Id find(Id key) const {
        return direct_.empty() ? find_hashed(key) : direct_[key];
    }
    // Asks for the slot where a search for `key` starts, ahead of the search.
    void prefetch_home(Id key) const;
    void insert(Id key, Id index);
    void erase(Id key);
    void set(Id key, Id index);
    [[nodiscard]] std::uint64_t size() const { return size_; }
    [[nodiscard]] bool direct() const { return !direct_.empty(); }
    [[nodiscard]] std::uint64_t bytes() const { return bytes_of(slots_) + bytes_of(direct_); }
    // Switches to the array, with a slot for each of `positions` positions.
    void make_direct(std::uint64_t positions);
    // The table at about two thirds full, for an index that will mostly be read.
    void shrink();

private:
    struct Slot {
        Id key;
        Id index;
    };
    [[nodiscard]] std::size_t home(Id key) const;
    [[nodiscard]] Id find_hashed(Id key) const;
    void grow();
    void rebuild(std::uint64_t least);  // a table of at least `least` slots
    std::vector<Slot> slots_;
    std::vector<Id> direct_;
    std::uint64_t size_ = 0;
};

// One entry of a tail list. In an out-list: the neighbour `to` and the summed weight. In an
// in-list: the position `to` whose out-list names the owner; its weight stays 0 until the owner is
// absorbed. `created` is written only when the owner is absorbed (see above).
template <class W>
struct TailEntry {
    typename W::id to;
    typename W::wgt w;
    bool created;
};

// Per-position lists, with a hash index for the long ones (short ones are scanned).
template <class W>
class TailLists {
public:
    using id = typename W::id;
    using Entry = TailEntry<W>;
    static constexpr std::uint64_t npos = std::numeric_limits<std::uint64_t>::max();

    void reset(std::uint64_t owners);
    void reserve_at_end(std::uint64_t o, std::uint64_t count) { lists_.reserve_at_end(o, count); }
    [[nodiscard]] std::uint64_t size(std::uint64_t o) const { return lists_.size(o); }
    [[nodiscard]] std::span<const Entry> list(std::uint64_t o) const { return lists_.list(o); }
    [[nodiscard]] Entry& at(std::uint64_t o, std::uint64_t k) { return lists_.at(o, k); }
    [[nodiscard]] const Entry& at(std::uint64_t o, std::uint64_t k) const { return lists_.at(o, k); }
    // The index of o's entry naming `to`, or npos.
    [[nodiscard]] std::uint64_t find(std::uint64_t o, std::uint64_t to) const;
    void push(std::uint64_t o, const Entry& entry);
    void remove(std::uint64_t o, std::uint64_t k);
    // Entry k of o names `to` from now on (o has no entry naming it yet).
    void rename(std::uint64_t o, std::uint64_t k, std::uint64_t to);
    void prefetch_head(std::uint64_t o) const { lists_.prefetch_head(o); }
    void prefetch_entries(std::uint64_t o) const { lists_.prefetch_entries(o); }
    void compact_if_sparse() { lists_.compact_if_sparse(); }
    // The lists and their indices with no room to spare.
    void shrink();
    // Asks for what a search of o's list for `to` reads first.
    void prefetch_find(std::uint64_t o, std::uint64_t to) const;
    [[nodiscard]] std::uint64_t bytes() const;

private:
    // Lists longer than this get an index.
    static constexpr std::uint64_t indexed_size = 32;
    FlatLists<Entry, id> lists_;
    std::vector<id> index_of_;  // per owner: its index in indices_, or none
    std::vector<ListIndex<id>> indices_;
    std::uint64_t direct_indices_ = 0;
};

template <class Id>
struct Merge {
    Id kept;      // the smaller label; the group keeps it
    Id absorbed;  // the partner, gone from the coarser level
};

// A candidate of matching from a long list: current while the list still holds `w` for the
// position.
template <class Id>
struct Candidate {
    weight w;
    Id label;
    Id place;
};

// The candidates of one long list, best first by (weight desc, label asc), lazily: a heap of the
// list's entries, built in linear time, plus every entry whose weight changed since (each change is
// offered). An entry whose weight no longer matches the list is stale and skipped. A queue that is
// taken from many times without being built anew (the hub of a star absorbing one leaf a level) is
// sorted once, and then gives its best entry in O(1) while the heap holds only later changes; a
// list that changes a lot is built anew instead of heaping every change.
template <class Id>
class PartnerQueue {
public:
    // Empty: the next use builds it from the list.
    [[nodiscard]] bool empty() const { return next_ == sorted_.size() && heap_.empty(); }
    // Holds more entries than building it anew from a list of `list_size` entries would.
    [[nodiscard]] bool crowded(std::uint64_t list_size) const {
        return (sorted_.size() - next_) + heap_.size() > list_size + list_size / 4 + 48;
    }
    void clear() {
        sorted_.clear();
        next_ = 0;
        heap_.clear();
        taken_ = 0;
    }
    void add(const Candidate<Id>& candidate) { append(heap_, candidate); }
    void finish_adding();  // after the last add of a build
    void offer(const Candidate<Id>& candidate);
    [[nodiscard]] const Candidate<Id>* top() const;
    void pop();

private:
    std::vector<Candidate<Id>> sorted_;  // best first from next_ on
    std::size_t next_ = 0;
    std::vector<Candidate<Id>> heap_;    // a max-heap
    std::uint64_t taken_ = 0;            // entries popped since the queue was built
};

template <class W>
struct CoarseningTail {
    using id = typename W::id;
    using wgt = typename W::wgt;
    std::vector<id> label;     // per position
    std::vector<id> by_label;  // positions in ascending label order
    std::vector<wgt> vwgt;     // per live position: the group's weight
    std::vector<std::uint8_t> alive;
    std::uint64_t alive_count = 0;
    TailLists<W> out;  // per position: (neighbour position, summed weight)
    TailLists<W> in;   // per position: the positions whose out-lists name it (none when symmetric)
    bool symmetric = false;
    std::vector<Merge<id>> pairs;          // every step's pairs in turn, each step's by kept label
    std::vector<std::uint64_t> step_end;   // where each step's pairs end in `pairs`

    std::vector<id> dirty;  // the only positions that can pair at the next step
    std::vector<id> next_dirty;
    std::vector<std::pair<id, id>> dirty_by_label;  // (label, position), while dirty is sorted
    std::vector<std::pair<id, id>> sort_buffer;
    bool all_dirty = false;  // set by undo: every live position may pair at the next step
    std::vector<id> taken;  // stamp of the last step that matched the position
    std::uint64_t stamp = 0;
    std::vector<id> heap_of;  // per position: its queue in `heaps`, or none
    std::vector<PartnerQueue<id>> heaps;
};

template <class W>
[[nodiscard]] std::uint64_t bytes_of(const CoarseningTail<W>& tail) {
    std::uint64_t total = bytes_of(tail.label) + bytes_of(tail.by_label) + bytes_of(tail.vwgt) + bytes_of(tail.alive) +
                          tail.out.bytes() + tail.in.bytes() + bytes_of(tail.pairs) + bytes_of(tail.step_end) +
                          bytes_of(tail.dirty) + bytes_of(tail.next_dirty) + bytes_of(tail.taken) + bytes_of(tail.heap_of);
    return total;
}

// A tail starting at `level` (lists without self-loops or repeated neighbours, as contraction
// makes them; an InternalError otherwise).
template <class W>
[[nodiscard]] CoarseningTail<W> start_tail(const LevelGraph<W>& level);

// One coarsening step in place (heavy-edge matching, then contraction). Returns the number of
// pairs formed; a step that forms none changes nothing and records nothing.
template <class W>
std::uint64_t tail_step(CoarseningTail<W>& tail);

// Frees what only matching reads.
template <class W>
void end_matching(CoarseningTail<W>& tail);

[[nodiscard]] inline std::uint64_t steps(const auto& tail) { return tail.step_end.size(); }

// The current level: live positions in position order, renumbered densely, with their level ids.
template <class W>
[[nodiscard]] LevelGraph<W> tail_level(const CoarseningTail<W>& tail);

// The fine_to_coarse map of the last step, in the ids of the two levels it joins.
template <class W>
[[nodiscard]] std::vector<vertex_id> last_step_map(const CoarseningTail<W>& tail);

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
