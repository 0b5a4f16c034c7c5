// K-way refinement by greedy single-vertex moves of positive gain under a balance bound.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/constraints.hpp"
#include "core/graph.hpp"
#include "core/level.hpp"
#include "core/transpose.hpp"
#include "refinement/candidate_index.hpp"
#include "refinement/connections.hpp"
#include "refinement/tournament.hpp"

namespace kerfa {

// The balance bound ceil(total * balance_factor / nparts) in double precision, saturated to int64.
[[nodiscard]] weight max_part_weight_for(weight total, std::uint64_t nparts);

// Rewrites `part` (at least graph.n entries, each below nparts) in place.
void refine_kway(const Graph& graph, std::span<part_id> part, std::uint64_t nparts, std::uint64_t max_passes);

// Arrays refinement uses only while it runs. A partition call keeps one set for all its levels,
// so that each level reuses the pages of the one before instead of faulting in fresh ones.
template <class W>
struct RefineWorkspace {
    using id = typename W::id;
    refinement::Connections<id, typename W::wgt> connections;
    refinement::CandidateIndex index;
    refinement::PartTournament tournament;
    std::vector<id> dense;        // the current part of every vertex, as a dense id
    std::vector<id> saved;        // the assignment after a power of two passes
    std::vector<id> in_degree;    // per vertex: the entries of other vertices naming it
    Transpose<id> naming;         // all of them, when the neighbours' lists do not give them
    std::vector<std::pair<id, weight>> found;  // the entries naming the vertex that moves
    std::vector<std::uint64_t> waiting;        // one bit per vertex: marked interior

    // Room for the largest graph to come (n vertices), so that the arrays are placed once instead
    // of anew for every larger level.
    void reserve(std::uint64_t n);
    [[nodiscard]] std::uint64_t bytes() const {
        return connections.bytes() + bytes_of(dense) + bytes_of(saved) + bytes_of(in_degree) + bytes_of(naming.start) +
               bytes_of(naming.source) + bytes_of(naming.weights) + bytes_of(found) + bytes_of(waiting);
    }
};

// A mark on a part id that refine_level and refine_input take as a promise: the vertex has no
// entry naming a vertex of another part, so it is gathered only once a neighbour moves. Part ids
// are below nparts, far below this bit.
inline constexpr part_id interior_mark = part_id{1} << 63;

// Marks every vertex of `level` whose entries all name vertices of its own part. `workspace`, when
// given, is the one refine_level last refined this level with: a vertex it never gathered is such
// a vertex without a look at its list. The marks survive projection onto the next finer level:
// the members of such a vertex have no entry into another part either.
template <class W>
void mark_interior(const LevelGraph<W>& level, std::span<part_id> part, const RefineWorkspace<W>* workspace);

// refine_kway on a graph the pipeline built or checked: a level by position (`part` holds the part
// of every position; ties still go to the lowest id), or the input once require_well_formed has
// accepted it. Every part id must be below nparts, or carry interior_mark; on return none does.
// Returns how much the sum of the weights of the entries whose ends lie in different parts changed
// (wrapping): projection keeps that sum, so the driver knows the input's edge cut without a pass
// over it. The balanced pipeline's constraints, when given, replace the plain bound by one for every
// part and keep the fixed vertices where they are.
template <class W>
weight refine_level(const LevelGraph<W>& level, std::span<part_id> part, std::uint64_t nparts, std::uint64_t max_passes,
                    RefineWorkspace<W>& workspace, const MoveConstraints& constraints = {});
template <class W>
weight refine_input(const Graph& graph, std::span<part_id> part, std::uint64_t nparts, std::uint64_t max_passes,
                    RefineWorkspace<W>& workspace, const MoveConstraints& constraints = {});

}  // namespace kerfa
