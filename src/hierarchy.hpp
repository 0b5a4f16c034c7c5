// The slow tail of coarsening: one graph changed in place, with an undo log, instead of a graph per level.
//
// On graphs whose ids do not follow their geometry, heavy-edge matching soon lets one coarse vertex
// absorb most of the weight, and from then on each level differs from the last in a handful of
// vertices. Storing every such level whole costs memory that grows with the square of the graph.
// Here the levels after a given explicit graph are kept as that graph, edited in place merge by
// merge, plus a log that undoes one level at a time on the way back.
//
// Vertices keep the ids they had in the explicit graph the tail started from ("labels"). A level's
// own vertex ids are the ranks of its live labels: contraction numbers groups by their smallest
// member, so label order is id order at every level, and every tie that the stages break by
// lowest vertex id is broken identically by lowest label.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "checked.hpp"
#include "coarsen.hpp"
#include "graph.hpp"

namespace kerfa {

// Open-addressing map from a label to a weight. Iteration order depends on the hashing; nothing
// read from it depends on that order (sums, and maxima with ties broken by label).
class LabelMap {
public:
    [[nodiscard]] const weight* find(vertex_id label) const;
    // Returns whether the label was present and, if so, its old value in `old`.
    bool set(vertex_id label, weight value, weight& old);
    bool erase(vertex_id label, weight& old);
    [[nodiscard]] std::uint64_t size() const { return size_; }
    // Asks for the slot where a search for `label` starts, ahead of the search.
    void prefetch_home(vertex_id label) const;
    // Asks for the first few cache lines of the slots (all of them for a short list).
    void prefetch_slots() const;

    template <class Visit>
    void for_each(Visit&& visit) const {
        for (const Slot& slot : slots_) {
            if (slot.label < tombstone) {
                visit(slot.label, slot.value);
            }
        }
    }

private:
    struct Slot {
        vertex_id label;
        weight value;
    };
    static constexpr vertex_id empty = UINT64_MAX;
    static constexpr vertex_id tombstone = UINT64_MAX - 1;

    [[nodiscard]] std::size_t home(vertex_id label) const;
    void grow();

