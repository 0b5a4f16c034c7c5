// The balanced pipeline's capped coarsening: each step's pair cap and its stop.
#include "coarsening/capped_coarsening.hpp"

#include <algorithm>

#include "core/saturating.hpp"
#include "core/tuning.hpp"

namespace kerfa {

std::optional<weight> CappedSteps::pair_cap(std::uint64_t fine_n) const {
    const weight even = saturated(balanced::level_share * static_cast<double>(total) / static_cast<double>(fine_n));
    return std::min(cap, std::max(even, saturating_twice(heaviest)));
}

bool CappedSteps::stops_after(std::uint64_t fine_n, std::uint64_t coarse_n, std::uint64_t /*threshold*/) const {
    return (fine_n - coarse_n) * slow_step_share < fine_n;
}

}  // namespace kerfa
