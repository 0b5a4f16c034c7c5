// Saturating conversions and sums of weights: a bound that would pass 2^63 - 1 stops there.
#pragma once

#include <limits>

#include "core/graph.hpp"

namespace kerfa {

// `value` (not NaN, at least -2^63) as a weight, the largest one where it does not fit.
[[nodiscard]] constexpr weight saturated(double value) noexcept {
    constexpr double two_to_63 = 9223372036854775808.0;
    if (value >= two_to_63) {
        return std::numeric_limits<weight>::max();
    }
    return static_cast<weight>(value);
}

// a + b for a, b >= 0, the largest weight where the sum does not fit.
[[nodiscard]] constexpr weight saturating_add(weight a, weight b) noexcept {
    return a > std::numeric_limits<weight>::max() - b ? std::numeric_limits<weight>::max() : a + b;
}

// Twice w >= 0, saturated: a single vertex may weigh nearly all of 2^63 - 1.
[[nodiscard]] constexpr weight saturating_twice(weight w) noexcept {
    return saturating_add(w, w);
}

}  // namespace kerfa
