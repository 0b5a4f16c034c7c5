// One coarsening step: heavy-edge matching, then contraction into the coarser level.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/constraints.hpp"
#include "core/graph.hpp"
#include "core/level.hpp"

namespace kerfa {

// One level of a partition call's own hierarchy: the coarse graph by position, the coarse
// position of every position of the next finer graph, and, where the finer graph has fixed
// vertices (the balanced pipeline's), the part each coarse vertex is fixed to (free_vertex where
// it is free; empty where nothing is fixed).
template <class W>
struct Level {
    LevelGraph<W> coarse;
    std::vector<typename W::id> fine_to_coarse;
    std::vector<part_id> pins;
};

// Arrays a coarsening step uses only while it runs; one set serves every step of a call, so that
// later steps reuse pages instead of faulting fresh ones in.
template <class W>
struct StepScratch {
    using id = typename W::id;
    struct Gathered {
        id key;    // the coarse neighbour's id: the order of the coarse list
        id place;  // its position
        weight w;
    };
    std::vector<std::uint64_t> matched;  // one bit per fine vertex
    std::vector<id> group;               // coarse id of every fine position
    std::vector<id> order;               // fine positions by id, or in breadth-first order
    std::vector<id> place_of_group;      // coarse position of every coarse id
    std::vector<id> group_start;
    std::vector<id> members;
    std::vector<id> owner;
    std::vector<id> touched;
    std::vector<weight> neighbour_sum;
    std::vector<Gathered> gathered;
};

template <class W>
[[nodiscard]] std::uint64_t bytes_of(const Level<W>& level) noexcept {
    return bytes_of(level.coarse) + bytes_of(level.fine_to_coarse) + bytes_of(level.pins);
}

template <class W>
[[nodiscard]] std::uint64_t bytes_of(const StepScratch<W>& s) noexcept {
    return bytes_of(s.matched) + bytes_of(s.group) + bytes_of(s.order) + bytes_of(s.place_of_group) +
           bytes_of(s.group_start) + bytes_of(s.members) + bytes_of(s.owner) + bytes_of(s.touched) +
           bytes_of(s.neighbour_sum) + bytes_of(s.gathered);
}

// One coarsening step: heavy-edge matching in ascending id order, then contraction, on a fine graph
// read through `view` (an InputView of input_rules.hpp or a LevelView of the same widths' ids).
// A pair cap (the balanced pipeline's) bounds the weight of every pair and breaks ties between
// equal entries to the lighter neighbour; `pins` (the balanced pipeline's fixed vertices: the part
// of every fine position, free_vertex where free) keeps vertices fixed to different parts apart.
template <class W, class View>
[[nodiscard]] Level<W> coarsen_step(const View& fine, StepScratch<W>& scratch, Placement placement,
                                    std::optional<weight> pair_cap = std::nullopt,
                                    std::span<const part_id> pins = {});

// The step's two halves. Matching leaves the coarse id of every fine position in scratch.group and
// returns the number of groups; contraction builds the coarse graph of the groups that
// `fine_to_coarse` gives (coarse positions), whose coarse ids are `ids`.
template <class W, class View>
[[nodiscard]] typename W::id match(const View& fine, StepScratch<W>& scratch,
                                   std::optional<weight> pair_cap = std::nullopt, std::span<const part_id> pins = {});
template <class W, class View>
[[nodiscard]] LevelGraph<W> contract_with(const View& fine, std::span<const typename W::id> fine_to_coarse,
                                          typename W::id coarse_n, std::vector<typename W::id> ids,
                                          StepScratch<W>& scratch);

}  // namespace kerfa
