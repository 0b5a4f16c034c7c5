// The narrowest integer widths that hold every value of a partition call exactly, and the storage a call chooses.
#include "core/widths.hpp"

#include <limits>
#include <vector>

#include "core/tuning.hpp"

namespace kerfa {

namespace {

constexpr std::uint64_t int32_limit = std::numeric_limits<std::int32_t>::max();

// Whether the absolute values of `weights` sum to at most int32's largest value.
bool fits_int32(const std::vector<weight>& weights) {
    std::uint64_t sum = 0;
    for (const weight w : weights) {
        // |w| as an unsigned value: exact for the smallest int64 too.
        const std::uint64_t magnitude = w < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(w) : static_cast<std::uint64_t>(w);
        if (magnitude > int32_limit - sum) {
            return false;
        }
        sum += magnitude;
    }
    return true;
}

}  // namespace

WidthChoice widths_for(const Graph& graph) {
    // Positions, offsets and ids below the 32-bit maximum, which stays free as a sentinel.
    constexpr std::uint64_t id_limit = std::numeric_limits<std::uint32_t>::max() - 1;
    if (graph.n > id_limit || graph.adjncy.size() > id_limit) {
        return WidthChoice::wide;
    }
    // Without weights every entry and every vertex weighs 1.
    const bool edges_fit = graph.adjwgt.empty() ? graph.adjncy.size() <= int32_limit : fits_int32(graph.adjwgt);
    const bool vertices_fit = graph.vwgt.empty() ? graph.n <= int32_limit : fits_int32(graph.vwgt);
    return edges_fit && vertices_fit ? WidthChoice::narrow : WidthChoice::narrow_ids;
}

Storage automatic_storage(const Graph& graph) {
    return {WidthChoice::narrow, graph.n > breadth_first_vertices ? Placement::breadth_first : Placement::in_place};
}

}  // namespace kerfa
