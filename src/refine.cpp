// K-way refinement: greedy single-vertex moves of positive gain under the balance bound.
#include "refine.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace kerfa {

weight max_part_weight_for(weight total, std::uint64_t nparts) {
    constexpr double two_to_63 = 9223372036854775808.0;
    double quotient = 0.0;
    if (nparts == 0) {
        // What IEEE division by zero gives, spelled out: C++ leaves x / 0.0 undefined.
        constexpr double infinity = std::numeric_limits<double>::infinity();
        quotient = total == 0 ? std::numeric_limits<double>::quiet_NaN() : (total > 0 ? infinity : -infinity);
    } else {
        // In exactly this order (the build forbids fused multiply-add): for total 20 and 3 parts
        // the product is exactly 21.0 and the bound 7, where dividing first would give 8.
        quotient = static_cast<double>(total) * 1.05 / static_cast<double>(nparts);
    }
    const double bound = std::ceil(quotient);
    if (std::isnan(bound)) {
        return 0;
    }
    if (bound >= two_to_63) {
        return std::numeric_limits<weight>::max();
    }
    if (bound <= -two_to_63) {
        return std::numeric_limits<weight>::min();
    }
    return static_cast<weight>(bound);
}

namespace {

// Why the incremental form below selects exactly the move of the plain step
// ---------------------------------------------------------------------------
// The plain step rescans every unlocked vertex v, sums its entries into `internal_weight` (own
// part) and `connection[j]` (other parts), skips v unless some connection is > 0, and takes the
// admissible (v, j) with the largest gain connection[j] - internal_weight: ties to the lowest v,
// then the lowest j. The pass goes on only when that gain is > 0. So the step is exactly
//
//     the maximum of (gain desc, v asc, j asc) over all candidates with gain > 0,
//
// where a candidate is (v, j) with v unlocked, some connection of v > 0, connection[j] != 0,
// j != part[v], and the pass ends when no admissible candidate exists: moves of gain <= 0 can be
// dropped from consideration altogether.
//
// 1. Connections. Every unlocked vertex keeps `internal` and a list of (part, sum) for the parts
//    whose sum is non-zero; a sum that returns to 0 leaves the list, which is how the plain array
//    treats it (zero is zero, however it was reached). `positive` counts the sums > 0. When u
//    moves p -> q, each x with entries naming u moves their summed weight from p to q in its own
//    books (from or into `internal` when p or q is x's part). The sums wrap, and wrapping
//    addition is associative and commutative, so the incremental values equal the rescanned ones
//    bit for bit. The entries naming u come from a transpose of the lists, so lists need not be
//    symmetric. A locked vertex is never examined again in the pass and is not updated.
//
// 2. Candidates by receiving part. For each part j a treap holds exactly the candidates (v, j) of
//    gain > 0 as defined above, each with its current gain; it is ordered by (w, v), where w is
//    the vertex weight of v as raw 64-bit pattern, and every node carries the best (gain desc,
//    v asc) node of its subtree. Whenever a vertex's connections, internal weight or eligibility
//    change, its nodes are inserted, erased or regained, so the invariant holds after every move.
//
// 3. Admissibility. (v, j) is admissible when part_weight[j] + w(v) <= max_part_weight, a
//    wrapping sum and a signed comparison. Flipping the sign bit maps signed order onto unsigned
//    order, so the test reads (c + w) mod 2^64 <= F with c = part_weight[j] + 2^63 and
//    F = max_part_weight + 2^63: the admissible w form ONE cyclic interval [-c, -c + F] of the
//    64-bit patterns, at most two ordinary intervals. This holds for every weight, zero and
//    negative vertex weights and wrap-around included (a negative weight lightens the receiving
//    part; nothing here assumes otherwise). The best admissible candidate of part j is thus a
//    range maximum over at most two key ranges of its treap, asked afresh whenever part_weight[j]
//    or the treap changes. No move is ever lost: a candidate that is inadmissible now simply lies
//    outside the range and is found again when the part gets lighter.
//
// 4. Across parts. A tournament tree over the parts holds each part's best admissible candidate
//    and returns the maximum by (gain desc, v asc, j asc). A vertex's best admissible target may
//    change whenever any part's weight changes; that needs no per-vertex work, because each of its
//    targets lives in its own part's treap and is judged against that part's current weight. The
//    tournament's winner is the maximum over all admissible candidates of gain > 0: the plain
//    step's move, or the end of the pass when there is none.
//
// 5. Across passes. A fresh pass recomputes part weights (equal to the ones kept move by move:
//    wrapping sums are exact modulo 2^64, so the total and the bound are unchanged too), clears
//    the locks and rescans every vertex. A vertex that stayed unlocked through the last pass saw
//    every move of its neighbours and already holds what the rescan would give; only the vertices
//    locked in that pass missed moves. So the next pass gathers just those afresh, unlocks them
//    and reinserts their candidates: the state is exactly the one a fresh pass builds.
//
// Cost. The first pass is set up in O(n + m + parts) plus one treap insertion per candidate; each
// later pass costs only the rescans of the vertices that moved in the one before. A move of u
// costs, for each entry naming u, a scan of that neighbour's connection list (its distinct
// neighbouring parts, rarely more than a few; all of its candidates when its internal weight
// changes) and a treap update per changed candidate, then one range query and tournament update
// per touched part: O(log) each. A range that holds all or none of the vertex weights present
// needs no walk (always so with equal vertex weights).

constexpr std::uint32_t no_node = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t no_part = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t sign_bit = std::uint64_t{1} << 63;

// One candidate move (v into the treap's part): key (w, v), value gain, subtree best in `best`.
struct Node {
    std::uint64_t w = 0;  // vertex weight of v as raw bits
    vertex_id v = 0;
    weight gain = 0;
    std::uint32_t left = no_node;
    std::uint32_t right = no_node;
    std::uint32_t parent = no_node;
    std::uint32_t best = no_node;
    std::uint32_t priority = 0;
};

// One treap per part over a shared node pool, with parent links so that a node is reached from
// its id and a change climbs only as far as it matters. Priorities come from a fixed generator:
// they shape the trees, never a result.
struct CandidateTreaps {
    std::vector<Node> nodes;
    std::vector<std::uint32_t> free_nodes;
    std::vector<std::uint32_t> root;
    std::uint64_t state = 0x9e3779b97f4a7c15ULL;

