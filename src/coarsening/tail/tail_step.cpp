// One coarsening step of the tail in place: matching the dirty labels, then merging each pair.
#include "coarsening/tail/tail.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace kerfa {

namespace {

// (label, position) pairs in ascending order: by two passes of a 16-bit radix sort when there are
// many (the labels of 32-bit positions fit in 32 bits), else by std::sort.
template <class Id>
void sort_pairs(std::vector<std::pair<Id, Id>>& pairs, std::vector<std::pair<Id, Id>>& buffer) {
    if (sizeof(Id) > 4 || pairs.size() < 4096) {
        std::sort(pairs.begin(), pairs.end());
        return;
    }
    buffer.resize(pairs.size());
    std::vector<std::uint64_t> count(std::size_t{1} << 16);
    for (const int shift : {0, 16}) {
        std::fill(count.begin(), count.end(), 0);
        for (const auto& entry : pairs) {
            ++count[(static_cast<std::uint64_t>(entry.first) >> shift) & 0xFFFF];
        }
        std::uint64_t sum = 0;
        for (std::uint64_t& c : count) {
            const std::uint64_t here = c;
            c = sum;
            sum += here;
        }
        for (const auto& entry : pairs) {
            buffer[count[(static_cast<std::uint64_t>(entry.first) >> shift) & 0xFFFF]++] = entry;
        }
        pairs.swap(buffer);
    }
}

// Lists at least this long find their partner through the lazy heap instead of a scan.
constexpr std::uint64_t heap_degree = 48;

// The choice of each vertex's partner in a step: a scan of a short list, the list's lazy heap for a
// long one.
template <class W>
class PartnerChoice {
public:
    using id = typename W::id;
    static constexpr id none = std::numeric_limits<id>::max();

    explicit PartnerChoice(CoarseningTail<W>& tail) : tail_(tail) {}

    // The partner the scan of u's list would choose: the heaviest entry of weight >= 0 to a label
    // above u's not taken in this step, the smallest label among equal weights.
    id choose_partner(std::uint64_t u) {
        const auto list = tail_.out.list(u);
        const id own = tail_.label[u];
        if (list.size() < heap_degree) {
            id candidate = none;
            weight best = -1;
            for (const TailEntry<W>& entry : list) {
                const id y = entry.to;
                const weight w = entry.w;
                if (tail_.label[y] > own && tail_.taken[y] != tail_.stamp &&
                    (w > best || (w == best && candidate != none && tail_.label[y] < tail_.label[candidate]))) {
                    best = w;
                    candidate = y;
                }
            }
            return candidate;
        }
        if (tail_.heap_of.empty()) {
            refill<id>(tail_.heap_of, tail_.label.size(), none);
        }
        if (tail_.heap_of[u] == none) {
            tail_.heap_of[u] = static_cast<id>(tail_.heaps.size());
            tail_.heaps.emplace_back();
        }
        PartnerQueue<id>& queue = tail_.heaps[tail_.heap_of[u]];
        if (queue.empty() || queue.crowded(list.size())) {
            queue.clear();
            for (const TailEntry<W>& entry : list) {
                if (tail_.label[entry.to] > own && entry.w >= 0) {
                    queue.add({entry.w, tail_.label[entry.to], entry.to});
                }
            }
            queue.finish_adding();
        }
        passed_.clear();  // current, but taken in this step
        id candidate = none;
        for (const Candidate<id>* top = queue.top(); top != nullptr; top = queue.top()) {
            const Candidate<id> best = *top;
            const std::uint64_t k = tail_.out.find(u, best.place);
            const bool stale = k == TailLists<W>::npos || tail_.out.at(u, k).w != best.w;
            if (!stale && best.w < 0) {
                break;  // every remaining entry is negative: never chosen
            }
            queue.pop();
            if (stale) {
                continue;
            }
            passed_.push_back(best);
            if (tail_.taken[best.place] == tail_.stamp) {
                continue;
            }
            candidate = best.place;
            break;
        }
        for (const Candidate<id>& entry : passed_) {
            queue.offer(entry);
        }
        return candidate;
    }

private:
    CoarseningTail<W>& tail_;
    std::vector<Candidate<id>> passed_;
};

// The contraction of a step's pairs, list by list, with every changed entry offered to the lazy
// heap of its owner.
template <class W>
class PairMerge {
public:
    using id = typename W::id;
    using wgt = typename W::wgt;
    static constexpr id none = std::numeric_limits<id>::max();

    explicit PairMerge(CoarseningTail<W>& tail) : tail_(tail) {}

