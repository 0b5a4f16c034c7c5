// The tournament across parts of k-way refinement.
#include "refinement/tournament.hpp"

namespace kerfa::refinement {

// Rounds the leaves up to a power of two: 5 parts get 8, part 3 sits at slot 11, and slots 13 to
// 15 stay no_part.
void PartTournament::reset(std::uint64_t parts) {
    leaves_ = 1;
    while (leaves_ < parts) {
        leaves_ *= 2;
    }
    winner_.assign(2 * leaves_, no_part);
    for (std::uint64_t part = 0; part < parts; ++part) {
        winner_[leaves_ + part] = part;
    }
    entry_.assign(parts, Entry{});
}

std::uint64_t PartTournament::pick(std::uint64_t a, std::uint64_t b) const {
    const bool has_a = a != no_part && entry_[a].has;
    const bool has_b = b != no_part && entry_[b].has;
    if (!has_a || !has_b) {
        return has_a ? a : (has_b ? b : no_part);
    }
    const CandidateMove& x = entry_[a].move;
    const CandidateMove& y = entry_[b].move;
    if (x.gain != y.gain) {
        return x.gain > y.gain ? a : b;
    }
    if (x.id != y.id) {
        return x.id < y.id ? a : b;
    }
    return a < b ? a : b;
}

// Leaves winner_ as it was, so update or build must follow before winner() is read.
void PartTournament::set(std::uint64_t part, bool has, const CandidateMove& move) {
    entry_[part].has = has;
    if (has) {
        entry_[part].move = move;
    }
}

void PartTournament::build() {
    // Descending order settles both children before their parent. With a single part the leaf is
    // also the root and no match is played, so winner() checks `has` through pick.
    for (std::uint64_t i = leaves_ - 1; i >= 1; --i) {
        winner_[i] = pick(winner_[2 * i], winner_[2 * i + 1]);
    }
}

void PartTournament::update(std::uint64_t part) {
    // With 8 leaves, part 3 replays slots 5, 2 and 1.
    for (std::uint64_t i = (leaves_ + part) / 2; i >= 1; i /= 2) {
        winner_[i] = pick(winner_[2 * i], winner_[2 * i + 1]);
    }
}

}  // namespace kerfa::refinement