    void reset(std::uint64_t parts) {
        nodes.clear();
        free_nodes.clear();
        root.assign(parts, no_node);
    }

    // Order of candidates within a part: larger gain, then lower vertex.
    [[nodiscard]] bool better(std::uint32_t a, std::uint32_t b) const {
        const Node& x = nodes[a];
        const Node& y = nodes[b];
        return x.gain > y.gain || (x.gain == y.gain && x.v < y.v);
    }
    [[nodiscard]] static bool key_less(const Node& a, const Node& b) {
        return a.w < b.w || (a.w == b.w && a.v < b.v);
    }
    void pull(std::uint32_t t) {
        Node& x = nodes[t];
        std::uint32_t best = t;
        if (x.left != no_node && better(nodes[x.left].best, best)) {
            best = nodes[x.left].best;
        }
        if (x.right != no_node && better(nodes[x.right].best, best)) {
            best = nodes[x.right].best;
        }
        x.best = best;
    }
    // Recomputes subtree bests from `t` upwards after the value of node `changed` changed (or it
    // left). Above a node whose best is the same as before and is not `changed`, nothing can
    // differ: every other value in those subtrees is as it was.
    void fix_up(std::uint32_t t, std::uint32_t changed) {
        while (t != no_node) {
            const std::uint32_t before = nodes[t].best;
            pull(t);
            if (nodes[t].best == before && before != changed) {
                return;
            }
            t = nodes[t].parent;
        }
    }
    // Puts `child` where `old` hung below `parent` (or at the root of `part`).
    void replace_child(std::uint64_t part, std::uint32_t parent, std::uint32_t old, std::uint32_t child) {
        if (child != no_node) {
            nodes[child].parent = parent;
        }
        if (parent == no_node) {
            root[part] = child;
        } else if (nodes[parent].left == old) {
            nodes[parent].left = child;
        } else {
            nodes[parent].right = child;
        }
    }
    // Lifts x above its parent, keeping the key order.
    void rotate_up(std::uint64_t part, std::uint32_t x) {
        const std::uint32_t p = nodes[x].parent;
        const std::uint32_t g = nodes[p].parent;
        if (nodes[p].left == x) {
            nodes[p].left = nodes[x].right;
            if (nodes[x].right != no_node) {
                nodes[nodes[x].right].parent = p;
            }
            nodes[x].right = p;
        } else {
            nodes[p].right = nodes[x].left;
            if (nodes[x].left != no_node) {
                nodes[nodes[x].left].parent = p;
            }
            nodes[x].left = p;
        }
        nodes[p].parent = x;
        replace_child(part, g, p, x);
        pull(p);
        pull(x);
    }
    std::uint32_t merge(std::uint32_t a, std::uint32_t b) {
        if (a == no_node) {
            return b;
        }
        if (b == no_node) {
            return a;
        }
        if (nodes[a].priority >= nodes[b].priority) {
            const std::uint32_t r = merge(nodes[a].right, b);
            nodes[a].right = r;
            nodes[r].parent = a;
            pull(a);
            return a;
        }
        const std::uint32_t l = merge(a, nodes[b].left);
        nodes[b].left = l;
        nodes[l].parent = b;
        pull(b);
        return b;
    }