    std::vector<Slot> slots_;
    std::uint64_t size_ = 0;
    std::uint64_t used_ = 0;  // live slots plus tombstones
};

struct Merge {
    vertex_id kept;      // the smaller label; the group keeps it
    vertex_id absorbed;  // the partner, gone from the coarser level
};

// One change to undo: an adjacency entry, an in-neighbour mark, a vertex weight or a removal.
struct UndoRecord {
    enum class Kind : std::uint8_t { adjacency, in_neighbour, vertex_weight, removal };
    Kind kind;
    bool had;  // the entry existed before the change
    vertex_id vertex;
    vertex_id label;
    weight old;
};

struct TailStep {
    std::vector<Merge> pairs;  // in ascending order of `kept`
    std::size_t log_begin = 0;
};

struct CoarseningTail {
    std::vector<LabelMap> adjacency;     // out-entries of each label: neighbour label -> weight
    std::vector<LabelMap> in_neighbours; // labels whose lists name this one
    std::vector<weight> vwgt;
    std::vector<unsigned char> alive;
    vertex_id alive_count = 0;
    std::vector<vertex_id> dirty;        // the only labels that can pair at the next step
    std::vector<std::uint64_t> taken;    // step stamp of the last step that matched the label
    std::uint64_t stamp = 0;
    std::vector<TailStep> steps;
    std::vector<UndoRecord> log;
    // For labels with long lists, the candidates of matching as a lazy max-heap of
    // (weight, label): an entry is current while the list still holds that weight for the label.
    std::vector<std::vector<std::pair<weight, vertex_id>>> heaviest;
};

// The whole hierarchy of coarsen(graph, threshold): explicit levels while each step still removes
// a good share of the vertices, then the tail for the slow rest. The levels are exactly those of
// coarsen(); only their storage differs.
struct Hierarchy {
    std::vector<CoarseLevel> levels;   // finest first, explicit
    bool has_tail = false;
    CoarseningTail tail;               // levels after the last explicit one, when has_tail
};

// `tail_seconds`, when given, receives the time spent on the tail.
[[nodiscard]] Hierarchy build_hierarchy(const Graph& graph, vertex_id threshold, double* tail_seconds = nullptr);

// Starts a tail from a contraction result: lists without self-loops or repeated neighbours and
// with explicit weights (an InternalError otherwise).
[[nodiscard]] CoarseningTail start_tail(const Graph& graph);

// One coarsening step in place (heavy-edge matching, then contraction). Returns the number of
// pairs formed; a step that forms none changes nothing and records nothing.
std::uint64_t tail_step(CoarseningTail& tail);

// Reverts the last recorded step.
void undo_tail_step(CoarseningTail& tail);

// Reverts the last recorded step; `on_entry(vertex, label, now, restored)` sees every adjacency
// entry the undo changes, vertex's entry for label going from `now` to `restored` (0 standing for
// no entry). The records name labels all over the tail, so the maps they touch are read ahead:
// first the map itself, a few records later the slot where its search starts.
template <class OnEntry>
inline void undo_last_step(CoarseningTail& tail, OnEntry&& on_entry) {
    require(!tail.steps.empty(), "no coarsening step to undo");
    const TailStep& step = tail.steps.back();
    const auto map_of = [&tail](const UndoRecord& record) -> LabelMap& {
        return record.kind == UndoRecord::Kind::adjacency ? tail.adjacency[record.vertex]
                                                          : tail.in_neighbours[record.vertex];
    };
    constexpr std::size_t far = 16;
    constexpr std::size_t near = 8;
    for (std::size_t k = tail.log.size(); k > step.log_begin; --k) {
        if (k > step.log_begin + far) {
            const UndoRecord& ahead = tail.log[k - 1 - far];
            if (ahead.kind == UndoRecord::Kind::adjacency || ahead.kind == UndoRecord::Kind::in_neighbour) {
                prefetch(&map_of(ahead));
            }
        }
        if (k > step.log_begin + near) {
            const UndoRecord& ahead = tail.log[k - 1 - near];
            if (ahead.kind == UndoRecord::Kind::adjacency || ahead.kind == UndoRecord::Kind::in_neighbour) {
                map_of(ahead).prefetch_home(ahead.label);
            }
        }
        const UndoRecord& record = tail.log[k - 1];
        weight ignored = 0;
        switch (record.kind) {
            case UndoRecord::Kind::adjacency:
            case UndoRecord::Kind::in_neighbour: {
                LabelMap& map = map_of(record);
                if (record.kind == UndoRecord::Kind::adjacency) {
                    const weight* now = map.find(record.label);
                    on_entry(record.vertex, record.label, now != nullptr ? *now : 0, record.had ? record.old : 0);
                }
                if (record.had) {
                    map.set(record.label, record.old, ignored);
                } else {
                    map.erase(record.label, ignored);
                }
                break;
            }
            case UndoRecord::Kind::vertex_weight:
                tail.vwgt[record.vertex] = record.old;
                break;
            case UndoRecord::Kind::removal:
                tail.alive[record.vertex] = 1;
                break;
        }
    }
    tail.log.resize(step.log_begin);
    tail.alive_count += step.pairs.size();
    tail.steps.pop_back();
}

// Walks the tail back to the graph it started from, refining at every level exactly as
// refine_kway(level graph, projected part, nparts, max_passes) would, and returns the part vector
// of that first graph. `coarsest_part` is the refined vector of the tail's current level, in the
// ids of tail_graph(). A non-zero `full_every` refines every level whose distance from the
// coarsest is a multiple of it in full, even where the result is known without it: the answer is
// the same, which the tests check. `levels_refined`, when given, receives the number of levels
// refined in full.
[[nodiscard]] std::vector<part_id> refine_through_tail(CoarseningTail& tail, std::span<const part_id> coarsest_part,
                                                       std::uint64_t nparts, std::uint64_t max_passes,
                                                       std::uint64_t full_every = 0,
                                                       std::uint64_t* levels_refined = nullptr);

// The current level as an explicit graph; `labels` receives the live labels in ascending order
// (vertex i of the graph is labels[i]).
[[nodiscard]] Graph tail_graph(const CoarseningTail& tail, std::vector<vertex_id>& labels);

// The fine_to_coarse map of the last recorded step, in the ids of the two levels it joins.
[[nodiscard]] std::vector<vertex_id> last_step_map(const CoarseningTail& tail);

}  // namespace kerfa
