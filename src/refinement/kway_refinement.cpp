// K-way refinement: greedy single-vertex moves of positive gain under the balance bound.
#include "refinement/kway_refinement.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/input_rules.hpp"
#include "core/transpose.hpp"
#include "core/tuning.hpp"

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
        quotient = static_cast<double>(total) * balance_factor / static_cast<double>(nparts);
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
//    bit for bit. A locked vertex is never examined again in the pass and is not updated.
//    The entries naming u are read from the lists of u's own neighbours: every entry x -> u found
//    there is one, and when their number equals u's in-degree (counted once, over all lists) they
//    are all of them. Only where the counts differ (lists that are not symmetric), or where the
//    neighbours' lists are long, does a transpose of all lists, built once, give them instead.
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
// Positions. A level stores its vertices at positions other than their ids. Every "v asc" above
// compares ids, which each candidate carries beside its position; nothing else depends on the
// order in which vertices are stored or visited (sums, and maxima over all candidates).
//
// Cost. The first pass is set up in O(n + m + parts) plus one treap insertion per candidate; each
// later pass costs only the rescans of the vertices that moved in the one before. A move of u
// costs, for each entry naming u, a scan of that neighbour's connection list (its distinct
// neighbouring parts, rarely more than a few; all of its candidates when its internal weight
// changes) and a treap update per changed candidate, then one range query and tournament update
// per touched part: O(log) each. A range that holds all or none of the vertex weights present
// needs no walk (always so with equal vertex weights).

using refinement::CandidateMove;
using refinement::no_node;
using refinement::no_part;

constexpr std::uint64_t sign_bit = std::uint64_t{1} << 63;

// Dense part ids: only parts holding a vertex or a listed neighbour can ever weigh or receive
// anything, so a huge nparts costs nothing; order is kept, so ties go the same way.
struct PartIds {
    std::uint64_t parts = 0;
    std::vector<part_id> raw_id;  // dense id -> caller's id; empty when they coincide
};

// The dense part of every vertex id up to `highest` into `dense`, and the ids that need it. With
// `marked`, marks (interior_mark) are taken off `part` and kept as the `waiting` bits of the
// workspace; a caller's part ids are taken as they are.
template <class View, class W>
PartIds dense_parts(const View& graph, std::span<part_id> part, std::uint64_t nparts, std::uint64_t highest,
                    bool marked, RefineWorkspace<W>& workspace) {
    using id = typename W::id;
    const std::uint64_t n = graph.n();
    std::vector<id>& dense = workspace.dense;
    workspace.waiting.clear();
    for (std::uint64_t v = 0; marked && v < n; ++v) {
        if ((part[v] & interior_mark) != 0) {
            if (workspace.waiting.empty()) {
                refill<std::uint64_t>(workspace.waiting, (n + 63) / 64, 0);
            }
            workspace.waiting[v >> 6] |= std::uint64_t{1} << (v & 63);
            part[v] &= ~interior_mark;
        }
    }
    PartIds ids;
    refill<id>(dense, highest + 1, 0);
    if (nparts <= 2 * n + 64) {
        ids.parts = nparts;
        for (std::uint64_t x = 0; x <= highest; ++x) {
            dense[x] = static_cast<id>(part[x]);
        }
        return ids;
    }
    std::vector<part_id> raw(part.begin(), part.begin() + static_cast<std::ptrdiff_t>(highest + 1));
    std::sort(raw.begin(), raw.end());
    raw.erase(std::unique(raw.begin(), raw.end()), raw.end());
    for (std::uint64_t x = 0; x <= highest; ++x) {
        dense[x] = static_cast<id>(std::lower_bound(raw.begin(), raw.end(), part[x]) - raw.begin());
    }
    ids.parts = raw.size();
    ids.raw_id = std::move(raw);
    return ids;
}