    // Contracts the pair into `kept`, for lists that are their own transpose: v's entry to y and
    // y's entry to v weigh the same, so y's entry to v becomes (or adds to) y's entry to u, and
    // u's entry to y gets the same weight.
    void merge_symmetric(Merge<id> pair) {
        const std::uint64_t u = pair.kept;
        const std::uint64_t v = pair.absorbed;
        auto& out = tail_.out;
        tail_.vwgt[u] = static_cast<wgt>(wrap_add(tail_.vwgt[u], tail_.vwgt[v]));
        const std::uint64_t size = out.size(v);
        for (std::uint64_t k = 0; k < size; ++k) {
            // The lists of v's neighbours lie anywhere in the pool: their heads are read ahead,
            // then their entries and where the searches of u's list for them start.
            read_ahead(k, distance::far, size, [&](std::uint64_t i) { out.prefetch_head(out.at(v, i).to); });
            read_ahead(k, distance::near, size, [&](std::uint64_t i) {
                out.prefetch_entries(out.at(v, i).to);
                out.prefetch_find(u, out.at(v, i).to);
            });
            const id y = out.at(v, k).to;
            const weight w = out.at(v, k).w;
            if (y == u) {
                out.remove(u, out.find(u, v));  // inside the group
                out.at(v, k).created = false;
                continue;
            }
            const std::uint64_t y_to_v = out.find(y, v);
            const std::uint64_t y_to_u = out.find(y, u);
            bool created = false;
            weight sum = w;
            if (y_to_u == TailLists<W>::npos) {
                out.rename(y, y_to_v, u);
                out.push(u, TailEntry<W>{y, static_cast<wgt>(w), false});
                created = true;
            } else {
                sum = wrap_add(out.at(y, y_to_u).w, w);
                out.at(y, y_to_u).w = static_cast<wgt>(sum);
                out.remove(y, y_to_v);
                const std::uint64_t u_to_y = out.find(u, y);
                out.at(u, u_to_y).w = static_cast<wgt>(sum);
            }
            out.at(v, k).created = created;
            offer(u, y, sum);
            offer(y, u, sum);
            tail_.next_dirty.push_back(y);
        }
        tail_.alive[v] = 0;
        tail_.next_dirty.push_back(static_cast<id>(u));
    }

    // Contracts the pair into `kept` (see the header for what the absorbed lists record).
    void merge(Merge<id> pair) {
        if (tail_.symmetric) {
            merge_symmetric(pair);
            return;
        }
        const std::uint64_t u = pair.kept;
        const std::uint64_t v = pair.absorbed;
        auto& out = tail_.out;
        auto& in = tail_.in;
        // The lists below belong to v's neighbours: read ahead, they are near v in a locality order.
        for (const TailEntry<W>& entry : out.list(v)) {
            in.prefetch_entries(entry.to);
        }
        for (const TailEntry<W>& entry : in.list(v)) {
            out.prefetch_entries(entry.to);
        }
        tail_.vwgt[u] = static_cast<wgt>(wrap_add(tail_.vwgt[u], tail_.vwgt[v]));

        // v's own entries move to u; v -> u falls inside the group. The pools may move as lists
        // grow, so entries are read and written by index.
        for (std::uint64_t k = 0; k < out.size(v); ++k) {
            const id y = out.at(v, k).to;
            const weight w = out.at(v, k).w;
            in.remove(y, in.find(y, v));
            const bool created = y != u && add_to_entry(u, y, w);
            out.at(v, k).created = created;  // by index: adding may have moved v's list
        }
        // Entries naming v now name u; u -> v falls inside the group. Only these lists change, so
        // only their owners (and u) can pair at the next step.
        for (std::uint64_t k = 0; k < in.size(v); ++k) {
            const id y = in.at(v, k).to;
            const std::uint64_t at_v = out.find(y, v);
            const weight w = out.at(y, at_v).w;
            out.remove(y, at_v);
            in.at(v, k).w = static_cast<wgt>(w);
            bool created = false;
            if (y != u) {
                created = add_to_entry(y, u, w);
                tail_.next_dirty.push_back(y);
            }
            in.at(v, k).created = created;
        }
        tail_.alive[v] = 0;
        tail_.next_dirty.push_back(static_cast<id>(u));
    }

private:
    // `owner`'s entry to `target` gains w: added to the entry there is, or made (with its in-entry)
    // when there is none. Returns whether it was made; the new weight is offered to owner's queue.
    bool add_to_entry(std::uint64_t owner, std::uint64_t target, weight w) {
        auto& out = tail_.out;
        const std::uint64_t existing = out.find(owner, target);
        if (existing == TailLists<W>::npos) {
            out.push(owner, TailEntry<W>{static_cast<id>(target), static_cast<wgt>(w), false});
            tail_.in.push(target, TailEntry<W>{static_cast<id>(owner), 0, false});
            offer(owner, target, w);
            return true;
        }
        const weight sum = wrap_add(out.at(owner, existing).w, w);
        out.at(owner, existing).w = static_cast<wgt>(sum);
        offer(owner, target, sum);
        return false;
    }

