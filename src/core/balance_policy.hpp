// The rules a balanced partition call keeps its parts' weights by, handed to the shared stages.
#pragma once

#include <cstdint>

#include "core/graph.hpp"

namespace kerfa {

// Where the balanced pipeline's rules differ from the plain one's. A stage given no policy
// (nullptr) runs its plain rules: pairs of any weight, bisection targets of half the weight, and
// refinement's bound of 5 % over the average part.
struct BalancePolicy {
    // Matching pairs u with v only when w(u) + w(v) stays at or below this, so that no coarse
    // vertex outgrows what a part may hold; among entries of equal weight it takes the lightest
    // neighbour, so that coarse vertices stay even.
    weight pair_cap = 0;
    // Refinement's bound on every part's weight, the same at every level: contraction keeps the
    // total weight.
    weight max_part_weight = 0;
    // Region growing stops at the weight share of the parts the grown side receives (one third
    // of the total when 3 parts are split into 1 and 2) instead of at half of it.
    bool proportional_targets = true;
    // The allowance over the average that max_part_weight stands for; the initial partition's
    // recursive bisection hands each bisection its share of it (the product over the depth of
    // the recursion stays within it) as the allowance over its sides' shares.
    double imbalance = 0;
    // The input's heaviest vertex: what the fallback bound allows for on the input.
    weight heaviest_vertex = 0;
    weight total_weight = 0;
};

}  // namespace kerfa