// Each part's weight and its best admissible candidate in the tournament: the parts a move
// touches are queued, and asked afresh once the move is complete.
template <class View, class W>
class PartBests {
public:
    PartBests(const View& graph, RefineWorkspace<W>& workspace) : graph_(graph), work_(workspace) {
        const std::uint64_t n = graph.n();
        lowest_pattern_ = std::numeric_limits<std::uint64_t>::max();
        for (std::uint64_t v = 0; v < n; ++v) {
            const auto pattern = static_cast<std::uint64_t>(graph.vertex_weight(v));
            lowest_pattern_ = std::min(lowest_pattern_, pattern);
            highest_pattern_ = std::max(highest_pattern_, pattern);
        }
    }

    // The part weights of `dense` and the bound from their total, or the bounds given instead (by
    // the caller's part ids, `raw_id` mapping dense ids to those where it is not empty).
    template <class Dense>
    void weigh(const Dense& dense, std::uint64_t parts, std::uint64_t nparts, std::span<const weight> bounds,
               const std::vector<part_id>& raw_id) {
        const std::uint64_t n = graph_.n();
        part_weight_.assign(parts, 0);
        for (std::uint64_t v = 0; v < n; ++v) {
            part_weight_[dense[v]] = wrap_add(part_weight_[dense[v]], graph_.vertex_weight(v));
        }
        weight total = 0;
        for (const weight w : part_weight_) {
            total = wrap_add(total, w);
        }
        max_part_weight_ = max_part_weight_for(total, nparts);
        part_bound_.clear();
        if (!bounds.empty()) {
            part_bound_.resize(parts);
            for (std::uint64_t q = 0; q < parts; ++q) {
                part_bound_[q] = bounds[raw_id.empty() ? q : raw_id[q]];
            }
        }
    }

    // A vertex of weight w moves from part p to part q.
    void move_weight(std::uint64_t p, std::uint64_t q, weight w) {
        part_weight_[p] = wrap_sub(part_weight_[p], w);
        part_weight_[q] = wrap_add(part_weight_[q], w);
    }

    // No part queued, at the first move.
    void reset_queue(std::uint64_t parts) {
        queued_at_.assign(parts, 0);
        queued_.clear();
        move_stamp_ = 1;
    }
    void clear_queue() { queued_.clear(); }
    void next_move() { ++move_stamp_; }

    // Part q's best admissible candidate is asked afresh after this move.
    void queue(std::uint64_t q) {
        if (queued_at_[q] != move_stamp_) {
            queued_at_[q] = move_stamp_;
            queued_.push_back(q);
        }
    }

    void reevaluate_queued() {
        for (const std::uint64_t q : queued_) {
            evaluate(q);
            work_.tournament.update(q);
        }
        queued_.clear();
    }

    // The best of part q's candidates whose weight pattern lies in [lo, hi]. Clipped to the
    // patterns that occur, a range that holds none costs nothing and one that holds all is the
    // root's best; with equal vertex weights every range is one of the two.
    [[nodiscard]] std::uint32_t best_between(std::uint64_t q, std::uint64_t lo, std::uint64_t hi) const {
        lo = std::max(lo, lowest_pattern_);
        hi = std::min(hi, highest_pattern_);
        if (lo > hi) {
            return no_node;
        }
        if (lo == lowest_pattern_ && hi == highest_pattern_) {
            return work_.index.best(q);
        }
        return work_.index.best_in(q, lo, hi);
    }

    // The best admissible candidate of part q, from the cyclic range of admissible weights.
    void evaluate(std::uint64_t q) {
        const std::uint64_t c = static_cast<std::uint64_t>(part_weight_[q]) ^ sign_bit;
        const weight bound = part_bound_.empty() ? max_part_weight_ : part_bound_[q];
        const std::uint64_t f = static_cast<std::uint64_t>(bound) ^ sign_bit;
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
            if (best == no_node || (low != no_node && refinement::better(work_.index.move(low), work_.index.move(best)))) {
                best = low;
            }
        }
        work_.tournament.set(q, best != no_node, best != no_node ? work_.index.move(best) : CandidateMove{});
    }