    std::uint32_t insert(std::uint64_t part, std::uint64_t w, vertex_id v, weight gain) {
        // splitmix64: a fixed, well-spread sequence of priorities.
        state += 0x9e3779b97f4a7c15ULL;
        std::uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        z ^= z >> 31;
        std::uint32_t id = 0;
        if (!free_nodes.empty()) {
            id = free_nodes.back();
            free_nodes.pop_back();
        } else {
            require(nodes.size() < no_node, "too many candidate moves");
            id = static_cast<std::uint32_t>(nodes.size());
            nodes.emplace_back();
        }
        nodes[id] = Node{w, v, gain, no_node, no_node, no_node, id, static_cast<std::uint32_t>(z >> 32)};
        // As a leaf in key order, then up by priority.
        std::uint32_t t = root[part];
        if (t == no_node) {
            root[part] = id;
            return id;
        }
        while (true) {
            std::uint32_t& next = key_less(nodes[id], nodes[t]) ? nodes[t].left : nodes[t].right;
            if (next == no_node) {
                next = id;
                nodes[id].parent = t;
                break;
            }
            t = next;
        }
        while (nodes[id].parent != no_node && nodes[id].priority > nodes[nodes[id].parent].priority) {
            rotate_up(part, id);
        }
        fix_up(nodes[id].parent, id);
        return id;
    }
    void erase(std::uint64_t part, std::uint32_t id) {
        const std::uint32_t parent = nodes[id].parent;
        replace_child(part, parent, id, merge(nodes[id].left, nodes[id].right));
        fix_up(parent, id);
        free_nodes.push_back(id);
    }
    void set_gain(std::uint32_t id, weight gain) {
        nodes[id].gain = gain;
        fix_up(id, id);
    }

    // The best node whose w lies in [lo, hi], or no_node. Walks the two boundary paths below the
    // node where the searches for lo and hi part; whole subtrees between them count by their best.
    [[nodiscard]] std::uint32_t best_in(std::uint64_t part, std::uint64_t lo, std::uint64_t hi) const {
        std::uint32_t t = root[part];
        while (t != no_node && (nodes[t].w < lo || nodes[t].w > hi)) {
            t = nodes[t].w < lo ? nodes[t].right : nodes[t].left;
        }
        if (t == no_node) {
            return no_node;
        }
        std::uint32_t best = t;
        const auto consider = [&](std::uint32_t c) {
            if (c != no_node && better(nodes[c].best, best)) {
                best = nodes[c].best;
            }
        };
        for (std::uint32_t y = nodes[t].left; y != no_node;) {
            if (nodes[y].w >= lo) {
                if (better(y, best)) {
                    best = y;
                }
                consider(nodes[y].right);
                y = nodes[y].left;
            } else {
                y = nodes[y].right;
            }
        }
        for (std::uint32_t y = nodes[t].right; y != no_node;) {
            if (nodes[y].w <= hi) {
                if (better(y, best)) {
                    best = y;
                }
                consider(nodes[y].left);
                y = nodes[y].right;
            } else {
                y = nodes[y].left;
            }
        }
        return best;
    }
};

// A tournament tree over the parts: each leaf holds its part's best admissible candidate, each
// inner node the better of its children by (gain desc, v asc, part asc).
struct PartTournament {
    std::uint64_t leaves = 1;
    std::vector<std::uint64_t> winner;  // a part, or no_part
    std::vector<std::uint8_t> has;
    std::vector<weight> gain;
    std::vector<vertex_id> vertex;

