// The balanced pipeline's rebalancing: a heap of the overweight parts' best moves, weighed again as they change.
//
// Why the heap picks the move the plain loop would. The plain loop takes, at every step, the best
// move (largest gain, then lowest id) among all vertices of the parts over the bound. The heap
// holds a move for every such vertex that had one when it was last weighed; a vertex is weighed
// again whenever a neighbour moves, which (where every entry has its reverse) is all that changes
// its connections. The move at the top is taken only once weighing its vertex again gives the same
// move; otherwise the new weighing goes back on the heap. Between two weighings a vertex's move can
// only get worse by the parts' weights (receiving parts only grow, so a part with no room keeps
// none; with no negative edge weight, the lightest part's connection of 0 is no better than that
// of a neighbouring part that lost its room), which makes every entry an upper bound of its
// vertex's move, and the first confirmed top the best one. A few things keep the heap from being
// the plain loop on every graph, all kept for their speed: a hub keeps its first weighing (an
// offer after each move of one of its many neighbours would cost its whole list every time), an
// entry at one end only does not weigh its owner again, and a sending part that drops within the
// bound gains room that the vertices weighed before cannot see until a neighbour moves. Where
// none of these occurs and no edge weighs less than zero, the two are the same, which the tests
// check; elsewhere every move is still one of the rule's, under the same bound.
#include "refinement/rebalancing.hpp"

#include <algorithm>
#include <queue>
#include <set>
#include <utility>
#include <vector>

#include "core/input_rules.hpp"
#include "core/level.hpp"
#include "core/saturating.hpp"
#include "core/tuning.hpp"
#include "refinement/part_moves.hpp"

namespace kerfa {

namespace {

// The parts' weights, with the parts in order of their room under a bound (the most room first,
// then the lowest id). Under equal bounds that is the order of their weights, the lightest first.
class PartRoom {
public:
    explicit PartRoom(std::vector<weight> weights) : weight_(std::move(weights)) {}

    // Orders the parts by their room under `bound`.
    void order(std::span<const weight> bound) {
        bound_ = bound;
        by_excess_.clear();
        for (std::uint64_t q = 0; q < weight_.size(); ++q) {
            by_excess_.emplace(excess(q), q);
        }
    }
    [[nodiscard]] std::span<const weight> weights() const { return weight_; }
    // Whether some part weighs more than its bound.
    [[nodiscard]] bool any_over() const { return by_excess_.rbegin()->first > 0; }
    [[nodiscard]] const std::uint64_t& roomiest() const { return by_excess_.begin()->second; }
    void move(weight w, std::uint64_t from, std::uint64_t to) {
        by_excess_.erase({excess(from), from});
        by_excess_.erase({excess(to), to});
        weight_[from] -= w;
        weight_[to] += w;
        by_excess_.emplace(excess(from), from);
        by_excess_.emplace(excess(to), to);
    }

private:
    // Weights are at least 0 and bounds at most 2^63 - 1: the difference does not wrap.
    [[nodiscard]] weight excess(std::uint64_t q) const { return weight_[q] - bound_[q]; }

    std::vector<weight> weight_;
    std::span<const weight> bound_;
    std::set<std::pair<weight, std::uint64_t>> by_excess_;  // weight over the bound, then the id
};

template <class View>
class Rebalancing {
public:
    Rebalancing(const View& view, std::span<part_id> part, std::uint64_t nparts)
        : view_(view), part_(part), room_(part_weights(view, part, nparts)), finder_(view, part, nparts) {}

    [[nodiscard]] bool any_over() const { return room_.any_over(); }
    // Whether every part is within `bound`.
    [[nodiscard]] bool within(std::span<const weight> bound) {
        room_.order(bound);
        return !room_.any_over();
    }

    void run(const MoveConstraints& constraints, Reach reach) {
        constraints_ = constraints;
        reach_ = reach;
        room_.order(constraints.part_bound);
        if (!room_.any_over()) {
            return;
        }
        for (std::uint64_t p = 0; p < view_.n(); ++p) {
            offer(p);
        }
        while (!heap_.empty()) {
            const Move top = heap_.top();
            heap_.pop();
            if (!over(part_[top.place])) {
                continue;
            }
            const Move now = weigh(top.place);
            if (now.target == no_target) {
                continue;
            }
            if (now.gain != top.gain || now.target != top.target) {
                heap_.push(now);  // its neighbours or the parts' weights changed since it was offered
                continue;
            }
            room_.move(view_.vertex_weight(top.place), part_[top.place], top.target);
            part_[top.place] = top.target;
            for (std::uint64_t j = view_.begin(top.place); j < view_.end(top.place); ++j) {
                const std::uint64_t x = view_.neighbour(j);
                if (view_.end(x) - view_.begin(x) <= balanced::long_list) {  // a hub keeps its first offer
                    offer(x);
                }
            }
        }
    }

private:
    [[nodiscard]] bool over(std::uint64_t q) const { return room_.weights()[q] > constraints_.part_bound[q]; }
    Move weigh(std::uint64_t p) {
        return finder_.best_move(p, room_.weights(), constraints_, reach_ == Reach::anywhere ? &room_.roomiest() : nullptr);
    }
    void offer(std::uint64_t p) {
        if (over(part_[p])) {
            const Move move = weigh(p);
            if (move.target != no_target) {
                heap_.push(move);
            }
        }
    }

