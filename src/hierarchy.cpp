// The slow tail of coarsening: matching and contraction applied in place, and undone level by level.
// Refinement back through it is in tail_refine.cpp.
#include "hierarchy.hpp"

#include <algorithm>
#include <bit>
#include <chrono>
#include <limits>
#include <string>
#include <utility>

namespace kerfa {

namespace {

constexpr vertex_id no_vertex = std::numeric_limits<vertex_id>::max();

}  // namespace

// ---------------------------------------------------------------- LabelMap

std::size_t LabelMap::home(vertex_id label) const {
    // Fibonacci hashing: the top bits of the product spread consecutive labels apart.
    const int shift = 64 - std::countr_zero(slots_.size());
    return static_cast<std::size_t>((label * 0x9E3779B97F4A7C15ULL) >> shift);
}

void LabelMap::prefetch_home(vertex_id label) const {
    if (!slots_.empty()) {
        prefetch(&slots_[home(label)]);
    }
}

void LabelMap::prefetch_slots() const {
    constexpr std::size_t per_line = 64 / sizeof(Slot);
    for (std::size_t i = 0; i < slots_.size() && i < 4 * per_line; i += per_line) {
        prefetch(&slots_[i]);
    }
}

const weight* LabelMap::find(vertex_id label) const {
    if (size_ == 0) {
        return nullptr;
    }
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = home(label);; i = (i + 1) & mask) {
        const Slot& slot = slots_[i];
        if (slot.label == label) {
            return &slot.value;
        }
        if (slot.label == empty) {
            return nullptr;
        }
    }
}

void LabelMap::grow() {
    std::size_t capacity = 8;
    while (capacity < 2 * (size_ + 1) + size_ / 2) {
        capacity *= 2;
    }
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(capacity, Slot{empty, 0});
    used_ = size_;
    const std::size_t mask = capacity - 1;
    for (const Slot& slot : old) {
        if (slot.label < tombstone) {
            std::size_t i = home(slot.label);
            while (slots_[i].label != empty) {
                i = (i + 1) & mask;
            }
            slots_[i] = slot;
        }
    }
}

bool LabelMap::set(vertex_id label, weight value, weight& old) {
    if (slots_.empty() || 4 * (used_ + 1) > 3 * slots_.size()) {
        grow();
    }
    const std::size_t mask = slots_.size() - 1;
    std::size_t free_slot = slots_.size();
    for (std::size_t i = home(label);; i = (i + 1) & mask) {
        Slot& slot = slots_[i];
        if (slot.label == label) {
            old = slot.value;
            slot.value = value;
            return true;
        }
        if (slot.label == tombstone && free_slot == slots_.size()) {
            free_slot = i;
        }
        if (slot.label == empty) {
            if (free_slot == slots_.size()) {
                free_slot = i;
                ++used_;
            }
            slots_[free_slot] = Slot{label, value};
            ++size_;
            return false;
        }
    }
}

bool LabelMap::erase(vertex_id label, weight& old) {
    if (size_ == 0) {
        return false;
    }
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = home(label);; i = (i + 1) & mask) {
        Slot& slot = slots_[i];
        if (slot.label == label) {
            old = slot.value;
            slot.label = tombstone;
            --size_;
            if (slots_.size() > 8 && 8 * size_ < slots_.size()) {
                grow();  // shrinks: a scan costs the capacity, not the size
            }
            return true;
        }
        if (slot.label == empty) {
            return false;
        }
    }
}

// ---------------------------------------------------------------- logged edits

