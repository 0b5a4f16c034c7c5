// Refinement back through the coarsening tail: each level undone, and refined only where the
// plain refinement could move something.
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "hierarchy.hpp"
#include "refine.hpp"

namespace kerfa {

namespace {

// What refinement leaves behind at a tail level, kept per label: its part, its internal weight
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
struct TailParts {
    std::uint64_t nparts = 0;
    weight max_part_weight = 0;
    std::vector<part_id> part;             // per label
    std::vector<weight> internal;          // per label
    std::vector<LabelMap> connection;      // per label: other part -> summed entry weight
    std::vector<weight> part_weight;       // per part
    bool fixed_point = false;
};

void add_connection(TailParts& state, vertex_id x, part_id q, weight w) {
    if (q == state.part[x]) {
        state.internal[x] = wrap_add(state.internal[x], w);
        return;
    }
    LabelMap& map = state.connection[x];
    const weight* current = map.find(q);
    weight old = 0;
    const weight sum = wrap_add(current != nullptr ? *current : 0, w);
    if (sum == 0) {
        map.erase(q, old);  // a sum of 0 is no connection at all
    } else {
        map.set(q, sum, old);
    }
}

void gather(const CoarseningTail& tail, TailParts& state, vertex_id x) {
    state.internal[x] = 0;
    state.connection[x] = LabelMap{};
    tail.adjacency[x].for_each([&](vertex_id y, weight w) { add_connection(state, x, state.part[y], w); });
}

// Whether x has a move the plain step could make: some connection > 0, and a part with a
// non-zero connection that can take x's weight, with connection - internal > 0.
bool has_move(const CoarseningTail& tail, const TailParts& state, vertex_id x) {
    bool positive = false;
    state.connection[x].for_each([&](vertex_id, weight sum) { positive = positive || sum > 0; });
    if (!positive) {
        return false;
    }
    bool found = false;
    state.connection[x].for_each([&](vertex_id q, weight sum) {
        found = found || (wrap_add(state.part_weight[q], tail.vwgt[x]) <= state.max_part_weight &&
                          wrap_sub(sum, state.internal[x]) > 0);
    });
    return found;
}

// Everything from the part vector of the tail's current level, in O(level size).
void rebuild(const CoarseningTail& tail, TailParts& state) {
    std::fill(state.part_weight.begin(), state.part_weight.end(), 0);
    const vertex_id n = tail.alive.size();
    for (vertex_id x = 0; x < n; ++x) {
        if (tail.alive[x] != 0) {
            state.part_weight[state.part[x]] = wrap_add(state.part_weight[state.part[x]], tail.vwgt[x]);
        }
    }
    state.fixed_point = true;
    for (vertex_id x = 0; x < n; ++x) {
        if (tail.alive[x] != 0) {
            gather(tail, state, x);
        }
    }
    for (vertex_id x = 0; x < n && state.fixed_point; ++x) {
        state.fixed_point = tail.alive[x] == 0 || !has_move(tail, state, x);
    }
}

// refine_kway on the explicit graph of the tail's current level, then the state rebuilt from it.
void refine_level(CoarseningTail& tail, TailParts& state, std::uint64_t max_passes) {
    std::vector<vertex_id> labels;
    const Graph level = tail_graph(tail, labels);
    std::vector<part_id> part = filled<part_id>(labels.size(), 0);
    for (vertex_id i = 0; i < labels.size(); ++i) {
        part[i] = state.part[labels[i]];
    }
    refine_kway(level, part, state.nparts, max_passes);
    for (vertex_id i = 0; i < labels.size(); ++i) {
        state.part[labels[i]] = part[i];
    }
    rebuild(tail, state);
}

}  // namespace

std::vector<part_id> refine_through_tail(CoarseningTail& tail, std::span<const part_id> coarsest_part,
                                         std::uint64_t nparts, std::uint64_t max_passes, std::uint64_t full_every,
                                         std::uint64_t* levels_refined) {
    const vertex_id n = tail.alive.size();
    TailParts state;
    state.nparts = nparts;
    state.part = filled<part_id>(n, 0);
    state.internal = filled<weight>(n, 0);
    state.connection.resize(n);
    state.part_weight = filled<weight>(nparts, 0);
    {
        vertex_id i = 0;
        for (vertex_id x = 0; x < n; ++x) {
            if (tail.alive[x] != 0) {
                const part_id p = at(coarsest_part, i++, "part");
                require(p < nparts, "part id not below nparts");
                state.part[x] = p;
            }
        }
    }
    weight total = 0;
    for (vertex_id x = 0; x < n; ++x) {
        if (tail.alive[x] != 0) {
            total = wrap_add(total, tail.vwgt[x]);
        }
    }
    // Every level of the tail has the same total weight, so the same bound.
    state.max_part_weight = max_part_weight_for(total, nparts);
    rebuild(tail, state);

    std::vector<unsigned char> reborn = filled<unsigned char>(n, 0);
    for (std::uint64_t undone = 1; !tail.steps.empty(); ++undone) {
        const std::vector<Merge> pairs = tail.steps.back().pairs;
        for (const Merge pair : pairs) {
            state.part[pair.absorbed] = state.part[pair.kept];
            reborn[pair.absorbed] = 1;
        }
        undo_last_step(tail, [&](vertex_id x, vertex_id y, weight now, weight restored) {
            if (reborn[x] == 0) {
                add_connection(state, x, state.part[y], wrap_sub(restored, now));
            }
        });
        bool skip = state.fixed_point && (full_every == 0 || undone % full_every != 0);
        for (const Merge pair : pairs) {
            reborn[pair.absorbed] = 0;
            gather(tail, state, pair.absorbed);
        }
        for (const Merge pair : pairs) {
            skip = skip && !has_move(tail, state, pair.kept) && !has_move(tail, state, pair.absorbed);
        }
        if (!skip && max_passes > 0) {
            refine_level(tail, state, max_passes);
            if (levels_refined != nullptr) {
                ++*levels_refined;
            }
        }
    }
    return std::move(state.part);
}

}  // namespace kerfa