    const View& view_;
    std::span<part_id> part_;
    PartRoom room_;
    MoveFinder<View> finder_;
    std::priority_queue<Move, std::vector<Move>, LaterMove> heap_;
    MoveConstraints constraints_;
    Reach reach_ = Reach::neighbours;
};

}  // namespace

template <class View>
bool rebalance_to(const View& view, std::span<part_id> part, std::uint64_t nparts, const MoveConstraints& constraints,
                  Reach reach) {
    Rebalancing<View> rebalancing(view, part, nparts);
    rebalancing.run(constraints, reach);
    return !rebalancing.any_over();
}

template <class View>
bool rebalance(const View& view, std::span<part_id> part, std::uint64_t nparts, const MoveConstraints& constraints,
               std::span<const weight> fallback, weight input_heaviest) {
    Rebalancing<View> rebalancing(view, part, nparts);
    weight heaviest = 0;  // of the vertices that may move
    for (std::uint64_t p = 0; p < view.n(); ++p) {
        if (!constraints.is_fixed(p)) {
            heaviest = std::max(heaviest, view.vertex_weight(p));
        }
    }
    std::vector<weight> loosened(fallback.begin(), fallback.end());
    if (heaviest > input_heaviest) {
        for (weight& bound : loosened) {
            bound = saturating_add(bound, heaviest - input_heaviest);
        }
    }
    rebalancing.run(constraints, Reach::neighbours);
    rebalancing.run(constraints, Reach::anywhere);
    rebalancing.run({.part_bound = loosened, .fixed = constraints.fixed}, Reach::anywhere);
    return rebalancing.within(constraints.part_bound);
}

template <class View>
void fill_empty_parts(const View& view, std::span<part_id> part, std::uint64_t nparts,
                      const MoveConstraints& constraints, std::span<const double> goal) {
    const std::uint64_t n = view.n();
    std::vector<std::uint64_t> positive = filled<std::uint64_t>(nparts, 0);
    for (std::uint64_t p = 0; p < n; ++p) {
        positive[part[p]] += view.vertex_weight(p) > 0 ? 1 : 0;
    }
    std::vector<std::uint64_t> empty;
    for (std::uint64_t q = 0; q < nparts; ++q) {
        if (positive[q] == 0 && goal[q] > 0) {
            empty.push_back(q);
        }
    }
    if (empty.empty()) {
        return;
    }
    struct Candidate {
        weight gain;
        std::uint64_t id;
        std::uint64_t place;
    };
    std::vector<Candidate> candidates;
    for (std::uint64_t p = 0; p < n; ++p) {
        if (view.vertex_weight(p) <= 0 || constraints.is_fixed(p)) {
            continue;
        }
        weight internal = 0;
        for (std::uint64_t j = view.begin(p); j < view.end(p); ++j) {
            const std::uint64_t x = view.neighbour(j);
            if (x != p && part[x] == part[p]) {
                internal = wrap_add(internal, view.edge_weight(j));
            }
        }
        candidates.push_back({wrap_sub(0, internal), view.id(p), p});
    }
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        return a.gain > b.gain || (a.gain == b.gain && a.id < b.id);
    });
    std::vector<unsigned char> used = filled<unsigned char>(candidates.size(), 0);
    for (const std::uint64_t q : empty) {
        // The first that fits the part's bound, else the first of all: within the fallback still.
        std::size_t chosen = candidates.size();
        for (int within = 1; within >= 0 && chosen == candidates.size(); --within) {
            for (std::size_t c = 0; c < candidates.size(); ++c) {
                const std::uint64_t p = candidates[c].place;
                if (used[c] == 0 && positive[part[p]] > 1 &&
                    (within == 0 || view.vertex_weight(p) <= constraints.part_bound[q])) {
                    chosen = c;
                    break;
                }
            }
        }
        if (chosen == candidates.size()) {
            return;  // no part has a vertex of positive weight to spare
        }
        used[chosen] = 1;
        const std::uint64_t p = candidates[chosen].place;
        --positive[part[p]];
        ++positive[q];
        part[p] = q;
    }
}

// NOLINTBEGIN(bugprone-macro-parentheses): View names a type, which no parentheses may enclose
#define KERFA_REBALANCE(View)                                                                           \
    template bool rebalance_to(const View&, std::span<part_id>, std::uint64_t, const MoveConstraints&, Reach);  \
    template bool rebalance(const View&, std::span<part_id>, std::uint64_t, const MoveConstraints&,              \
                            std::span<const weight>, weight);                                                   \
    template void fill_empty_parts(const View&, std::span<part_id>, std::uint64_t, const MoveConstraints&,       \
                                   std::span<const double>);
KERFA_REBALANCE(InputView<false>)
KERFA_REBALANCE(LevelView<Narrow>)
KERFA_REBALANCE(LevelView<NarrowIds>)
KERFA_REBALANCE(LevelView<Wide>)
#undef KERFA_REBALANCE
// NOLINTEND(bugprone-macro-parentheses)

}  // namespace kerfa