namespace {

// Lists at least this long find their partner through the heap instead of a scan.
constexpr std::uint64_t heap_degree = 48;

// Heap order: heavier first, then the smaller label, as the scan's tie rule.
bool lighter(const std::pair<weight, vertex_id>& a, const std::pair<weight, vertex_id>& b) {
    return a.first < b.first || (a.first == b.first && a.second > b.second);
}

void push_candidate(CoarseningTail& tail, vertex_id vertex, vertex_id label, weight value) {
    auto& heap = tail.heaviest[vertex];
    if (heap.empty() || label < vertex) {
        return;  // not indexed, or a label below the vertex, which it can never choose
    }
    heap.emplace_back(value, label);
    std::push_heap(heap.begin(), heap.end(), lighter);
}

void set_entry(CoarseningTail& tail, UndoRecord::Kind kind, vertex_id vertex, vertex_id label, weight value) {
    LabelMap& map = kind == UndoRecord::Kind::adjacency ? tail.adjacency[vertex] : tail.in_neighbours[vertex];
    weight old = 0;
    const bool had = map.set(label, value, old);
    append(tail.log, UndoRecord{kind, had, vertex, label, old});
    if (kind == UndoRecord::Kind::adjacency) {
        push_candidate(tail, vertex, label, value);
    }
}

// The partner the scan of u's list would choose: the heaviest entry of weight >= 0 to a label
// above u not taken in this step, the smallest label among equal weights.
vertex_id choose_partner(CoarseningTail& tail, vertex_id u, std::uint64_t stamp) {
    const LabelMap& list = tail.adjacency[u];
    if (list.size() < heap_degree) {
        vertex_id candidate = no_vertex;
        weight best = -1;
        list.for_each([&](vertex_id y, weight w) {
            if (y > u && tail.taken[y] != stamp && (w > best || (w == best && candidate != no_vertex && y < candidate))) {
                best = w;
                candidate = y;
            }
        });
        return candidate;
    }
    auto& heap = tail.heaviest[u];
    if (heap.empty() || heap.size() > 2 * list.size() + heap_degree) {
        // (Re)build from the list: stale entries would otherwise pile up.
        heap.clear();
        list.for_each([&](vertex_id y, weight w) {
            if (y > u) {
                heap.emplace_back(w, y);
            }
        });
        heap.emplace_back(std::numeric_limits<weight>::min(), no_vertex);  // keeps the heap non-empty
        std::make_heap(heap.begin(), heap.end(), lighter);
    }
    std::vector<std::pair<weight, vertex_id>> passed;  // current but taken in this step
    vertex_id candidate = no_vertex;
    while (heap.front().second != no_vertex) {
        const auto top = heap.front();
        const weight* current = list.find(top.second);
        const bool stale = current == nullptr || *current != top.first;
        if (!stale && top.first < 0) {
            break;  // every remaining entry is negative: never chosen
        }
        std::pop_heap(heap.begin(), heap.end(), lighter);
        heap.pop_back();
        if (stale) {
            continue;
        }
        if (tail.taken[top.second] == stamp) {
            passed.push_back(top);
            continue;
        }
        candidate = top.second;
        passed.push_back(top);
        break;
    }
    for (const auto& entry : passed) {
        heap.push_back(entry);
        std::push_heap(heap.begin(), heap.end(), lighter);
    }
    return candidate;
}

void erase_entry(CoarseningTail& tail, UndoRecord::Kind kind, vertex_id vertex, vertex_id label) {
    LabelMap& map = kind == UndoRecord::Kind::adjacency ? tail.adjacency[vertex] : tail.in_neighbours[vertex];
    weight old = 0;
    if (map.erase(label, old)) {
        append(tail.log, UndoRecord{kind, true, vertex, label, old});
    }
}

// Contracts the pair into `kept`: its vertex weight, its out-entries and the entries naming it.
// Pairs of one step are disjoint, and contraction sums every entry between two groups, so merging
// them one after another gives the same graph as contracting them all at once.
void merge(CoarseningTail& tail, Merge pair, std::vector<vertex_id>& next_dirty) {
    using Kind = UndoRecord::Kind;
    const vertex_id u = pair.kept;
    const vertex_id v = pair.absorbed;
    // Every list below belongs to a neighbour, anywhere in memory: the maps are read ahead, then
    // the slots where their searches start, so that the reads overlap instead of queueing.
    tail.adjacency[v].for_each([&](vertex_id y, weight) { prefetch(&tail.in_neighbours[y]); });
    tail.in_neighbours[v].for_each([&](vertex_id y, weight) { prefetch(&tail.adjacency[y]); });
    tail.adjacency[v].for_each([&](vertex_id y, weight) {
        tail.in_neighbours[y].prefetch_home(v);
        tail.adjacency[u].prefetch_home(y);
    });
    tail.in_neighbours[v].for_each([&](vertex_id y, weight) {
        tail.adjacency[y].prefetch_home(v);
        tail.adjacency[y].prefetch_home(u);
    });
    append(tail.log, UndoRecord{Kind::vertex_weight, true, u, 0, tail.vwgt[u]});
    tail.vwgt[u] = wrap_add(tail.vwgt[u], tail.vwgt[v]);

    // v's own entries move to u; v -> u falls inside the group.
    tail.adjacency[v].for_each([&](vertex_id y, weight w) {
        erase_entry(tail, Kind::in_neighbour, y, v);
        if (y == u) {
            return;
        }
        const weight* current = tail.adjacency[u].find(y);
        set_entry(tail, Kind::adjacency, u, y, wrap_add(current != nullptr ? *current : 0, w));
        set_entry(tail, Kind::in_neighbour, y, u, 0);
    });
    // Entries naming v now name u; u -> v falls inside the group. Only these lists change, so
    // only their owners (and u) can pair at the next step.
    tail.in_neighbours[v].for_each([&](vertex_id y, weight) {
        const weight w = *tail.adjacency[y].find(v);
        erase_entry(tail, Kind::adjacency, y, v);
        if (y == u) {
            return;
        }
        const weight* current = tail.adjacency[y].find(u);
        set_entry(tail, Kind::adjacency, y, u, wrap_add(current != nullptr ? *current : 0, w));
        set_entry(tail, Kind::in_neighbour, u, y, 0);
        next_dirty.push_back(y);
    });
    // v's own maps are left as they are: nothing names v any more, and undo needs them intact.
    tail.alive[v] = 0;
    append(tail.log, UndoRecord{Kind::removal, true, v, 0, 0});
    next_dirty.push_back(u);
}

}  // namespace