    // x's entry to y now weighs w: a candidate of x's queue, if x has one and y lies above x.
    void offer(std::uint64_t x, std::uint64_t y, weight w) {
        if (tail_.heap_of.empty() || tail_.heap_of[x] == none || tail_.label[y] < tail_.label[x]) {
            return;
        }
        PartnerQueue<id>& queue = tail_.heaps[tail_.heap_of[x]];
        if (queue.empty()) {
            return;  // sorted afresh from the list when next needed
        }
        if (queue.crowded(tail_.out.size(x))) {
            queue.clear();  // so many changes that sorting the list afresh costs less
            return;
        }
        queue.offer({w, tail_.label[y], static_cast<id>(y)});
    }

    CoarseningTail<W>& tail_;
};

}  // namespace

template <class W>
std::uint64_t tail_step(CoarseningTail<W>& tail) {
    using id = typename W::id;
    std::vector<id>& dirty = tail.dirty;
    if (tail.all_dirty || tail.taken.empty()) {
        tail.all_dirty = false;
        dirty = copied<id>(tail.by_label);
        if (tail.taken.empty()) {
            tail.taken = filled<id>(tail.label.size(), 0);
        }
    } else if (dirty.size() > 1) {
        // In ascending label order, each position once: sorted as (label, position) pairs, so
        // that the comparisons read no labels.
        auto& keyed = tail.dirty_by_label;
        keyed.clear();
        reserve_checked(keyed, dirty.size());
        for (const id p : dirty) {
            keyed.emplace_back(tail.label[p], p);
        }
        sort_pairs(keyed, tail.sort_buffer);
        dirty.clear();
        for (std::size_t i = 0; i < keyed.size(); ++i) {
            if (i == 0 || keyed[i].second != keyed[i - 1].second) {
                dirty.push_back(keyed[i].second);
            }
        }
    }
    ++tail.stamp;
    const id stamp = static_cast<id>(tail.stamp);
    // Lists that grew left holes behind: packed between steps, while nothing points into them.
    tail.out.compact_if_sparse();
    tail.in.compact_if_sparse();
    PartnerChoice<W> choice(tail);
    const std::uint64_t first = tail.pairs.size();
    for (std::size_t i = 0; i < dirty.size(); ++i) {
        read_ahead(i, distance::far, dirty.size(), [&](std::uint64_t k) { tail.out.prefetch_head(dirty[k]); });
        read_ahead(i, distance::near, dirty.size(), [&](std::uint64_t k) { tail.out.prefetch_entries(dirty[k]); });
        const id u = dirty[i];
        if (tail.alive[u] == 0 || tail.taken[u] == stamp) {
            continue;
        }
        const id candidate = choice.choose_partner(u);
        if (candidate != PartnerChoice<W>::none) {
            tail.taken[u] = stamp;
            tail.taken[candidate] = stamp;
            append(tail.pairs, Merge<id>{u, candidate});
        }
    }
    const std::uint64_t formed = tail.pairs.size() - first;
    if (formed == 0) {
        return 0;
    }
    tail.next_dirty.clear();
    PairMerge<W> merge(tail);
    for (std::uint64_t k = first; k < tail.pairs.size(); ++k) {
        merge.merge(tail.pairs[k]);
    }
    std::swap(tail.dirty, tail.next_dirty);
    tail.alive_count -= formed;
    append(tail.step_end, static_cast<std::uint64_t>(tail.pairs.size()));
    return formed;
}

template <class W>
void end_matching(CoarseningTail<W>& tail) {
    // From here on the lists are only undone: the room that coarsening left in them goes.
    tail.out.shrink();
    tail.in.shrink();
    tail.heap_of = {};
    tail.heaps = {};
    tail.all_dirty = true;
    tail.dirty = {};
    tail.next_dirty = {};
    tail.dirty_by_label = {};
    tail.sort_buffer = {};
    tail.taken = {};
}

template std::uint64_t tail_step(CoarseningTail<Narrow>&);
template std::uint64_t tail_step(CoarseningTail<NarrowIds>&);
template std::uint64_t tail_step(CoarseningTail<Wide>&);
template void end_matching(CoarseningTail<Narrow>&);
template void end_matching(CoarseningTail<NarrowIds>&);
template void end_matching(CoarseningTail<Wide>&);

}  // namespace kerfa
