// The balanced pipeline's constraints on the moves of a level: a bound on every part, and the vertices that stay.
#pragma once

#include <cstdint>
#include <span>

#include "core/graph.hpp"

namespace kerfa {

// What a stage that moves vertices must keep beyond its plain rules. Both spans may be empty: no
// bound of the caller's (the stage's plain bound holds), no fixed vertex.
struct MoveConstraints {
    std::span<const weight> part_bound;     // the most weight each part (by its id) may hold
    std::span<const unsigned char> fixed;   // per position: not 0 where the vertex never leaves its part
    [[nodiscard]] bool is_fixed(std::uint64_t p) const { return !fixed.empty() && fixed[p] != 0; }
};

}  // namespace kerfa