CoarseningTail start_tail(const Graph& graph) {
    const vertex_id n = graph.n;
    CoarseningTail tail;
    tail.adjacency.resize(n);
    tail.in_neighbours.resize(n);
    tail.vwgt = filled<weight>(n, 1);
    tail.alive = filled<unsigned char>(n, 1);
    tail.taken = filled<std::uint64_t>(n, 0);
    tail.heaviest.resize(n);
    tail.alive_count = n;
    require(graph.adjwgt.size() == graph.adjncy.size(), "a coarsening tail needs explicit edge weights");
    for (vertex_id u = 0; u < n; ++u) {
        tail.vwgt[u] = vertex_weight(graph, u);
        const vertex_id start = at(graph.xadj, u, "xadj");
        const vertex_id end = at(graph.xadj, u + 1, "xadj");
        require(start <= end && end <= graph.adjncy.size(), "a coarsening tail needs consistent offsets");
        for (vertex_id j = start; j < end; ++j) {
            const vertex_id v = graph.adjncy[j];
            require(v < n && v != u, "a coarsening tail needs lists without self-loops");
            weight old = 0;
            require(!tail.adjacency[u].set(v, graph.adjwgt[j], old), "a coarsening tail needs distinct neighbours");
            tail.in_neighbours[v].set(u, 0, old);
        }
    }
    // Every vertex may pair at the first step.
    tail.dirty.resize(n);
    for (vertex_id u = 0; u < n; ++u) {
        tail.dirty[u] = u;
    }
    return tail;
}

// Heavy-edge matching in ascending label order, visiting only the dirty labels. A label that is
// not dirty kept its list since the last step, when it formed no pair; each of its neighbours
// above it with an entry of weight >= 0 was then taken by a smaller label, and so absorbed,
// which would have changed the list. So such a label has no entry of weight >= 0 to a label above
// it, and can never choose a partner: only dirty labels can, and only they are visited. (All
// labels are dirty at the first step.) Among equal weights the plain scan keeps the first entry of
// a list sorted by neighbour id, that is the smallest label, which is the tie rule used here.
std::uint64_t tail_step(CoarseningTail& tail) {
    std::vector<vertex_id>& dirty = tail.dirty;
    std::sort(dirty.begin(), dirty.end());
    dirty.erase(std::unique(dirty.begin(), dirty.end()), dirty.end());
    const std::uint64_t stamp = ++tail.stamp;
    TailStep step;
    for (std::size_t i = 0; i < dirty.size(); ++i) {
        // The lists of the labels a few places ahead, read before they are scanned.
        if (i + 8 < dirty.size()) {
            prefetch(&tail.adjacency[dirty[i + 8]]);
        }
        if (i + 4 < dirty.size()) {
            tail.adjacency[dirty[i + 4]].prefetch_slots();
        }
        const vertex_id u = dirty[i];
        if (tail.alive[u] == 0 || tail.taken[u] == stamp) {
            continue;
        }
        const vertex_id candidate = choose_partner(tail, u, stamp);
        if (candidate != no_vertex) {
            tail.taken[u] = stamp;
            tail.taken[candidate] = stamp;
            step.pairs.push_back(Merge{u, candidate});
        }
    }
    if (step.pairs.empty()) {
        return 0;
    }
    step.log_begin = tail.log.size();
    std::vector<vertex_id> next_dirty;
    for (const Merge pair : step.pairs) {
        merge(tail, pair, next_dirty);
    }
    tail.dirty = std::move(next_dirty);
    tail.alive_count -= step.pairs.size();
    const std::uint64_t formed = step.pairs.size();
    tail.steps.push_back(std::move(step));
    return formed;
}