    void reset(std::uint64_t parts) {
        leaves = 1;
        while (leaves < parts) {
            leaves *= 2;
        }
        winner.assign(2 * leaves, no_part);
        has.assign(parts, 0);
        gain.assign(parts, 0);
        vertex.assign(parts, 0);
    }
    [[nodiscard]] std::uint64_t pick(std::uint64_t a, std::uint64_t b) const {
        if (a == no_part || has[a] == 0) {
            return (b != no_part && has[b] != 0) ? b : no_part;
        }
        if (b == no_part || has[b] == 0) {
            return a;
        }
        if (gain[a] != gain[b]) {
            return gain[a] > gain[b] ? a : b;
        }
        if (vertex[a] != vertex[b]) {
            return vertex[a] < vertex[b] ? a : b;
        }
        return a < b ? a : b;
    }
    void set_leaf(std::uint64_t part) { winner[leaves + part] = part; }
    void build() {
        for (std::uint64_t i = leaves - 1; i >= 1; --i) {
            winner[i] = pick(winner[2 * i], winner[2 * i + 1]);
        }
    }
    void update(std::uint64_t part) {
        for (std::uint64_t i = (leaves + part) / 2; i >= 1; i /= 2) {
            winner[i] = pick(winner[2 * i], winner[2 * i + 1]);
        }
    }
    [[nodiscard]] std::uint64_t top() const { return pick(winner[1], no_part); }
};

// A vertex's connection to one other part; `node` is its candidate in that part's treap.
struct Slot {
    std::uint64_t part = 0;
    weight sum = 0;
    std::uint32_t node = no_node;
};

// What a pass keeps per vertex: its slots are pool[begin .. begin + size).
struct VertexState {
    weight internal = 0;
    std::uint64_t begin = 0;
    std::uint64_t size = 0;
    std::uint64_t capacity = 0;
    std::uint64_t positive = 0;  // number of connection sums > 0
    bool locked = false;
};

// Everything fixed for the whole call: the validated graph, part ids renumbered densely and the
// vertex weights.
struct Fixed {
    const Graph* graph = nullptr;
    vertex_id n = 0;
    std::uint64_t parts = 0;             // number of dense part ids
    std::vector<part_id> raw_id;         // dense id -> caller's id; empty when they coincide
    std::vector<std::uint64_t> dense;    // dense part of every vertex id that occurs
    std::vector<weight> vertex_weight;   // per vertex
    std::uint64_t lowest_pattern = 0;    // least and greatest vertex weight as raw 64-bit patterns
    std::uint64_t highest_pattern = 0;
};

// Checks everything the plain loops would trip over, before any write: they read every vertex's
// entries in the first step of the first pass, and every later read repeats one of those.
Fixed prepare(const Graph& graph, std::span<const part_id> part, std::uint64_t nparts) {
    Fixed fixed;
    fixed.graph = &graph;
    const vertex_id n = graph.n;
    fixed.n = n;
    if (!graph.vwgt.empty() && graph.vwgt.size() < n) {
        fail_index("vwgt", graph.vwgt.size(), graph.vwgt.size());
    }
    for (vertex_id v = 0; v < n; ++v) {
        if (part[v] >= nparts) {
            fail("part id " + std::to_string(part[v]) + " of vertex " + std::to_string(v) + " not below " +
                 std::to_string(nparts));
        }
    }
    (void)at(graph.xadj, n, "xadj");
    const std::uint64_t entries = graph.adjncy.size();
    vertex_id highest = n - 1;  // highest vertex id that occurs
    for (vertex_id v = 0; v < n; ++v) {
        const vertex_id start = graph.xadj[v];
        const vertex_id end = graph.xadj[v + 1];
        if (start == end) {
            continue;  // nothing is read, wherever the offsets point
        }
        // An entry walk stops only at `end`; from a larger start it runs off adjncy.
        if (start > end || end > entries) {
            fail_index("adjncy", std::max(start, entries), entries);
        }
        if (!graph.adjwgt.empty() && end > graph.adjwgt.size()) {
            fail_index("adjwgt", graph.adjwgt.size(), graph.adjwgt.size());
        }
        for (vertex_id j = start; j < end; ++j) {
            const vertex_id x = graph.adjncy[j];
            if (x >= n) {
                // The plain loop adds to connection[part[x]], part[v] being below nparts.
                const part_id px = at(part, x, "part");
                if (px >= nparts) {
                    fail("part id " + std::to_string(px) + " of vertex " + std::to_string(x) + " not below " +
                         std::to_string(nparts));
                }
                highest = std::max(highest, x);
            }
        }
    }

    // Dense part ids. Only parts holding a vertex or a listed neighbour can ever weigh or
    // receive anything, so a huge nparts costs nothing; order is kept, so ties go the same way.
    fixed.dense = filled<std::uint64_t>(highest + 1, 0);
    const bool identity = nparts <= 2 * n + 64;
    if (identity) {
        fixed.parts = nparts;
        for (vertex_id x = 0; x <= highest; ++x) {
            fixed.dense[x] = x < n ? part[x] : 0;
        }
    } else {
        std::vector<part_id> ids(part.begin(), part.begin() + static_cast<std::ptrdiff_t>(n));
        for (vertex_id v = 0; v < n; ++v) {
            for (vertex_id j = graph.xadj[v]; j < graph.xadj[v + 1]; ++j) {
                if (graph.adjncy[j] >= n) {
                    ids.push_back(part[graph.adjncy[j]]);
                }
            }
        }
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        for (vertex_id v = 0; v < n; ++v) {
            const auto found = std::lower_bound(ids.begin(), ids.end(), part[v]);
            fixed.dense[v] = static_cast<std::uint64_t>(found - ids.begin());
        }
        fixed.parts = ids.size();
        fixed.raw_id = std::move(ids);
    }
    for (vertex_id v = 0; v < n; ++v) {
        for (vertex_id j = graph.xadj[v]; j < graph.xadj[v + 1]; ++j) {
            const vertex_id x = graph.adjncy[j];
            if (x >= n) {
                fixed.dense[x] = identity ? part[x]
                                          : static_cast<std::uint64_t>(
                                                std::lower_bound(fixed.raw_id.begin(), fixed.raw_id.end(), part[x]) -
                                                fixed.raw_id.begin());
            }
        }
    }

    fixed.vertex_weight = filled<weight>(n, 1);
    if (!graph.vwgt.empty()) {
        std::copy(graph.vwgt.begin(), graph.vwgt.begin() + static_cast<std::ptrdiff_t>(n), fixed.vertex_weight.begin());
    }
    fixed.lowest_pattern = std::numeric_limits<std::uint64_t>::max();
    for (const weight w : fixed.vertex_weight) {
        fixed.lowest_pattern = std::min(fixed.lowest_pattern, static_cast<std::uint64_t>(w));
        fixed.highest_pattern = std::max(fixed.highest_pattern, static_cast<std::uint64_t>(w));
    }

    return fixed;
}

// The refinement state, carried from pass to pass. Every index below was validated by
// `prepare`: vertex ids are below n or below dense.size(), dense part ids below `parts`.
struct Pass {
    const Fixed& fixed;
    std::span<part_id> part;
    std::vector<std::uint64_t>& dense;  // the current dense part of every vertex
    weight max_part_weight = 0;

