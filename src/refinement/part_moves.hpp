// The balanced pipeline's single-vertex moves between parts, as rebalancing and hill climbing weigh them.
#pragma once

#include <cstdint>
#include <limits>
#include <span>
#include <utility>
#include <vector>

#include "core/checked.hpp"
#include "core/constraints.hpp"
#include "core/graph.hpp"

namespace kerfa {

inline constexpr std::uint64_t no_target = std::numeric_limits<std::uint64_t>::max();

// One vertex's best move: its gain (its connection to the receiving part less that to its own),
// its id (the tie-break), its position and the receiving part (no_target: no move), and, for hill
// climbing, the vertex's version when the move was offered.
struct Move {
    weight gain = 0;
    std::uint64_t id = 0;
    std::uint64_t place = 0;
    std::uint64_t target = no_target;
    std::uint32_t version = 0;
};

// The heap order of moves: the largest gain on top, then the lowest id.
struct LaterMove {
    bool operator()(const Move& a, const Move& b) const {
        return a.gain < b.gain || (a.gain == b.gain && a.id > b.id);
    }
};

// The weight of every part of `part` on `view`.
template <class View>
[[nodiscard]] std::vector<weight> part_weights(const View& view, std::span<const part_id> part, std::uint64_t nparts) {
    std::vector<weight> weights = filled<weight>(nparts, 0);
    for (std::uint64_t p = 0; p < view.n(); ++p) {
        weights[part[p]] += view.vertex_weight(p);
    }
    return weights;
}

// The best move of a vertex under a bound on every receiving part (`bound`, by part id): to the
// part, among its neighbours' other than its own, it is best connected to (ties to the lowest part
// id) whose weight stays within its bound, or, where none has room and `roomiest` (the part with
// the most room) is given, to that part when it has room. A vertex of no weight lightens nothing
// and has no move, nor has a fixed one. Reads p's list once; counts the entries it reads in
// `scanned`.
template <class View>
class MoveFinder {
public:
    MoveFinder(const View& view, std::span<const part_id> part, std::uint64_t nparts)
        : view_(view), part_(part), connection_(filled<weight>(nparts, 0)) {}

    Move best_move(std::uint64_t p, std::span<const weight> part_weight, const MoveConstraints& constraints,
                   const std::uint64_t* roomiest = nullptr) {
        Move move{0, view_.id(p), p, no_target};
        const weight w = view_.vertex_weight(p);
        if (w <= 0 || constraints.is_fixed(p)) {
            return move;
        }
        const std::span<const weight> bound = constraints.part_bound;
        const std::uint64_t own = part_[p];
        touched_.clear();
        scanned += view_.end(p) - view_.begin(p) + 1;
        for (std::uint64_t j = view_.begin(p); j < view_.end(p); ++j) {
            const std::uint64_t x = view_.neighbour(j);
            if (x == p) {
                continue;
            }
            const std::uint64_t q = part_[x];
            if (connection_[q] == 0) {
                touched_.push_back(q);  // a part may be listed twice when its sum returns to 0
            }
            connection_[q] = wrap_add(connection_[q], view_.edge_weight(j));
        }
        const weight internal = connection_[own];
        weight best = 0;
        for (const std::uint64_t q : touched_) {
            if (q == own || part_weight[q] > bound[q] - w) {
                continue;
            }
            if (move.target == no_target || connection_[q] > best || (connection_[q] == best && q < move.target)) {
                best = connection_[q];
                move.target = q;
            }
        }
        if (move.target == no_target && roomiest != nullptr) {
            const std::uint64_t q = *roomiest;
            if (q != own && part_weight[q] <= bound[q] - w) {
                best = connection_[q];
                move.target = q;
            }
        }
        move.gain = wrap_sub(best, internal);
        for (const std::uint64_t q : touched_) {
            connection_[q] = 0;
        }
        return move;
    }

    std::uint64_t scanned = 0;  // entries read (and one a vertex), the measure of a climb's work

private:
    const View& view_;
    std::span<const part_id> part_;
    std::vector<weight> connection_;  // per part, zero outside best_move()
    std::vector<std::uint64_t> touched_;
};

}  // namespace kerfa