void undo_tail_step(CoarseningTail& tail) {
    undo_last_step(tail, [](vertex_id, vertex_id, weight, weight) {});
}

Graph tail_graph(const CoarseningTail& tail, std::vector<vertex_id>& labels) {
    const vertex_id n = tail.alive.size();
    labels.clear();
    labels.reserve(tail.alive_count);
    std::vector<vertex_id> rank = filled<vertex_id>(n, no_vertex);
    for (vertex_id u = 0; u < n; ++u) {
        if (tail.alive[u] != 0) {
            rank[u] = labels.size();
            labels.push_back(u);
        }
    }
    Graph graph;
    graph.n = labels.size();
    graph.xadj = filled<vertex_id>(graph.n + 1, 0);
    reserve_checked(graph.vwgt, graph.n);
    std::uint64_t entries = 0;
    for (const vertex_id u : labels) {
        entries += tail.adjacency[u].size();
    }
    reserve_checked(graph.adjncy, entries);
    reserve_checked(graph.adjwgt, entries);
    std::vector<std::pair<vertex_id, weight>> list;
    for (vertex_id i = 0; i < graph.n; ++i) {
        const vertex_id u = labels[i];
        graph.vwgt.push_back(tail.vwgt[u]);
        list.clear();
        tail.adjacency[u].for_each([&](vertex_id y, weight w) { list.emplace_back(rank[y], w); });
        std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [y, w] : list) {
            graph.adjncy.push_back(y);
            graph.adjwgt.push_back(w);
        }
        graph.xadj[i + 1] = graph.adjncy.size();
    }
    return graph;
}

// A step that pairs fewer than one vertex in `tail_share` moves to the tail: past that point a
// whole new level costs far more than the few merges that make it.
constexpr vertex_id tail_share = 16;

Hierarchy build_hierarchy(const Graph& graph, vertex_id threshold, double* tail_seconds) {
    Hierarchy hierarchy;
    bool slowed = false;
    hierarchy.levels = coarsen_explicit(graph, threshold, tail_share, slowed);
    const auto start = std::chrono::steady_clock::now();
    if (slowed) {
        hierarchy.tail = start_tail(hierarchy.levels.back().coarse_graph);
        hierarchy.has_tail = true;
        while (hierarchy.tail.alive_count > threshold && tail_step(hierarchy.tail) > 0) {
        }
        hierarchy.tail.heaviest = {};  // only matching reads them
    }
    if (tail_seconds != nullptr) {
        *tail_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    return hierarchy;
}

std::vector<vertex_id> last_step_map(const CoarseningTail& tail) {
    require(!tail.steps.empty(), "no coarsening step recorded");
    const vertex_id n = tail.alive.size();
    std::vector<vertex_id> root = filled<vertex_id>(n, no_vertex);
    for (vertex_id u = 0; u < n; ++u) {
        if (tail.alive[u] != 0) {
            root[u] = u;
        }
    }
    for (const Merge pair : tail.steps.back().pairs) {
        root[pair.absorbed] = pair.kept;
    }
    std::vector<vertex_id> coarse_rank = filled<vertex_id>(n, no_vertex);
    vertex_id next = 0;
    for (vertex_id u = 0; u < n; ++u) {
        if (tail.alive[u] != 0) {
            coarse_rank[u] = next++;
        }
    }
    std::vector<vertex_id> map;
    for (vertex_id u = 0; u < n; ++u) {
        if (root[u] != no_vertex) {
            map.push_back(coarse_rank[root[u]]);
        }
    }
    return map;
}

}  // namespace kerfa