    std::vector<weight> part_weight;
    std::vector<VertexState> vertex;  // one record, so that updating a neighbour is one fetch
    std::vector<Slot> pool;
    std::vector<std::uint64_t> seen;      // per part: the `mark` of the list that last got a slot
    std::vector<std::uint64_t> seen_slot;
    CandidateTreaps treaps;
    PartTournament tournament;
    std::vector<std::uint64_t> dirty_stamp;
    std::vector<std::uint64_t> dirty;
    std::uint64_t stamp = 0;
    std::uint64_t mark = 0;        // one per gathered list, for `seen`
    std::vector<vertex_id> moved;  // the vertices locked in this pass
    // The transpose of the lists, built before the first move: many calls make none.
    bool transposed = false;
    std::vector<std::uint64_t> in_begin;  // offsets (n + 1)
    std::vector<vertex_id> in_source;     // x for every entry x -> u, x != u, both below n
    std::vector<weight> in_weight;        // that entry's weight

    Pass(const Fixed& fixed_, std::span<part_id> part_, std::vector<std::uint64_t>& dense_)
        : fixed(fixed_), part(part_), dense(dense_) {}

    // The first pass: part weights, bound, connections and candidates of every vertex.
    void start(std::uint64_t nparts) {
        const vertex_id n = fixed.n;
        const std::uint64_t parts = fixed.parts;
        part_weight.assign(parts, 0);
        for (vertex_id v = 0; v < n; ++v) {
            part_weight[dense[v]] = wrap_add(part_weight[dense[v]], fixed.vertex_weight[v]);
        }
        weight total = 0;
        for (const weight w : part_weight) {
            total = wrap_add(total, w);
        }
        max_part_weight = max_part_weight_for(total, nparts);
        refill(vertex, n, VertexState{});
        pool.clear();
        reserve_checked(pool, n);
        seen.assign(parts, 0);
        seen_slot.assign(parts, 0);
        mark = 0;
        const Graph& graph = *fixed.graph;
        for (vertex_id v = 0; v < n; ++v) {
            // The parts of the entries a few vertices ahead, read before they are needed
            // (every entry was validated by `prepare`).
            if (v + 4 < n) {
                const vertex_id start = graph.xadj[v + 4];
                const vertex_id end = std::min(graph.xadj[v + 5], start + 16);
                for (vertex_id j = start; j < end; ++j) {
                    prefetch(&dense[graph.adjncy[j]]);
                }
            }
            gather(v);
        }
        treaps.reset(parts);
        tournament.reset(parts);
        dirty_stamp.assign(parts, 0);
        dirty.clear();
        stamp = 1;
        for (vertex_id v = 0; v < n; ++v) {
            sync(v);
        }
        dirty.clear();
        for (std::uint64_t q = 0; q < parts; ++q) {
            evaluate(q);
            tournament.set_leaf(q);
        }
        tournament.build();
        moved.clear();
    }