private:
    const View& graph_;
    RefineWorkspace<W>& work_;
    std::uint64_t lowest_pattern_ = 0;  // least and greatest vertex weight as raw 64-bit patterns
    std::uint64_t highest_pattern_ = 0;
    weight max_part_weight_ = 0;
    std::vector<weight> part_bound_;       // per dense part, where the caller gives bounds
    std::vector<weight> part_weight_;      // per dense part
    std::vector<std::uint64_t> queued_at_;  // per part: the move that last queued it
    std::vector<std::uint64_t> queued_;     // the parts to evaluate after this move
    std::uint64_t move_stamp_ = 0;
};

// The entries naming the vertex that moves, each with its weight, into the workspace's `found`.
template <class View, class W>
class EntriesNaming {
public:
    using id = typename W::id;

    EntriesNaming(const View& graph, RefineWorkspace<W>& workspace) : graph_(graph), work_(workspace) {}

    // Every entry x -> u of another vertex x below n, with its weight, into `found`.
    void collect(std::uint64_t u) {
        Transpose<id>& naming = work_.naming;
        if (naming.empty() && !from_neighbours(u)) {
            const std::uint64_t n = graph_.n();
            transpose(graph_, [n](std::uint64_t x, std::uint64_t a) { return a < n && a != x; }, naming);
        }
        if (!naming.empty()) {
            work_.found.clear();
            for (std::uint64_t i = naming.start[u]; i < naming.start[u + 1]; ++i) {
                work_.found.emplace_back(naming.source[i], naming.weights.empty() ? weight{1} : naming.weights[i]);
            }
        }
    }

private:
    // The entries naming u from the lists of u's distinct neighbours, into `found`; false when
    // they are not all of them (the count says so) or the lists are too long to be worth it.
    bool from_neighbours(std::uint64_t u) {
        const std::uint64_t n = graph_.n();
        if (work_.in_degree.empty()) {
            refill<id>(work_.in_degree, n, 0);
            for (std::uint64_t x = 0; x < n; ++x) {
                for (std::uint64_t j = graph_.begin(x); j < graph_.end(x); ++j) {
                    const std::uint64_t y = graph_.neighbour(j);
                    if (y < n && y != x) {
                        ++work_.in_degree[y];
                    }
                }
            }
        }
        work_.found.clear();
        const std::uint64_t start = graph_.begin(u);
        const std::uint64_t end = graph_.end(u);
        constexpr std::uint64_t short_list = 32;
        if (end - start > short_list) {
            return false;
        }
        std::uint64_t budget = 16 * (end - start) + 64;
        for (std::uint64_t j = start; j < end; ++j) {
            const std::uint64_t x = graph_.neighbour(j);
            bool repeated = x == u || x >= n;
            for (std::uint64_t i = start; i < j && !repeated; ++i) {
                repeated = graph_.neighbour(i) == x;
            }
            if (repeated) {
                continue;
            }
            const std::uint64_t x_start = graph_.begin(x);
            const std::uint64_t x_end = graph_.end(x);
            if (x_end - x_start > budget) {
                return false;
            }
            budget -= x_end - x_start;
            for (std::uint64_t i = x_start; i < x_end; ++i) {
                if (graph_.neighbour(i) == u) {
                    work_.found.emplace_back(static_cast<id>(x), graph_.edge_weight(i));
                }
            }
        }
        return work_.found.size() == work_.in_degree[u];
    }

    const View& graph_;
    RefineWorkspace<W>& work_;
};

// The refinement state, carried from pass to pass, over a graph whose every index is valid:
// vertex ids below n or below dense.size(), dense part ids below `parts`.
template <class View, class W>
class Pass {
public:
    using id = typename W::id;

    Pass(const View& graph, std::span<part_id> part, const PartIds& ids, RefineWorkspace<W>& workspace,
         const MoveConstraints& constraints)
        : graph_(graph), part_(part), ids_(ids), work_(workspace), dense_(workspace.dense), constraints_(constraints),
          bests_(graph, workspace), naming_(graph, workspace) {}

