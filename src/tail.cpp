// The slow tail of coarsening: matching and contraction applied in place, and the tail's levels.
#include "tail.hpp"

#include <algorithm>
#include <bit>
#include <utility>

namespace kerfa {

// ---------------------------------------------------------------- ListIndex

template <class Id>
std::size_t ListIndex<Id>::home(Id key) const {
    // Fibonacci hashing: the top bits of the product spread nearby positions apart.
    const int shift = 64 - std::countr_zero(slots_.size());
    return static_cast<std::size_t>((std::uint64_t{key} * 0x9E3779B97F4A7C15ULL) >> shift);
}

template <class Id>
Id ListIndex<Id>::find_hashed(Id key) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = home(key);; i = (i + 1) & mask) {
        if (slots_[i].key == key) {
            return slots_[i].index;
        }
        if (slots_[i].key == none) {
            return none;
        }
    }
}

template <class Id>
void ListIndex<Id>::prefetch_home(Id key) const {
    if (direct_.empty()) {
        prefetch(&slots_[home(key)]);
    } else {
        prefetch(&direct_[key]);
    }
}

template <class Id>
void ListIndex<Id>::make_direct(std::uint64_t positions) {
    direct_ = filled<Id>(positions, none);
    for (const Slot& slot : slots_) {
        if (slot.key != none) {
            direct_[slot.key] = slot.index;
        }
    }
    slots_ = {};
}

template <class Id>
void ListIndex<Id>::shrink() {
    if (!direct_.empty()) {
        return;
    }
    rebuild(3 * (size_ + 1) / 2);
}

template <class Id>
void ListIndex<Id>::grow() {
    rebuild(4 * (size_ + 1));
}

template <class Id>
void ListIndex<Id>::rebuild(std::uint64_t least) {
    std::size_t capacity = 64;
    while (capacity < least) {
        capacity *= 2;
    }
    std::vector<Slot> old = std::move(slots_);
    slots_ = filled<Slot>(capacity, Slot{none, none});
    for (const Slot& slot : old) {
        if (slot.key != none) {
            std::size_t i = home(slot.key);
            while (slots_[i].key != none) {
                i = (i + 1) & (capacity - 1);
            }
            slots_[i] = slot;
        }
    }
}

template <class Id>
void ListIndex<Id>::insert(Id key, Id index) {
    if (!direct_.empty()) {
        direct_[key] = index;
        ++size_;
        return;
    }
    if (2 * (size_ + 1) > slots_.size()) {
        grow();
    }
    std::size_t i = home(key);
    while (slots_[i].key != none) {
        i = (i + 1) & (slots_.size() - 1);
    }
    slots_[i] = Slot{key, index};
    ++size_;
}

template <class Id>
void ListIndex<Id>::set(Id key, Id index) {
    if (!direct_.empty()) {
        direct_[key] = index;
        return;
    }
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = home(key);
    while (slots_[i].key != key) {
        i = (i + 1) & mask;
    }
    slots_[i].index = index;
}

template <class Id>
void ListIndex<Id>::erase(Id key) {
    if (!direct_.empty()) {
        direct_[key] = none;
        --size_;
        return;
    }
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = home(key);
    while (slots_[i].key != key) {
        i = (i + 1) & mask;
    }
    // Backward shift: later slots of the run move up unless their home lies after the hole.
    for (std::size_t next = (i + 1) & mask;; next = (next + 1) & mask) {
        if (slots_[next].key == none) {
            break;
        }
        const std::size_t h = home(slots_[next].key);
        // `next` may fill the hole at i when its home is not in the cyclic range (i, next].
        if (((next - h) & mask) >= ((next - i) & mask)) {
            slots_[i] = slots_[next];
            i = next;
        }
    }
    slots_[i] = Slot{none, none};
    --size_;
}

// ---------------------------------------------------------------- TailLists

template <class W>
void TailLists<W>::reset(std::uint64_t owners) {
    lists_.reset(owners);
    refill<id>(index_of_, owners, ListIndex<id>::none);
    indices_.clear();
    direct_indices_ = 0;
}

template <class W>
std::uint64_t TailLists<W>::find(std::uint64_t o, std::uint64_t to) const {
    if (index_of_[o] != ListIndex<id>::none) {
        const id k = indices_[index_of_[o]].find(static_cast<id>(to));
        return k == ListIndex<id>::none ? npos : k;
    }
    const Entry* entries = lists_.data(o);
    const std::uint64_t size = lists_.size(o);
    for (std::uint64_t k = 0; k < size; ++k) {
        if (entries[k].to == to) {
            return k;
        }
    }
    return npos;
}