    // Every later pass. Its fresh part weights equal the ones kept move by move (wrapping sums
    // are exact modulo 2^64), so the bound is unchanged too; a vertex that stayed unlocked saw
    // every move of its neighbours and is up to date. Only the vertices locked in the last pass
    // missed moves: they are gathered afresh and unlocked, exactly the state a fresh pass builds.
    void restart() {
        ++stamp;
        if (pool.size() > 2 * live_slots() + 1024) {
            compact();
        }
        for (const vertex_id v : moved) {
            vertex[v].locked = false;
            gather(v);
        }
        for (const vertex_id v : moved) {
            sync(v);
        }
        moved.clear();
        refresh_dirty();
    }

    // v's internal weight and connection list from its entries, placed at the end of the pool.
    void gather(vertex_id v) {
        const Graph& graph = *fixed.graph;
        const std::uint64_t p = dense[v];
        const std::uint64_t first = pool.size();
        ++mark;
        weight inside = 0;
        for (vertex_id j = graph.xadj[v]; j < graph.xadj[v + 1]; ++j) {
            const std::uint64_t q = dense[graph.adjncy[j]];
            const weight w = graph.adjwgt.empty() ? 1 : graph.adjwgt[j];
            if (q == p) {
                inside = wrap_add(inside, w);
            } else if (seen[q] != mark) {
                seen[q] = mark;
                seen_slot[q] = pool.size();
                append(pool, Slot{q, w, no_node});
            } else {
                pool[seen_slot[q]].sum = wrap_add(pool[seen_slot[q]].sum, w);
            }
        }
        // Parts whose entries cancel to 0 are no connection at all.
        std::uint64_t kept = first;
        vertex[v].positive = 0;
        for (std::uint64_t i = first; i < pool.size(); ++i) {
            if (pool[i].sum != 0) {
                vertex[v].positive += pool[i].sum > 0 ? 1 : 0;
                pool[kept++] = pool[i];
            }
        }
        pool.resize(kept);
        vertex[v].internal = inside;
        vertex[v].begin = first;
        vertex[v].size = vertex[v].capacity = kept - first;
    }

    [[nodiscard]] std::uint64_t live_slots() const {
        std::uint64_t live = 0;
        for (vertex_id v = 0; v < fixed.n; ++v) {
            live += vertex[v].size;
        }
        return live;
    }
    // Moves every list to the front of the pool again (lists that outgrew their room and lists
    // gathered afresh leave holes behind).
    void compact() {
        std::vector<Slot> packed;
        packed.reserve(live_slots());
        for (vertex_id v = 0; v < fixed.n; ++v) {
            const std::uint64_t first = packed.size();
            packed.insert(packed.end(), pool.begin() + static_cast<std::ptrdiff_t>(vertex[v].begin),
                          pool.begin() + static_cast<std::ptrdiff_t>(vertex[v].begin + vertex[v].size));
            vertex[v].begin = first;
            vertex[v].capacity = vertex[v].size;
        }
        pool = std::move(packed);
    }

    void refresh_dirty() {
        for (const std::uint64_t d : dirty) {
            evaluate(d);
            tournament.update(d);
        }
        dirty.clear();
    }

    void touch(std::uint64_t q) {
        if (dirty_stamp[q] != stamp) {
            dirty_stamp[q] = stamp;
            dirty.push_back(q);
        }
    }

    // Makes v's nodes match its slots: a node exactly for each slot of gain > 0 while v is
    // eligible (some sum > 0), carrying that gain.
    void sync(vertex_id v) {
        const bool eligible = vertex[v].positive > 0;
        for (std::uint64_t i = vertex[v].begin; i < vertex[v].begin + vertex[v].size; ++i) {
            Slot& slot = pool[i];
            const weight gain = wrap_sub(slot.sum, vertex[v].internal);
            if (eligible && gain > 0) {
                if (slot.node == no_node) {
                    slot.node = treaps.insert(slot.part, static_cast<std::uint64_t>(fixed.vertex_weight[v]), v, gain);
                    touch(slot.part);
                } else if (treaps.nodes[slot.node].gain != gain) {
                    treaps.set_gain(slot.node, gain);
                    touch(slot.part);
                }
            } else if (slot.node != no_node) {
                treaps.erase(slot.part, slot.node);
                slot.node = no_node;
                touch(slot.part);
            }
        }
    }

