// The tournament across parts of k-way refinement: the best admissible candidate over all parts.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "refinement/candidate_index.hpp"

namespace kerfa::refinement {

constexpr std::uint64_t no_part = std::numeric_limits<std::uint64_t>::max();

// The tournament across parts: each leaf holds its part's best admissible candidate, each inner
// node the better of its children by (gain desc, id asc, part asc). The winner is the step's move.
class PartTournament {
public:
    void reset(std::uint64_t parts);
    // Part `part`'s best admissible candidate from now on (none when `has` is false); `update`
    // re-plays the matches above it, `build` all of them at once.
    void set(std::uint64_t part, bool has, const CandidateMove& move);
    void update(std::uint64_t part);
    void build();
    // The winning part, or no_part.
    [[nodiscard]] std::uint64_t winner() const { return pick(winner_[1], no_part); }
    [[nodiscard]] const CandidateMove& move(std::uint64_t part) const { return entry_[part].move; }

private:
    struct Entry {
        CandidateMove move;
        bool has = false;
    };
    [[nodiscard]] std::uint64_t pick(std::uint64_t a, std::uint64_t b) const;
    std::uint64_t leaves_ = 1;
    std::vector<std::uint64_t> winner_;  // heap order: node i's children are 2i and 2i + 1
    std::vector<Entry> entry_;           // per part
};

}  // namespace kerfa::refinement
