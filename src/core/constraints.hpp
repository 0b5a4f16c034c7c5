// The balanced pipeline's constraints on the moves of a level: a bound on every part, and the vertices that stay.
#pragma once

#include <cstdint>
#include <span>

#include "core/graph.hpp"

namespace kerfa {

// The part a free vertex is fixed to: none.
inline constexpr part_id free_vertex = ~part_id{0};

// Whether two vertices may share a coarse vertex: neither is fixed, or both are fixed to the same
// part, or one is and the other is free.
[[nodiscard]] inline bool compatible(part_id a, part_id b) {
    return a == free_vertex || b == free_vertex || a == b;
}

// What a stage that moves vertices must keep beyond its plain rules. Both spans may be empty: no
// bound of the caller's (the stage's plain bound holds), no fixed vertex.
struct MoveConstraints {
    std::span<const weight> part_bound;     // the most weight each part (by its id) may hold
    std::span<const unsigned char> fixed;   // per position: not 0 where the vertex never leaves its part
    [[nodiscard]] bool is_fixed(std::uint64_t p) const { return !fixed.empty() && fixed[p] != 0; }
};

}  // namespace kerfa
