// One coarsening step: heavy-edge matching in ascending id order, placement, contraction.
#include "coarsening/step.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>
#include <utility>

#include "core/input_rules.hpp"

namespace kerfa {

namespace {

// Coarse lists are mostly a handful of entries: insertion sort by `key` below a small size, else
// std::sort. Entries of equal key are summed or do not occur, so any correct sort gives the same
// result.
template <class T, class Key>
void sort_by(std::span<T> items, Key key) {
    if (items.size() > 24) {
        std::sort(items.begin(), items.end(), [&](const T& a, const T& b) { return key(a) < key(b); });
        return;
    }
    for (std::size_t i = 1; i < items.size(); ++i) {
        const T item = items[i];
        std::size_t k = i;
        for (; k > 0 && key(items[k - 1]) > key(item); --k) {
            items[k] = items[k - 1];
        }
        items[k] = item;
    }
}

[[nodiscard]] inline bool bit(const std::vector<std::uint64_t>& bits, std::uint64_t i) {
    return ((bits[i >> 6] >> (i & 63)) & 1) != 0;
}
inline void set_bit(std::vector<std::uint64_t>& bits, std::uint64_t i) { bits[i >> 6] |= std::uint64_t{1} << (i & 63); }

// Coarse lists gathered from at most this many fine entries are sorted and summed in place.
constexpr std::size_t short_list = 32;

// Whether the lists of `fine` name mostly positions near their own, judged from the first entries
// of evenly spaced positions (reads that never fail). Contraction then reads ahead of nothing: the
// data of near positions is in the caches already (on a 2D grid of 10^6 vertices the reads ahead
// cost a tenth of the step), while on randomly numbered graphs they halve it.
template <class View>
[[nodiscard]] bool lists_are_local(const View& fine) {
    constexpr std::uint64_t samples = 512;
    constexpr std::uint64_t window = std::uint64_t{1} << 14;  // positions; their data spans some hundred KiB
    const std::uint64_t n = fine.n();
    if (n <= window) {
        return true;
    }
    std::uint64_t read = 0;
    std::uint64_t far = 0;
    for (std::uint64_t s = 0; s < samples; ++s) {
        const std::uint64_t p = s * (n / samples);
        fine.for_first_neighbours(p, [&](std::uint64_t v) {
            ++read;
            far += (v > p ? v - p : p - v) > window ? 1 : 0;
        });
    }
    return far * 16 <= read;
}

// Positions in breadth-first order from position 0, then from the lowest position not reached,
// each list in stored order: the neighbours of a vertex end up near it. Only for graphs that
// cannot fail (an unchecked view).
template <class W, class View>
void breadth_first_order(const View& fine, StepScratch<W>& scratch) {
    using id = typename W::id;
    const std::uint64_t n = fine.n();
    std::vector<std::uint64_t>& seen = scratch.matched;
    refill<std::uint64_t>(seen, (n + 63) / 64, 0);
    std::vector<id>& order = scratch.order;
    refill<id>(order, n, 0);
    std::uint64_t head = 0;
    std::uint64_t tail = 0;
    for (std::uint64_t start = 0; start < n; ++start) {
        if (bit(seen, start)) {
            continue;
        }
        set_bit(seen, start);
        order[tail++] = static_cast<id>(start);
        while (head < tail) {
            read_ahead(head, distance::far, tail, [&](std::uint64_t i) { fine.prefetch_list(order[i]); });
            read_ahead(head, distance::near, tail, [&](std::uint64_t i) { fine.prefetch_entries(order[i]); });
            const std::uint64_t u = order[head++];
            for (std::uint64_t j = fine.begin(u); j < fine.end(u); ++j) {
                const std::uint64_t v = fine.neighbour(j);
                if (!bit(seen, v)) {
                    set_bit(seen, v);
                    order[tail++] = static_cast<id>(v);
                }
            }
        }
    }
}

// Coarse positions: the groups in the order in which their first members come, along the fine
// positions or along `scratch.order`. Fills the level's fine_to_coarse and its coarse ids.
template <class W>
void place(std::uint64_t n, typename W::id coarse_n, StepScratch<W>& scratch, bool along_order, Level<W>& level) {
    using id = typename W::id;
    if (!along_order) {
        // Where the fine ids are the positions, matching numbers the groups along the positions:
        // each group first comes in the order of its number, and its number is its position.
        id next = 0;
        bool numbered_in_place = true;
        for (std::uint64_t p = 0; p < n && numbered_in_place; ++p) {
            const id group = scratch.group[p];
            if (group == next) {
                ++next;
            } else {
                numbered_in_place = group < next;
            }
        }
        if (numbered_in_place) {
            level.fine_to_coarse = std::move(scratch.group);  // the next step takes its own
            scratch.group.clear();
            level.coarse.ids = filled<id>(coarse_n, 0);
            for (std::uint64_t c = 0; c < coarse_n; ++c) {
                level.coarse.ids[c] = static_cast<id>(c);
            }
            return;
        }
    }
    constexpr id unplaced = std::numeric_limits<id>::max();
    refill<id>(scratch.place_of_group, coarse_n, unplaced);
    level.fine_to_coarse = filled<id>(n, 0);
    level.coarse.ids = filled<id>(coarse_n, 0);
    id next = 0;
    for (std::uint64_t k = 0; k < n; ++k) {
        const std::uint64_t p = along_order ? scratch.order[k] : k;
        const id group = scratch.group[p];
        id& place = scratch.place_of_group[group];
        if (place == unplaced) {
            place = next;
            level.coarse.ids[next] = group;
            ++next;
        }
        level.fine_to_coarse[p] = place;
    }
}

}  // namespace

// Greedy heavy-edge matching in ascending id order: one pass over the vertices and their entries,
// one bit per vertex. Every vertex of a lower id is already matched when u is visited, so the
// partner of u always has a higher id, and numbering each group when its first member is visited
// gives coarse ids in the order of each group's smallest id. Among equal weights the first entry
// of the list wins: the input's own order, and at coarser levels ascending id, as the id-ordered
// lists have it. Leaves the coarse id of every position in `group`. With a pair cap, a neighbour
// that would make the pair heavier than the cap is passed over, and among equally heavy entries
// the lightest neighbour wins (the first of the lightest); with pins, so is a neighbour fixed to
// another part than u.
template <class W, class View>
typename W::id match(const View& fine, StepScratch<W>& scratch, std::optional<weight> pair_cap,
                     std::span<const part_id> pins) {
    using id = typename W::id;
    const bool capped = pair_cap.has_value();
    const bool pinned = !pins.empty();
    const std::uint64_t n = fine.n();
    refill<std::uint64_t>(scratch.matched, (n + 63) / 64, 0);
    refill<id>(scratch.group, n, 0);
    // A level whose ids are its positions is visited along them, as the input is.
    bool by_position = View::ids_are_positions;
    if constexpr (!View::ids_are_positions) {
        by_position = ids_are_positions(fine.graph.ids);
        if (!by_position) {
            positions_by_id(fine.graph.ids, scratch.order);
        }
    }
    constexpr std::uint64_t none = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t coarse_n = 0;
    for (std::uint64_t k = 0; k < n; ++k) {
        std::uint64_t u = k;
        if (!by_position) {
            // Visits jump around the positions: each list is read ahead, its offsets first.
            read_ahead(k, distance::far, n, [&](std::uint64_t i) { fine.prefetch_list(scratch.order[i]); });
            read_ahead(k, distance::near, n, [&](std::uint64_t i) { fine.prefetch_entries(scratch.order[i]); });
            u = scratch.order[k];
        }
        if (bit(scratch.matched, u)) {
            continue;
        }
        const std::uint64_t start = fine.begin(u);
        const std::uint64_t end = fine.end(u);
        std::uint64_t candidate = none;
        weight best_weight = -1;
        weight candidate_weight = 0;  // the vertex weight of the candidate, for the capped rule's ties
        // The room left under the cap beside u; the plain rule has none to respect.
        const weight room = capped ? wrap_sub(*pair_cap, fine.vertex_weight(u)) : 0;
        for (std::uint64_t j = start; j < end; ++j) {
            const std::uint64_t v = fine.neighbour(j);
            if (v == u || bit(scratch.matched, v)) {
                continue;
            }
            if (capped && fine.vertex_weight(v) > room) {
                continue;
            }
            if (pinned && !compatible(pins[u], pins[v])) {
                continue;
            }
            // Strictly heavier only: the first of equal entries wins, negative entries never do.
            // Under a cap, an entry as heavy as the best wins when its neighbour is lighter
            // than the candidate: pairs stay even, and a vertex left alone by the last step
            // finds a partner before a pair grows again.
            const weight w = fine.edge_weight(j);
            if (w > best_weight || (capped && w == best_weight && fine.vertex_weight(v) < candidate_weight)) {
                best_weight = w;
                candidate = v;
                candidate_weight = capped ? fine.vertex_weight(v) : 0;
            }
        }
        set_bit(scratch.matched, u);
        scratch.group[u] = static_cast<id>(coarse_n);
        if (candidate != none) {
            set_bit(scratch.matched, candidate);
            scratch.group[candidate] = static_cast<id>(coarse_n);
        }
        ++coarse_n;
    }
    return static_cast<id>(coarse_n);
}

// Contraction without hash maps. The fine vertices are bucketed by coarse position (a counting
// sort, ascending fine position within a group), so each coarse vertex's entries are gathered in
// one go as (coarse neighbour, weight) pairs. A short list is sorted by the neighbours' ids and
// equal neighbours are summed; a long one is summed in a dense `neighbour_sum` array indexed by
// coarse position, with `owner` marking which coarse vertex a slot currently belongs to and
// `touched` listing the slots in use, so that only they are read back and sorted. A key's sum is
// the same wrapped total whatever order its entries are added in, and each list comes out in
// ascending order of its neighbours' ids, so the result equals the plain per-vertex maps' with
// the vertices renamed. `ids` gives the coarse id of every coarse position.
// Cost: linear in n + coarse_n + entries, plus one sort per coarse list.
template <class W, class View>
LevelGraph<W> contract_with(const View& fine, std::span<const typename W::id> fine_to_coarse,
                            typename W::id coarse_n, std::vector<typename W::id> ids, StepScratch<W>& scratch) {
    using id = typename W::id;
    using wgt = typename W::wgt;
    constexpr bool checked = View::checked;
    const std::uint64_t n = fine.n();
    LevelGraph<W> coarse;
    coarse.n = coarse_n;
    coarse.ids = std::move(ids);
    // Below the size that places the first step breadth-first, every level's ids are its
    // positions; the lists' order then needs no read of the ids.
    const bool ids_are_places = ids_are_positions(coarse.ids);

    // Vertex weights; this also proves every fine_to_coarse[u], u < n, below coarse_n.
    coarse.vwgt = filled<wgt>(coarse_n, 0);
    std::vector<id>& group_start = scratch.group_start;
    refill<id>(group_start, std::uint64_t{coarse_n} + 1, 0);
    for (std::uint64_t u = 0; u < n; ++u) {
        id cu = 0;
        if constexpr (checked) {
            cu = at(fine_to_coarse, u, "fine_to_coarse");
            (void)at(coarse.vwgt, cu, "coarse vwgt");
        } else {
            cu = fine_to_coarse[u];
        }
        coarse.vwgt[cu] = static_cast<wgt>(wrap_add(coarse.vwgt[cu], fine.vertex_weight(u)));
        ++group_start[cu + 1];
    }
    for (std::uint64_t c = 0; c < coarse_n; ++c) {
        group_start[c + 1] += group_start[c];
    }
    // Members of each group, ascending: a counting sort that advances group_start[c] to the
    // start of group c + 1, then shifts the starts back into place.
    std::vector<id>& members = scratch.members;
    refill<id>(members, n, 0);
    for (std::uint64_t u = 0; u < n; ++u) {
        members[group_start[fine_to_coarse[u]]++] = static_cast<id>(u);
    }
    for (std::uint64_t c = coarse_n; c > 0; --c) {
        group_start[c] = group_start[c - 1];
    }
    group_start[0] = 0;

    constexpr id unowned = std::numeric_limits<id>::max();
    std::vector<weight>& neighbour_sum = scratch.neighbour_sum;
    std::vector<id>& owner = scratch.owner;
    std::vector<id>& touched = scratch.touched;
    auto& gathered = scratch.gathered;
    owner.clear();
    touched.clear();
    // Room for as many entries as the fine graph has, the most there can be: only the pages
    // actually written take memory.
    reserve_checked(coarse.adj, fine.entries());
    coarse.xadj = filled<id>(std::uint64_t{coarse_n} + 1, 0);
    // Reads run ahead of the gathering in three stages: the offsets of the members of the group
    // `far` ahead, their entries `near` ahead, and the coarse positions those entries name `next`
    // ahead. Only valid positions are touched; the gathering itself checks everything.
    const auto members_of = [&](std::uint64_t t, auto&& read) {
        for (std::uint64_t k = group_start[t]; k < group_start[t + 1]; ++k) {
            read(members[k]);
        }
    };
    const bool local = lists_are_local(fine);
    // The entries of group t that leave it, in the order of its members and their lists.
    const auto gather = [&](std::uint64_t t, auto&& keep) {
        for (std::uint64_t k = group_start[t]; k < group_start[t + 1]; ++k) {
            const std::uint64_t u = members[k];
            const std::uint64_t start = fine.begin(u);
            const std::uint64_t end = fine.end(u);
            for (std::uint64_t j = start; j < end; ++j) {
                const std::uint64_t v = fine.neighbour(j);
                const id cv = fine_to_coarse[v];  // v < n, and the map has n entries (checked above)
                if (cv != t) {  // an entry inside the group, or a self-loop, vanishes
                    keep(typename StepScratch<W>::Gathered{ids_are_places ? cv : coarse.ids[cv], cv, fine.edge_weight(j)});
                }
            }
        }
    };
    // A short list sorted by key, each key's entries summed into one coarse entry.
    const auto append_sorted = [&](std::span<typename StepScratch<W>::Gathered> items) {
        sort_by(items, [](const auto& entry) { return entry.key; });
        for (std::size_t i = 0; i < items.size();) {
            const id cv = items[i].place;
            weight sum = 0;
            for (; i < items.size() && items[i].place == cv; ++i) {
                sum = wrap_add(sum, items[i].w);
            }
            coarse.adj.push_back({cv, static_cast<wgt>(sum)});
        }
    };
    std::array<typename StepScratch<W>::Gathered, short_list> few{};
    for (std::uint64_t t = 0; t < coarse_n; ++t) {
        if (!local) {
            read_ahead(t, distance::far, coarse_n, [&](std::uint64_t g) {
                members_of(g, [&](std::uint64_t u) { fine.prefetch_list(u); });
            });
            read_ahead(t, distance::near, coarse_n, [&](std::uint64_t g) {
                members_of(g, [&](std::uint64_t u) { fine.prefetch_entries(u); });
            });
            read_ahead(t, distance::next, coarse_n, [&](std::uint64_t g) {
                members_of(g, [&](std::uint64_t u) {
                    fine.for_first_neighbours(u, [&](std::uint64_t v) { prefetch(&fine_to_coarse[v]); });
                });
            });
        }
        // Most groups have few entries in all: those are gathered on the stack, without the
        // bookkeeping of a growing array. (A checked view reads each list's range only where the
        // gathering reaches it, so that the first fault it meets is the one reported.)
        if constexpr (!checked) {
            std::uint64_t entries = 0;
            for (std::uint64_t k = group_start[t]; k < group_start[t + 1] && entries <= short_list; ++k) {
                entries += fine.end(members[k]) - fine.begin(members[k]);  // well formed: end >= begin
            }
            if (entries <= short_list) {
                std::size_t count = 0;
                gather(t, [&](const auto& entry) { few[count++] = entry; });
                append_sorted(std::span(few.data(), count));
                coarse.xadj[t + 1] = static_cast<id>(coarse.adj.size());
                continue;
            }
        }
        gathered.clear();
        gather(t, [&](const auto& entry) { gathered.push_back(entry); });
        if (gathered.size() <= short_list) {
            append_sorted(std::span(gathered));
        } else {
            if (owner.empty()) {
                refill<weight>(neighbour_sum, coarse_n, 0);
                refill<id>(owner, coarse_n, unowned);
            }
            // cv < coarse_n: every fine vertex's coarse position was checked above.
            for (const auto& entry : gathered) {
                const id cv = entry.place;
                if (owner[cv] != t) {
                    owner[cv] = static_cast<id>(t);
                    neighbour_sum[cv] = 0;
                    touched.push_back(cv);
                }
                neighbour_sum[cv] = wrap_add(neighbour_sum[cv], entry.w);
            }
            sort_by(std::span(touched), [&](id cv) { return ids_are_places ? cv : coarse.ids[cv]; });
            for (const id cv : touched) {
                coarse.adj.push_back({cv, static_cast<wgt>(neighbour_sum[cv])});
            }
            touched.clear();
        }
        coarse.xadj[t + 1] = static_cast<id>(coarse.adj.size());
    }
    return coarse;
}


template <class W, class View>
Level<W> coarsen_step(const View& fine, StepScratch<W>& scratch, Placement placement, std::optional<weight> pair_cap,
                      std::span<const part_id> pins) {
    const typename W::id coarse_n = match(fine, scratch, pair_cap, pins);
    Level<W> level;
    if constexpr (!View::checked) {
        if (coarse_n == fine.n()) {
            level.coarse.n = coarse_n;  // no pair formed: the caller stops here, nothing is built
            return level;
        }
        if (placement == Placement::breadth_first) {
            breadth_first_order(fine, scratch);
        }
    }
    place(fine.n(), coarse_n, scratch, placement == Placement::breadth_first, level);
    std::vector<typename W::id> ids = std::move(level.coarse.ids);
    level.coarse = contract_with(fine, std::span<const typename W::id>(level.fine_to_coarse), coarse_n, std::move(ids),
                                 scratch);
    if (!pins.empty()) {
        // A coarse vertex is fixed where one of its members is: matching paired none of another part.
        level.pins = filled<part_id>(coarse_n, free_vertex);
        for (std::uint64_t p = 0; p < fine.n(); ++p) {
            if (pins[p] != free_vertex) {
                level.pins[level.fine_to_coarse[p]] = pins[p];
            }
        }
    }
    return level;
}

// NOLINTBEGIN(bugprone-macro-parentheses): the arguments name types, which no parentheses may enclose
#define KERFA_STEP(W, View)                                                                            \
    template typename W::id match(const View&, StepScratch<W>&, std::optional<weight>, std::span<const part_id>); \
    template LevelGraph<W> contract_with(const View&, std::span<const typename W::id>, typename W::id,     \
                                         std::vector<typename W::id>, StepScratch<W>&);                    \
    template Level<W> coarsen_step(const View&, StepScratch<W>&, Placement, std::optional<weight>,            \
                                   std::span<const part_id>);
KERFA_STEP(Narrow, InputView<false>)
KERFA_STEP(Narrow, LevelView<Narrow>)
KERFA_STEP(NarrowIds, InputView<false>)
KERFA_STEP(NarrowIds, LevelView<NarrowIds>)
KERFA_STEP(Wide, InputView<false>)
KERFA_STEP(Wide, LevelView<Wide>)
KERFA_STEP(Wide, InputView<true>)
// NOLINTEND(bugprone-macro-parentheses)
#undef KERFA_STEP

}  // namespace kerfa