    // The first pass: part weights, bound, connections and candidates of every vertex.
    void start(std::uint64_t nparts) {
        const std::uint64_t n = graph_.n();
        const std::uint64_t parts = ids_.parts;
        bests_.weigh(dense_, parts, nparts, constraints_.part_bound, ids_.raw_id);
        work_.connections.reset(n, parts);
        const std::vector<std::uint64_t>& waiting = work_.waiting;
        for (std::uint64_t v = 0; v < n; ++v) {
            if (!waiting.empty() && ((waiting[v >> 6] >> (v & 63)) & 1) != 0) {
                continue;  // no entry into another part: nothing to gather yet
            }
            // The parts of the entries a few vertices ahead, read before they are needed.
            read_ahead(v, distance::next, n, [&](std::uint64_t u) {
                graph_.for_first_neighbours(u, [&](std::uint64_t x) { prefetch(&dense_[x]); });
            });
            gather(v);
        }
        work_.index.reset(parts);
        work_.tournament.reset(parts);
        bests_.reset_queue(parts);
        for (std::uint64_t v = 0; v < n; ++v) {
            if (!work_.connections.waiting(v)) {
                sync(v);
            }
        }
        bests_.clear_queue();
        for (std::uint64_t q = 0; q < parts; ++q) {
            bests_.evaluate(q);
        }
        work_.tournament.build();
        moved_.clear();
    }

    // Every later pass. Its fresh part weights equal the ones kept move by move (wrapping sums
    // are exact modulo 2^64), so the bound is unchanged too; a vertex that stayed unlocked saw
    // every move of its neighbours and is up to date. Only the vertices locked in the last pass
    // missed moves: they are gathered afresh and unlocked, exactly the state a fresh pass builds.
    void restart() {
        bests_.next_move();
        work_.connections.compact_if_sparse();
        for (const id v : moved_) {
            work_.connections.set_locked(v, false);
            gather(v);
        }
        for (const id v : moved_) {
            sync(v);
        }
        moved_.clear();
        bests_.reevaluate_queued();
    }

    // Applies the best move, if any; false ends the pass.
    bool step() {
        const std::uint64_t q = work_.tournament.winner();
        if (q == no_part) {
            return false;
        }
        auto& connections = work_.connections;
        const std::uint64_t u = work_.tournament.move(q).place;
        const std::uint64_t p = dense_[u];
        naming_.collect(u);
        // A waiting neighbour is gathered now, as the pass would have it before this move; the
        // move then reaches it like every other one. The entries of u and those naming it are the
        // ones whose ends may come to lie in different parts or stop doing so.
        for (const auto& [x, ew] : work_.found) {
            if (connections.waiting(x)) {
                gather(x);
            }
            cut_change_ = wrap_add(cut_change_, crossing_change(dense_[x], p, q, ew));
        }
        for (std::uint64_t j = graph_.begin(u); j < graph_.end(u); ++j) {
            const std::uint64_t x = graph_.neighbour(j);
            if (x != u) {
                cut_change_ = wrap_add(cut_change_, crossing_change(dense_[x], p, q, graph_.edge_weight(j)));
            }
        }
        bests_.next_move();
        for (std::uint64_t k = 0; k < connections.size(u); ++k) {
            const auto& slot = connections.slot(u, k);
            if (slot.node != no_node) {
                work_.index.erase(slot.part, slot.node);
                bests_.queue(slot.part);
            }
        }
        connections.clear(u);
        connections.set_locked(u, true);
        moved_.push_back(static_cast<id>(u));
        const weight w = graph_.vertex_weight(u);
        bests_.move_weight(p, q, w);
        bests_.queue(p);
        bests_.queue(q);
        dense_[u] = static_cast<id>(q);
        part_[u] = ids_.raw_id.empty() ? q : ids_.raw_id[q];
        for (const auto& [x, ew] : work_.found) {
            if (connections.locked(x)) {
                continue;
            }
            const std::uint64_t px = dense_[x];
            if (px == p) {
                connections.subtract_internal(x, ew);
                drop(connections.shift(x, q, ew, false), q);
            } else if (px == q) {
                drop(connections.shift(x, p, ew, true), p);
                connections.add_internal(x, ew);
            } else {
                drop(connections.shift(x, p, ew, true), p);
                drop(connections.shift(x, q, ew, false), q);
            }
            sync(x);
        }
        bests_.reevaluate_queued();
        return true;
    }