template <class W>
void TailLists<W>::prefetch_find(std::uint64_t o, std::uint64_t to) const {
    if (index_of_[o] != ListIndex<id>::none) {
        indices_[index_of_[o]].prefetch_home(static_cast<id>(to));
    } else {
        lists_.prefetch_entries(o);
    }
}

template <class W>
void TailLists<W>::push(std::uint64_t o, const Entry& entry) {
    lists_.push(o, entry);
    const std::uint64_t size = lists_.size(o);
    if (index_of_[o] != ListIndex<id>::none) {
        ListIndex<id>& index = indices_[index_of_[o]];
        index.insert(entry.to, static_cast<id>(size - 1));
        // A list naming an eighth of all positions gets the array; at most eight lists do, so
        // the arrays take at most as much room as one list per position.
        const std::uint64_t positions = index_of_.size();
        if (!index.direct() && size > positions / 8 && size > indexed_size * 32 && direct_indices_ < 8) {
            index.make_direct(positions);
            ++direct_indices_;
        }
    } else if (size > indexed_size) {
        index_of_[o] = static_cast<id>(indices_.size());
        ListIndex<id>& index = indices_.emplace_back();
        for (std::uint64_t k = 0; k < size; ++k) {
            index.insert(lists_.at(o, k).to, static_cast<id>(k));
        }
    }
}

template <class W>
void TailLists<W>::remove(std::uint64_t o, std::uint64_t k) {
    const id key = lists_.at(o, k).to;
    const std::uint64_t moved = lists_.swap_remove(o, k);
    if (index_of_[o] != ListIndex<id>::none) {
        ListIndex<id>& index = indices_[index_of_[o]];
        index.erase(key);
        if (moved != k) {
            index.set(lists_.at(o, k).to, static_cast<id>(k));
        }
    }
}

template <class W>
void TailLists<W>::rename(std::uint64_t o, std::uint64_t k, std::uint64_t to) {
    Entry& entry = lists_.at(o, k);
    if (index_of_[o] != ListIndex<id>::none) {
        ListIndex<id>& index = indices_[index_of_[o]];
        index.erase(entry.to);
        index.insert(static_cast<id>(to), static_cast<id>(k));
    }
    entry.to = static_cast<id>(to);
}

template <class W>
void TailLists<W>::shrink() {
    lists_.shrink();
    for (ListIndex<id>& index : indices_) {
        index.shrink();
    }
}

template <class W>
std::uint64_t TailLists<W>::bytes() const {
    std::uint64_t total = lists_.bytes() + bytes_of(index_of_);
    for (const ListIndex<id>& index : indices_) {
        total += index.bytes();
    }
    return total;
}

// ---------------------------------------------------------------- matching and merging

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

// Heap order: heavier first, then the smaller label, as the scan's tie rule.
template <class Id>
bool lighter(const Candidate<Id>& a, const Candidate<Id>& b) {
    return a.w < b.w || (a.w == b.w && a.label > b.label);
}

}  // namespace

template <class Id>
void PartnerQueue<Id>::finish_adding() {
    std::make_heap(heap_.begin(), heap_.end(), lighter<Id>);
}

template <class Id>
void PartnerQueue<Id>::offer(const Candidate<Id>& candidate) {
    append(heap_, candidate);
    std::push_heap(heap_.begin(), heap_.end(), lighter<Id>);
}

template <class Id>
const Candidate<Id>* PartnerQueue<Id>::top() const {
    const bool has_sorted = next_ < sorted_.size();
    if (heap_.empty()) {
        return has_sorted ? &sorted_[next_] : nullptr;
    }
    return has_sorted && lighter(heap_.front(), sorted_[next_]) ? &sorted_[next_] : &heap_.front();
}

template <class Id>
void PartnerQueue<Id>::pop() {
    const bool has_sorted = next_ < sorted_.size();
    if (!heap_.empty() && (!has_sorted || !lighter(heap_.front(), sorted_[next_]))) {
        std::pop_heap(heap_.begin(), heap_.end(), lighter<Id>);
        heap_.pop_back();
    } else {
        ++next_;
    }
    // Taken from often enough to pay for a sort: the heap becomes the sorted run.
    constexpr std::uint64_t sort_after = 64;
    if (++taken_ == sort_after && sorted_.empty() && heap_.size() > 4 * sort_after) {
        std::sort_heap(heap_.begin(), heap_.end(), lighter<Id>);
        std::reverse(heap_.begin(), heap_.end());
        sorted_.swap(heap_);
        next_ = 0;
    }
}

