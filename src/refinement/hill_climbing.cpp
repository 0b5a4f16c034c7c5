// The balanced pipeline's hill climbing: a heap of moves under a bound, each pass back to its best cut.
//
// The plain pass takes, move after move, the best move of any unlocked vertex. The heap holds the
// best move of every vertex weighed in the pass, with the vertex's version at the time; a vertex's
// version goes up when a neighbour moves (which, where every entry has its reverse, is what changes
// its connections) and it is weighed again then, so an entry of an older version is dropped when
// it comes to the top. A vertex never weighed has every neighbour in its own part and no move. The
// move at the top is taken only once weighing its vertex again gives the same move (the parts'
// weights may have changed its target); otherwise the new weighing goes back on the heap. So where
// the bound leaves room for every move, every entry has its reverse and no hub is met, the heap's
// moves are the plain pass's, which the tests check. Elsewhere, kept for speed: a part that makes
// room is seen by a vertex only once a neighbour moves, an entry at one end only does not weigh
// its owner again, and a hub is weighed once a pass; every move is still one of the rule's.
#include "refinement/hill_climbing.hpp"

#include <queue>
#include <utility>

#include "core/input_rules.hpp"
#include "core/level.hpp"
#include "core/tuning.hpp"
#include "refinement/part_moves.hpp"

namespace kerfa {

namespace {

template <class View>
class Climb {
public:
    Climb(const View& view, std::span<part_id> part, std::uint64_t nparts, const MoveConstraints& constraints)
        : view_(view), part_(part), weights_(part_weights(view, part, nparts)), finder_(view, part, nparts),
          constraints_(constraints) {
        const std::uint64_t n = view.n();
        refill<std::uint32_t>(version_, n, 0);
        refill<unsigned char>(locked_, n, 0);
        refill<std::uint32_t>(offered_at_, n, 0);
    }

    // One pass from the vertices of `border`; returns how much it lowered the cut, and leaves in
    // `offered` every vertex it weighed.
    weight pass(std::uint32_t number, const std::vector<std::uint64_t>& border, const ClimbLimits& limits,
                std::vector<std::uint64_t>& offered) {
        heap_ = {};
        pass_ = number;
        offered_ = &offered;
        offered.clear();
        for (const std::uint64_t p : border) {
            offer(p);
        }
        std::vector<std::pair<std::uint64_t, std::uint64_t>> log;  // (place, part it left)
        weight gained = 0;
        weight best = 0;
        std::size_t best_moves = 0;
        finder_.scanned = 0;
        const std::uint64_t budget = limits.work * (view_.n() + view_.entries());
        while (!heap_.empty() && finder_.scanned < budget) {
            const Move top = heap_.top();
            heap_.pop();
            if (locked_[top.place] != 0 || top.version != version_[top.place]) {
                continue;
            }
            Move now = finder_.best_move(top.place, weights_, constraints_);
            if (now.target == no_target) {
                continue;
            }
            if (now.gain != top.gain || now.target != top.target) {
                now.version = version_[top.place];
                heap_.push(now);
                continue;
            }
            log.emplace_back(top.place, part_[top.place]);
            move(top.place, top.target);
            locked_[top.place] = 1;
            gained = wrap_add(gained, top.gain);
            if (gained > best) {
                best = gained;
                best_moves = log.size();
            } else if (log.size() - best_moves > limits.patience) {
                break;
            }
            for (std::uint64_t j = view_.begin(top.place); j < view_.end(top.place); ++j) {
                const std::uint64_t x = view_.neighbour(j);
                // A hub is weighed once a pass: offering it anew after each move of one of its
                // many neighbours would cost the length of its list every time.
                if (locked_[x] == 0 && view_.end(x) - view_.begin(x) <= balanced::long_list) {
                    ++version_[x];
                    offer(x);
                }
            }
        }
        for (std::size_t i = log.size(); i > best_moves; --i) {
            move(log[i - 1].first, log[i - 1].second);
        }
        for (const auto& [place, from] : log) {
            locked_[place] = 0;
        }
        return best;
    }

private:
    void offer(std::uint64_t p) {
        if (offered_at_[p] != pass_) {
            offered_at_[p] = pass_;
            offered_->push_back(p);
        }
        Move move = finder_.best_move(p, weights_, constraints_);
        if (move.target != no_target) {
            move.version = version_[p];
            heap_.push(move);
        }
    }
    void move(std::uint64_t p, std::uint64_t to) {
        const weight w = view_.vertex_weight(p);
        weights_[part_[p]] -= w;
        weights_[to] += w;
        part_[p] = to;
    }

    const View& view_;
    std::span<part_id> part_;
    std::vector<weight> weights_;
    MoveFinder<View> finder_;
    const MoveConstraints& constraints_;
    std::priority_queue<Move, std::vector<Move>, LaterMove> heap_;
    std::vector<std::uint32_t> version_;     // bumped whenever a neighbour moves
    std::vector<unsigned char> locked_;      // moved in this pass
    std::vector<std::uint32_t> offered_at_;  // the last pass that weighed the vertex
    std::vector<std::uint64_t>* offered_ = nullptr;
    std::uint32_t pass_ = 0;
};

}  // namespace

template <class View>
void climb(const View& view, std::span<part_id> part, std::uint64_t nparts, const MoveConstraints& constraints,
           const ClimbLimits& limits, std::vector<std::uint64_t> border) {
    Climb<View> climbing(view, part, nparts, constraints);
    std::vector<std::uint64_t> offered;
    for (std::uint64_t pass = 0; pass < limits.passes; ++pass) {
        if (climbing.pass(static_cast<std::uint32_t>(pass + 1), border, limits, offered) <= 0) {
            break;
        }
        // The vertices this pass weighed hold every vertex a move can have put on a border since.
        border.swap(offered);
    }
}

// NOLINTBEGIN(bugprone-macro-parentheses): View names a type, which no parentheses may enclose
#define KERFA_CLIMB(View)                                                                                    \
    template void climb(const View&, std::span<part_id>, std::uint64_t, const MoveConstraints&, const ClimbLimits&, \
                        std::vector<std::uint64_t>);
KERFA_CLIMB(InputView<false>)
KERFA_CLIMB(LevelView<Narrow>)
KERFA_CLIMB(LevelView<NarrowIds>)
KERFA_CLIMB(LevelView<Wide>)
#undef KERFA_CLIMB
// NOLINTEND(bugprone-macro-parentheses)

}  // namespace kerfa