    // How much the sum of the weights of the entries whose ends lie in different parts changed.
    [[nodiscard]] weight cut_change() const { return cut_change_; }

private:
    // What an entry of weight w between a vertex of part `other` and one that moves from p to q
    // adds to that sum afterwards, less what it added before: it starts crossing when the other end
    // is in p, stops when it is in q, and crosses before and after otherwise.
    [[nodiscard]] static weight crossing_change(std::uint64_t other, std::uint64_t p, std::uint64_t q, weight w) {
        if (other == p) {
            return w;
        }
        return other == q ? wrap_sub(0, w) : 0;
    }

    // v's internal weight and connections from its entries, placed at the end of the pool.
    void gather(std::uint64_t v) {
        auto& connections = work_.connections;
        const std::uint64_t start = graph_.begin(v);
        const std::uint64_t end = graph_.end(v);
        const std::uint64_t own = dense_[v];
        connections.open(v, end - start);
        for (std::uint64_t j = start; j < end; ++j) {
            connections.add(v, own, dense_[graph_.neighbour(j)], graph_.edge_weight(j));
        }
        connections.close(v);
    }

    [[nodiscard]] CandidateMove move_of(std::uint64_t v, weight gain) const { return {gain, graph_.id(v), v}; }

    // Makes v's candidates match its slots: one exactly for each slot of gain > 0 while v is
    // eligible (some sum > 0, and not fixed), carrying that gain.
    void sync(std::uint64_t v) {
        auto& connections = work_.connections;
        auto& index = work_.index;
        const bool eligible = connections.eligible(v) && !constraints_.is_fixed(v);
        const weight internal = connections.internal(v);
        for (std::uint64_t k = 0; k < connections.size(v); ++k) {
            auto& slot = connections.slot(v, k);
            const weight gain = wrap_sub(slot.sum, internal);
            if (eligible && gain > 0) {
                if (slot.node == no_node) {
                    slot.node = index.insert(slot.part, static_cast<std::uint64_t>(graph_.vertex_weight(v)), move_of(v, gain));
                    bests_.queue(slot.part);
                } else if (index.move(slot.node).gain != gain) {
                    index.set_gain(slot.node, gain);
                    bests_.queue(slot.part);
                }
            } else if (slot.node != no_node) {
                index.erase(slot.part, slot.node);
                slot.node = no_node;
                bests_.queue(slot.part);
            }
        }
    }

    // A candidate whose connection fell to 0 leaves the index.
    void drop(std::uint32_t handle, std::uint64_t part) {
        if (handle != no_node) {
            work_.index.erase(part, handle);
            bests_.queue(part);
        }
    }

    const View& graph_;
    std::span<part_id> part_;
    const PartIds& ids_;
    RefineWorkspace<W>& work_;
    std::vector<id>& dense_;
    const MoveConstraints& constraints_;  // the caller's bounds replace the plain one; fixed vertices never move
    PartBests<View, W> bests_;
    EntriesNaming<View, W> naming_;
    std::vector<id> moved_;  // the vertices locked in this pass
    weight cut_change_ = 0;
};