namespace {

template <class W>
class Coarsener {
public:
    using id = typename W::id;
    using wgt = typename W::wgt;
    static constexpr id none = std::numeric_limits<id>::max();

    explicit Coarsener(CoarseningTail<W>& tail) : tail_(tail) {}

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

private:
    CoarseningTail<W>& tail_;
    std::vector<Candidate<id>> passed_;
};

// Whether every entry p -> q is matched by an entry q -> p of the same weight. Lists are in
// ascending order of their neighbours' ids, so each match is a binary search.
template <class W>
bool is_symmetric(const LevelGraph<W>& level) {
    for (std::uint64_t p = 0; p < level.n; ++p) {
        for (std::uint64_t j = level.xadj[p]; j < level.xadj[p + 1]; ++j) {
            const std::uint64_t q = level.adj[j].to;
            const auto first = level.adj.begin() + static_cast<std::ptrdiff_t>(level.xadj[q]);
            const auto last = level.adj.begin() + static_cast<std::ptrdiff_t>(level.xadj[q + 1]);
            const auto found = std::lower_bound(first, last, level.ids[p],
                                                [&](const Adjacent<W>& a, std::uint64_t key) { return level.ids[a.to] < key; });
            if (found == last || found->to != p || found->w != level.adj[j].w) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace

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
                tail.in.push(entry.to, TailEntry<W>{static_cast<id>(p), 0, false});
            }
        }
    }
    // Every vertex may pair at the first step.
    tail.dirty = copied<id>(tail.by_label);
    return tail;
}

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
    Coarsener<W> coarsener(tail);
    const std::uint64_t first = tail.pairs.size();
    for (std::size_t i = 0; i < dirty.size(); ++i) {
        read_ahead(i, distance::far, dirty.size(), [&](std::uint64_t k) { tail.out.prefetch_head(dirty[k]); });
        read_ahead(i, distance::near, dirty.size(), [&](std::uint64_t k) { tail.out.prefetch_entries(dirty[k]); });
        const id u = dirty[i];
        if (tail.alive[u] == 0 || tail.taken[u] == stamp) {
            continue;
        }
        const id candidate = coarsener.choose_partner(u);
        if (candidate != Coarsener<W>::none) {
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
    for (std::uint64_t k = first; k < tail.pairs.size(); ++k) {
        coarsener.merge(tail.pairs[k]);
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
        std::sort(list.begin(), list.end(), [&](const auto& a, const auto& b) { return tail.label[a.to] < tail.label[b.to]; });
        for (const TailEntry<W>& entry : list) {
            level.adj.push_back({rank[entry.to], entry.w});
        }
        level.xadj[rank[p] + 1] = static_cast<id>(level.adj.size());
    }
    return level;
}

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
    const std::uint64_t begin = tail.step_end.size() > 1 ? tail.step_end[tail.step_end.size() - 2] : 0;
    for (std::uint64_t k = begin; k < tail.step_end.back(); ++k) {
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
    for (const auto p : tail.by_label) {
        if (root[p] != none) {
            map.push_back(coarse_id[root[p]]);
        }
    }
    return map;
}

#define KERFA_TAIL(W)                                                           \
    template class ListIndex<W::id>;                                            \
    template class PartnerQueue<W::id>;                                         \
    template class TailLists<W>;                                                \
    template CoarseningTail<W> start_tail(const LevelGraph<W>&);                \
    template std::uint64_t tail_step(CoarseningTail<W>&);                       \
    template void end_matching(CoarseningTail<W>&);                             \
    template LevelGraph<W> tail_level(const CoarseningTail<W>&);                \
    template std::vector<vertex_id> last_step_map(const CoarseningTail<W>&);
KERFA_TAIL(Narrow)
KERFA_TAIL(Wide)
template class TailLists<NarrowIds>;
template CoarseningTail<NarrowIds> start_tail(const LevelGraph<NarrowIds>&);
template std::uint64_t tail_step(CoarseningTail<NarrowIds>&);
template void end_matching(CoarseningTail<NarrowIds>&);
template LevelGraph<NarrowIds> tail_level(const CoarseningTail<NarrowIds>&);
template std::vector<vertex_id> last_step_map(const CoarseningTail<NarrowIds>&);
#undef KERFA_TAIL

}  // namespace kerfa