    // Adds w (or subtracts it) to x's connection to part q.
    void shift(vertex_id x, std::uint64_t q, weight w, bool subtract) {
        if (w == 0) {
            return;
        }
        const std::uint64_t first = vertex[x].begin;
        for (std::uint64_t i = first; i < first + vertex[x].size; ++i) {
            if (pool[i].part != q) {
                continue;
            }
            const weight before = pool[i].sum;
            const weight after = subtract ? wrap_sub(before, w) : wrap_add(before, w);
            vertex[x].positive -= before > 0 ? 1 : 0;
            vertex[x].positive += after > 0 ? 1 : 0;
            if (after != 0) {
                pool[i].sum = after;
                return;
            }
            if (pool[i].node != no_node) {
                treaps.erase(q, pool[i].node);
                touch(q);
            }
            pool[i] = pool[first + vertex[x].size - 1];
            --vertex[x].size;
            return;
        }
        const weight sum = subtract ? wrap_sub(0, w) : w;
        if (vertex[x].size == vertex[x].capacity) {
            // Out of room: move the list to the end of the pool with double the room.
            const std::uint64_t room = 2 * vertex[x].capacity + 2;
            const std::uint64_t moved = pool.size();
            if (moved + room > pool.capacity()) {
                reserve_checked(pool, 2 * static_cast<std::uint64_t>(pool.capacity()) + room);
            }
            pool.resize(moved + room);
            std::copy(pool.begin() + static_cast<std::ptrdiff_t>(first),
                      pool.begin() + static_cast<std::ptrdiff_t>(first + vertex[x].size),
                      pool.begin() + static_cast<std::ptrdiff_t>(moved));
            vertex[x].begin = moved;
            vertex[x].capacity = room;
        }
        pool[vertex[x].begin + vertex[x].size] = Slot{q, sum, no_node};
        ++vertex[x].size;
        vertex[x].positive += sum > 0 ? 1 : 0;
    }

    // The best of part q's candidates whose weight pattern lies in [lo, hi]. Clipped to the
    // patterns that occur, a range that holds none costs nothing and one that holds all is the
    // root's best; with equal vertex weights every range is one of the two.
    [[nodiscard]] std::uint32_t best_between(std::uint64_t q, std::uint64_t lo, std::uint64_t hi) const {
        lo = std::max(lo, fixed.lowest_pattern);
        hi = std::min(hi, fixed.highest_pattern);
        const std::uint32_t root = treaps.root[q];
        if (lo > hi || root == no_node) {
            return no_node;
        }
        if (lo == fixed.lowest_pattern && hi == fixed.highest_pattern) {
            return treaps.nodes[root].best;
        }
        return treaps.best_in(q, lo, hi);
    }

    // The best admissible candidate of part q, from the cyclic range of admissible weights.
    void evaluate(std::uint64_t q) {
        const std::uint64_t c = static_cast<std::uint64_t>(part_weight[q]) ^ sign_bit;
        const std::uint64_t f = static_cast<std::uint64_t>(max_part_weight) ^ sign_bit;
        const std::uint64_t lo = std::uint64_t{0} - c;
        const std::uint64_t hi = lo + f;
        constexpr std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
        std::uint32_t best = no_node;
        if (f == top) {
            best = best_between(q, 0, top);
        } else if (lo <= hi) {
            best = best_between(q, lo, hi);
        } else {
            best = best_between(q, lo, top);
            const std::uint32_t low = best_between(q, 0, hi);
            if (best == no_node || (low != no_node && treaps.better(low, best))) {
                best = low;
            }
        }
        tournament.has[q] = best != no_node ? 1 : 0;
        if (best != no_node) {
            tournament.gain[q] = treaps.nodes[best].gain;
            tournament.vertex[q] = treaps.nodes[best].v;
        }
    }

    // For each u, the entries of other vertices naming u, by counting sort.
    void transpose() {
        const Graph& graph = *fixed.graph;
        const vertex_id n = fixed.n;
        transposed = true;
        in_begin = filled<std::uint64_t>(n + 1, 0);
        for (vertex_id x = 0; x < n; ++x) {
            for (vertex_id j = graph.xadj[x]; j < graph.xadj[x + 1]; ++j) {
                const vertex_id u = graph.adjncy[j];
                if (u < n && u != x) {
                    ++in_begin[u + 1];
                }
            }
        }
        for (vertex_id u = 0; u < n; ++u) {
            in_begin[u + 1] += in_begin[u];
        }
        in_source = filled<vertex_id>(in_begin[n], 0);
        in_weight = filled<weight>(in_begin[n], 0);
        std::vector<std::uint64_t> fill(in_begin.begin(), in_begin.end() - 1);
        for (vertex_id x = 0; x < n; ++x) {
            for (vertex_id j = graph.xadj[x]; j < graph.xadj[x + 1]; ++j) {
                const vertex_id u = graph.adjncy[j];
                if (u < n && u != x) {
                    const std::uint64_t slot = fill[u]++;
                    in_source[slot] = x;
                    in_weight[slot] = graph.adjwgt.empty() ? 1 : graph.adjwgt[j];
                }
            }
        }
    }