// Runs up to max_passes passes on a graph whose dense parts are in workspace.dense.
template <class View, class W>
weight run_passes(const View& graph, std::span<part_id> part, std::uint64_t nparts, std::uint64_t max_passes,
                  const PartIds& ids, RefineWorkspace<W>& workspace, const MoveConstraints& constraints = {}) {
    using id = typename W::id;
    const std::uint64_t n = graph.n();
    workspace.in_degree.clear();
    workspace.naming.clear();
    Pass<View, W> pass(graph, part, ids, workspace, constraints);
    std::vector<id>& dense = workspace.dense;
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
    // A pass that moves something leaves every vertex it moved in another part than it started
    // in (each moves once), so the first comparison, with the start, always fails: `saved` is
    // first taken after one pass.
    std::vector<id>& saved = workspace.saved;
    std::uint64_t power = 1;
    std::uint64_t period = 1;
    for (std::uint64_t passes = 0; passes < max_passes;) {
        if (!run()) {
            return pass.cut_change();
        }
        ++passes;
        if (passes == max_passes) {
            return pass.cut_change();
        }
        if (passes > 1 && std::equal(saved.begin(), saved.begin() + static_cast<std::ptrdiff_t>(n), dense.begin())) {
            for (std::uint64_t rest = (max_passes - passes) % period; rest > 0; --rest) {
                run();
            }
            return pass.cut_change();
        }
        if (power == period) {
            refill<id>(saved, n, 0);
            std::copy(dense.begin(), dense.begin() + static_cast<std::ptrdiff_t>(n), saved.begin());
            power *= 2;
            period = 0;
        }
        ++period;
    }
    return pass.cut_change();
}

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
    const std::uint64_t highest = require_refinable(graph, part, nparts);
    RefineWorkspace<Wide> workspace;
    const InputView<false> view{graph};
    const PartIds ids = dense_parts(view, part, nparts, highest, false, workspace);
    (void)run_passes(view, part, nparts, max_passes, ids, workspace);
}

namespace {

// Refinement of a graph of n vertices seen through `view`, with the workspace's state kept.
template <class View, class W>
weight refine_view(const View& view, std::uint64_t n, std::span<part_id> part, std::uint64_t nparts,
                   std::uint64_t max_passes, RefineWorkspace<W>& workspace, const MoveConstraints& constraints) {
    if (n == 0 || nparts < 2 || max_passes == 0) {
        return 0;
    }
    const PartIds ids = dense_parts(view, part, nparts, n - 1, true, workspace);
    return run_passes(view, part, nparts, max_passes, ids, workspace, constraints);
}

}  // namespace

template <class W>
weight refine_input(const Graph& graph, std::span<part_id> part, std::uint64_t nparts, std::uint64_t max_passes,
                    RefineWorkspace<W>& workspace, const MoveConstraints& constraints) {
    return refine_view(InputView<false>{graph}, graph.n, part, nparts, max_passes, workspace, constraints);
}

template <class W>
weight refine_level(const LevelGraph<W>& level, std::span<part_id> part, std::uint64_t nparts, std::uint64_t max_passes,
                    RefineWorkspace<W>& workspace, const MoveConstraints& constraints) {
    return refine_view(LevelView<W>{level}, level.n, part, nparts, max_passes, workspace, constraints);
}

template <class W>
void RefineWorkspace<W>::reserve(std::uint64_t n) {
    connections.reserve(n);
    reserve_checked(dense, n);
    reserve_checked(waiting, (n + 63) / 64);
}

template <class W>
void mark_interior(const LevelGraph<W>& level, std::span<part_id> part, const RefineWorkspace<W>* workspace) {
    for (std::uint64_t p = 0; p < level.n; ++p) {
        const part_id own = part[p];
        if (workspace != nullptr && workspace->connections.waiting(p)) {
            part[p] = own | interior_mark;  // still none of its neighbours moved
            continue;
        }
        bool interior = true;
        for (std::uint64_t j = level.xadj[p]; j < level.xadj[p + 1] && interior; ++j) {
            interior = (part[level.adj[j].to] & ~interior_mark) == own;
        }
        if (interior) {
            part[p] = own | interior_mark;
        }
    }
}

#define KERFA_REFINE(W)                                                                                        \
    template struct RefineWorkspace<W>;                                                                        \
    template weight refine_input(const Graph&, std::span<part_id>, std::uint64_t, std::uint64_t, RefineWorkspace<W>&, \
                                 const MoveConstraints&);                                                        \
    template weight refine_level(const LevelGraph<W>&, std::span<part_id>, std::uint64_t, std::uint64_t,                \
                                 RefineWorkspace<W>&, const MoveConstraints&);                                    \
    template void mark_interior(const LevelGraph<W>&, std::span<part_id>, const RefineWorkspace<W>*);
KERFA_REFINE(Narrow)
KERFA_REFINE(NarrowIds)
KERFA_REFINE(Wide)
#undef KERFA_REFINE

}  // namespace kerfa