    // Applies the best move, if any; false ends the pass.
    bool step() {
        const std::uint64_t q = tournament.top();
        if (q == no_part) {
            return false;
        }
        if (!transposed) {
            transpose();
        }
        const vertex_id u = tournament.vertex[q];
        const std::uint64_t p = dense[u];
        ++stamp;
        for (std::uint64_t i = vertex[u].begin; i < vertex[u].begin + vertex[u].size; ++i) {
            if (pool[i].node != no_node) {
                treaps.erase(pool[i].part, pool[i].node);
                pool[i].node = no_node;
                touch(pool[i].part);
            }
        }
        vertex[u].size = 0;
        vertex[u].locked = true;
        moved.push_back(u);
        const weight w = fixed.vertex_weight[u];
        part_weight[p] = wrap_sub(part_weight[p], w);
        part_weight[q] = wrap_add(part_weight[q], w);
        touch(p);
        touch(q);
        dense[u] = q;
        part[u] = fixed.raw_id.empty() ? q : fixed.raw_id[q];
        for (std::uint64_t i = in_begin[u]; i < in_begin[u + 1]; ++i) {
            const vertex_id x = in_source[i];
            if (vertex[x].locked) {
                continue;
            }
            const weight ew = in_weight[i];
            const std::uint64_t px = dense[x];
            if (px == p) {
                vertex[x].internal = wrap_sub(vertex[x].internal, ew);
                shift(x, q, ew, false);
            } else if (px == q) {
                shift(x, p, ew, true);
                vertex[x].internal = wrap_add(vertex[x].internal, ew);
            } else {
                shift(x, p, ew, true);
                shift(x, q, ew, false);
            }
            sync(x);
        }
        refresh_dirty();
        return true;
    }
};

}  // namespace

void refine_kway(const Graph& graph, std::span<part_id> part, std::uint64_t nparts, std::uint64_t max_passes) {
    const vertex_id n = graph.n;
    if (n == 0 || nparts < 2) {
        return;
    }
    if (part.size() < n) {
        fail("part holds " + std::to_string(part.size()) + " entries for " + std::to_string(n) + " vertices");
    }
    if (max_passes == 0) {
        return;  // no pass reads anything else
    }
    const Fixed fixed = prepare(graph, part, nparts);
    std::vector<std::uint64_t> dense = copied<std::uint64_t>(fixed.dense);
    Pass pass(fixed, part, dense);
    // One pass, as a whole: true when it moved something.
    bool first = true;
    const auto run = [&]() {
        if (first) {
            pass.start(nparts);
            first = false;
        } else {
            pass.restart();
        }
        std::uint64_t moves = 0;
        while (moves < n && pass.step()) {
            ++moves;
        }
        return moves > 0;
    };

    // A pass depends on nothing but the assignment it starts from, so once an assignment comes
    // back the passes repeat with that period and the rest can be skipped, however large
    // max_passes is (cycle finding by doubling: `saved` is the assignment after a power of two
    // passes). Ten passes, as the driver asks, rarely get that far.
    std::vector<std::uint64_t> saved = copied<std::uint64_t>(std::span(dense).first(n));
    std::uint64_t power = 1;
    std::uint64_t period = 1;
    for (std::uint64_t passes = 0; passes < max_passes;) {
        if (!run()) {
            return;
        }
        ++passes;
        if (passes == max_passes) {
            return;
        }
        if (std::equal(saved.begin(), saved.end(), dense.begin())) {
            for (std::uint64_t rest = (max_passes - passes) % period; rest > 0; --rest) {
                run();
            }
            return;
        }
        if (power == period) {
            std::copy(dense.begin(), dense.begin() + static_cast<std::ptrdiff_t>(n), saved.begin());
            power *= 2;
            period = 0;
        }
        ++period;
    }
}

template <class W>
void refine_level_graph(const LevelGraph<W>& level, std::span<part_id> part, std::uint64_t nparts,
                        std::uint64_t max_passes) {
    const Graph graph = to_graph(level);
    std::vector<part_id> by_id = filled<part_id>(level.n, 0);
    for (std::uint64_t p = 0; p < level.n; ++p) {
        by_id[level.ids[p]] = part[p];
    }
    refine_kway(graph, by_id, nparts, max_passes);
    for (std::uint64_t p = 0; p < level.n; ++p) {
        part[p] = by_id[level.ids[p]];
    }
}

template void refine_level_graph(const LevelGraph<Narrow>&, std::span<part_id>, std::uint64_t, std::uint64_t);
template void refine_level_graph(const LevelGraph<NarrowIds>&, std::span<part_id>, std::uint64_t, std::uint64_t);
template void refine_level_graph(const LevelGraph<Wide>&, std::span<part_id>, std::uint64_t, std::uint64_t);

}  // namespace kerfa
