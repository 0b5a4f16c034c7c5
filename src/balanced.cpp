// The balanced partition: capped coarsening, multilevel recursive bisection, rebalancing, refinement.
#include "balanced.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <queue>
#include <set>
#include <utility>

#include "balanced_bisection.hpp"
#include "coarsening/hierarchy.hpp"
#include "core/balance_policy.hpp"
#include "core/input_rules.hpp"
#include "core/level.hpp"
#include "initial/recursive_bisection.hpp"
#include "refinement/fm_bisection.hpp"
#include "refinement/kway_refinement.hpp"

namespace kerfa {

namespace {

// The heaviest pair coarsening may form, as a share of the part bound: coarse vertices stay small
// enough for region growing and refinement to place them where the bound needs them.
constexpr weight pair_cap_divisor = 2;

enum class Reach : std::uint8_t {
    neighbours,  // a vertex goes only to a part one of its neighbours is in
    anywhere,    // or, where none of those has room, to the lightest part
};

// Single-vertex moves between parts, for rebalancing (run) and hill climbing (climb).
//
// run moves weight out of every part heavier than a bound, one vertex at a time: the vertex of an
// overweight part whose move costs the least cut (largest gain: its connection to the receiving
// part less its connection to its own; ties to the lowest id, then the lowest part), into the
// part it is best connected to among those with room for it. A receiving part never goes over the
// bound and the sending one loses weight, so it ends, and a part that is within the bound stays
// so. Part weights do not change under projection, so this does work only where the level
// before left a part over the bound.
template <class View>
class PartMoves {
public:
    PartMoves(const View& view, std::span<part_id> part, std::uint64_t nparts)
        : view_(view), part_(part), connection_(filled<weight>(nparts, 0)), part_weight_(filled<weight>(nparts, 0)) {
        for (std::uint64_t p = 0; p < view.n(); ++p) {
            part_weight_[part[p]] += view.vertex_weight(p);
        }
        order_by_weight();
    }

    [[nodiscard]] weight heaviest_part() const { return by_weight_.rbegin()->first; }

    // Passes of moves between neighbouring parts that keep every receiving part within `bound`,
    // each taking the best move at hand even when it raises the cut (largest gain, then lowest
    // id; every vertex moves once a pass), and stopping `patience` moves after the best cut it
    // has seen, to which it then goes back. Greedy refinement stops at the first cut that no
    // single move lowers; a few moves through a worse cut often reach a better one. Ends after
    // `passes` passes or the first that does not lower the cut.
    template <class Interior>
    void climb(weight bound, std::uint64_t passes, std::uint64_t patience, Interior&& interior) {
        bound_ = bound;
        reach_ = Reach::neighbours;
        // Moves to neighbouring parts never ask for the lightest part: the order by weight is
        // made again once the climb ends instead of after every move.
        ordered_ = false;
        const std::uint64_t n = view_.n();
        refill<std::uint32_t>(version_, n, 0);
        refill<unsigned char>(locked_, n, 0);
        refill<std::uint32_t>(offered_at_, n, 0);
        // The first pass looks at every vertex that may lie on a border; a later one only at those
        // the pass before offered, which hold every vertex a move can have put on a border since.
        std::vector<std::uint64_t> border;
        for (std::uint64_t p = 0; p < n; ++p) {
            if (!interior(p)) {
                border.push_back(p);
            }
        }
        for (std::uint64_t pass = 0; pass < passes; ++pass) {
            heap_ = {};
            pass_ = static_cast<std::uint32_t>(pass + 1);
            offered_.clear();
            for (const std::uint64_t p : border) {
                push_if_movable(p);
            }
            std::vector<std::pair<std::uint64_t, std::uint64_t>> log;  // (place, part it left)
            weight gained = 0;
            weight best = 0;
            std::size_t best_moves = 0;
            // A pass also ends once it has read a few times the level's lists: on dense graphs
            // (the coarse levels of a graph with hubs) every move offers many long lists anew.
            scanned_ = 0;
            const std::uint64_t budget = climb_work * (n + view_.entries());
            while (!heap_.empty() && scanned_ < budget) {
                const Candidate top = heap_.top();
                heap_.pop();
                if (locked_[top.place] != 0 || top.version != version_[top.place]) {
                    continue;
                }
                Candidate now = candidate(top.place);
                if (now.target == none) {
                    continue;
                }
                if (now.gain != top.gain || now.target != top.target) {
                    now.version = version_[top.place];
                    heap_.push(now);
                    continue;
                }
                log.emplace_back(top.place, part_[top.place]);
                move(top.place, top.target);
                locked_[top.place] = 1;
                gained = wrap_add(gained, top.gain);
                if (gained > best) {
                    best = gained;
                    best_moves = log.size();
                } else if (log.size() - best_moves > patience) {
                    break;
                }
                for (std::uint64_t j = view_.begin(top.place); j < view_.end(top.place); ++j) {
                    const std::uint64_t x = view_.neighbour(j);
                    // A hub is weighed once a pass: offering it anew after each move of one of its
                    // many neighbours would cost the length of its list every time.
                    if (locked_[x] == 0 && view_.end(x) - view_.begin(x) <= long_list) {
                        ++version_[x];
                        push_if_movable(x);
                    }
                }
            }
            for (std::size_t i = log.size(); i > best_moves; --i) {
                move(log[i - 1].first, log[i - 1].second);
            }
            for (const auto& [place, from] : log) {
                locked_[place] = 0;
            }
            if (best <= 0) {
                break;
            }
            border.swap(offered_);
        }
        order_by_weight();
    }

    void run(weight bound, Reach reach) {
        bound_ = bound;
        reach_ = reach;
        if (heaviest_part() <= bound) {
            return;
        }
        for (std::uint64_t p = 0; p < view_.n(); ++p) {
            offer(p);
        }
        while (!heap_.empty()) {
            const Candidate top = heap_.top();
            heap_.pop();
            if (part_weight_[part_[top.place]] <= bound_) {
                continue;
            }
            const Candidate now = candidate(top.place);
            if (now.target == none) {
                continue;
            }
            if (now.gain != top.gain || now.target != top.target) {
                heap_.push(now);  // its neighbours or the parts' weights changed since it was offered
                continue;
            }
            move(top.place, top.target);
            for (std::uint64_t j = view_.begin(top.place); j < view_.end(top.place); ++j) {
                const std::uint64_t x = view_.neighbour(j);
                if (view_.end(x) - view_.begin(x) <= long_list) {  // a hub keeps its first offer
                    offer(x);
                }
            }
        }
    }

private:
    static constexpr std::uint64_t none = std::numeric_limits<std::uint64_t>::max();
    static constexpr std::uint64_t long_list = 256;
    static constexpr std::uint64_t climb_work = 4;

    struct Candidate {
        weight gain = 0;
        std::uint64_t id = 0;
        std::uint64_t place = 0;
        std::uint64_t target = none;
        std::uint32_t version = 0;  // climb: the vertex's version when it was offered
    };

    void push_if_movable(std::uint64_t p) {
        if (offered_at_.size() == view_.n() && offered_at_[p] != pass_) {
            offered_at_[p] = pass_;
            offered_.push_back(p);
        }
        Candidate c = candidate(p);
        if (c.target != none) {
            c.version = version_[p];
            heap_.push(c);
        }
    }
    // The heap's top is the largest gain, then the lowest id.
    struct Later {
        bool operator()(const Candidate& a, const Candidate& b) const {
            return a.gain < b.gain || (a.gain == b.gain && a.id > b.id);
        }
    };

    void offer(std::uint64_t p) {
        if (part_weight_[part_[p]] > bound_) {
            const Candidate c = candidate(p);
            if (c.target != none) {
                heap_.push(c);
            }
        }
    }

    // p's best move under the bound, or none; a vertex of no weight lightens nothing.
    Candidate candidate(std::uint64_t p) {
        Candidate c{0, view_.id(p), p, none};
        const weight w = view_.vertex_weight(p);
        if (w <= 0) {
            return c;
        }
        const std::uint64_t own = part_[p];
        touched_.clear();
        scanned_ += view_.end(p) - view_.begin(p) + 1;
        for (std::uint64_t j = view_.begin(p); j < view_.end(p); ++j) {
            const std::uint64_t x = view_.neighbour(j);
            if (x == p) {
                continue;
            }
            const std::uint64_t q = part_[x];
            if (connection_[q] == 0) {
                touched_.push_back(q);  // a part may be listed twice when its sum returns to 0
            }
            connection_[q] = wrap_add(connection_[q], view_.edge_weight(j));
        }
        const weight internal = connection_[own];
        weight best = 0;
        for (const std::uint64_t q : touched_) {
            if (q == own || part_weight_[q] > bound_ - w) {
                continue;
            }
            if (c.target == none || connection_[q] > best || (connection_[q] == best && q < c.target)) {
                best = connection_[q];
                c.target = q;
            }
        }
        if (c.target == none && reach_ == Reach::anywhere) {
            const auto& [lightest_weight, lightest] = *by_weight_.begin();
            if (lightest != own && lightest_weight <= bound_ - w) {
                best = connection_[lightest];
                c.target = lightest;
            }
        }
        c.gain = wrap_sub(best, internal);
        for (const std::uint64_t q : touched_) {
            connection_[q] = 0;
        }
        return c;
    }

    void move(std::uint64_t p, std::uint64_t q) {
        const std::uint64_t own = part_[p];
        const weight w = view_.vertex_weight(p);
        if (ordered_) {
            by_weight_.erase({part_weight_[own], own});
            by_weight_.erase({part_weight_[q], q});
        }
        part_weight_[own] -= w;
        part_weight_[q] += w;
        if (ordered_) {
            by_weight_.emplace(part_weight_[own], own);
            by_weight_.emplace(part_weight_[q], q);
        }
        part_[p] = q;
    }

    void order_by_weight() {
        by_weight_.clear();
        for (std::uint64_t q = 0; q < part_weight_.size(); ++q) {
            by_weight_.emplace(part_weight_[q], q);
        }
        ordered_ = true;
    }

    const View& view_;
    std::span<part_id> part_;
    std::vector<weight> connection_;  // per part, zero outside candidate()
    std::vector<std::uint64_t> touched_;
    std::vector<weight> part_weight_;
    std::set<std::pair<weight, std::uint64_t>> by_weight_;  // lightest first, then the lowest id
    bool ordered_ = true;  // by_weight_ follows every move
    std::priority_queue<Candidate, std::vector<Candidate>, Later> heap_;
    std::vector<std::uint32_t> version_;  // climb: bumped whenever a neighbour moves
    std::vector<unsigned char> locked_;   // climb: moved in this pass
    std::vector<std::uint32_t> offered_at_;  // climb: the last pass that offered the vertex
    std::vector<std::uint64_t> offered_;     // climb: the vertices this pass offered
    std::uint32_t pass_ = 0;
    std::uint64_t scanned_ = 0;  // entries read by candidate(), the climb's measure of work
    weight bound_ = 0;
    Reach reach_ = Reach::neighbours;
};

// Brings every part within the bound where the weights allow it, and within the fallback bound
// always: first through moves to neighbouring parts, then to the lightest part.
template <class View>
void rebalance(const View& view, std::span<part_id> part, std::uint64_t nparts, const BalancePolicy& policy,
               weight fallback, bool& within) {
    PartMoves<View> rebalancer(view, part, nparts);
    // On a coarse level the vertices are heavier than the input's: the fallback allows for the
    // heaviest of them, and the finer levels take the rest of the way. On the input it is the
    // promised one.
    weight heaviest = 0;
    for (std::uint64_t p = 0; p < view.n(); ++p) {
        heaviest = std::max(heaviest, view.vertex_weight(p));
    }
    if (heaviest > policy.heaviest_vertex) {
        const weight extra = heaviest - policy.heaviest_vertex;
        fallback = fallback > std::numeric_limits<weight>::max() - extra ? std::numeric_limits<weight>::max()
                                                                          : fallback + extra;
    }
    rebalancer.run(policy.max_part_weight, Reach::neighbours);
    rebalancer.run(policy.max_part_weight, Reach::anywhere);
    rebalancer.run(fallback, Reach::anywhere);
    within = rebalancer.heaviest_part() <= policy.max_part_weight;
}

// How hard a call works. A graph with hubs (see has_hubs) has dense coarse levels, and every move
// on it reads long lists: its bisections take only their best try up the levels, its two-way
// passes give up after half the reading, and its hill climbs (after the greedy refinement of a
// level) have half the passes. Its cut hardly changes; its time about halves.
struct Effort {
    std::size_t carried = 4;
    std::uint64_t entries_a_move = 4;
    std::uint64_t climb_passes = 8;
};

// A graph has hubs when its list lengths spread widely: their mean square is more than twice their
// squared mean (1 on a grid, about 1.1 on meshes and random geometric graphs, near 3 when a few
// vertices are linked to a large share of the rest).
bool has_hubs(const Graph& graph) {
    if (graph.n == 0) {
        return false;
    }
    double squares = 0;
    for (vertex_id u = 0; u < graph.n; ++u) {
        const auto length = static_cast<double>(graph.xadj[u + 1] - graph.xadj[u]);
        squares += length * length;
    }
    const double mean = static_cast<double>(graph.xadj[graph.n] - graph.xadj[0]) / static_cast<double>(graph.n);
    return squares / static_cast<double>(graph.n) > 2.0 * mean * mean;
}

Effort effort_for(const Graph& graph) {
    if (has_hubs(graph)) {
        return {.carried = 1, .entries_a_move = 2, .climb_passes = 4};
    }
    return {};
}

// Hill climbing after the greedy refinement of a level: up to the effort's passes, each giving up
// some hundreds of moves after its best cut, more on larger levels (on grids, whose many equal
// gains make long plateaus, the longer climbs keep finding lower cuts; on meshes they end early).
std::uint64_t climb_patience(std::uint64_t n) {
    return std::clamp<std::uint64_t>(n / 64, 300, 1000);
}

template <class View, class Interior>
void climb(const View& view, std::span<part_id> part, std::uint64_t nparts, const BalancePolicy& policy,
           const Effort& effort, Interior&& interior) {
    PartMoves<View> climber(view, part, nparts);
    climber.climb(policy.max_part_weight, effort.climb_passes, climb_patience(view.n()), interior);
}

// The depth of a recursive bisection into nparts parts: the halvings down to single parts.
std::uint64_t bisection_depth(std::uint64_t nparts) {
    std::uint64_t depth = 0;
    for (std::uint64_t k = 1; k < nparts; k *= 2) {
        ++depth;
    }
    return depth;
}

// One bisection of the initial partition: multilevel, each side within the policy's allowance
// over its share.
std::vector<part_id> make_bisection(const Graph& graph, weight target, weight total, const BalancePolicy& policy,
                                   BisectionWork& work) {
    const double allowance = 1.0 + policy.imbalance;
    const std::array<weight, 2> bound{saturated(std::floor(allowance * static_cast<double>(target))),
                                      saturated(std::floor(allowance * static_cast<double>(total - target)))};
    return bisect_multilevel(graph, target, bound, work);
}

// The initial partition of a balanced call: recursive bisection with proportional targets, each
// bisection allowed the share of the imbalance that leaves the product of all of them on the way
// down to a part within (1 + imbalance).
std::vector<part_id> bisect_balanced(const Graph& graph, std::uint64_t nparts, const BalancePolicy& policy,
                                     const Effort& effort, WidthChoice least) {
    const std::uint64_t depth = bisection_depth(nparts);
    BalancePolicy each = policy;
    each.imbalance =
        depth > 0 ? std::pow(1.0 + policy.imbalance, 1.0 / static_cast<double>(depth)) - 1.0 : policy.imbalance;
    BisectionWork work;
    work.least = least;
    work.carried = effort.carried;
    work.limits.entries_a_move = effort.entries_a_move;
    return recursive_bisection(graph, nparts, &each,
                               [&work](const Graph& sub, weight target, weight total, const BalancePolicy& rules) {
                                   return make_bisection(sub, target, total, rules, work);
                               });
}

// One level's work once its parts are known: weight out of the parts over the bound (only where
// the level before left some: projection keeps every part's weight), then, for two parts, passes
// of two-way moves that may climb through worse cuts, for more, greedy refinement and hill
// climbing. Returns whether every part is within the bound.
bool two_way(std::uint64_t nparts) { return nparts == 2; }

template <class W, class View, class Refine>
bool settle(const View& view, std::span<part_id> part, std::uint64_t nparts, const BalancePolicy& policy,
            weight fallback, const Effort& effort, bool within, RefineWorkspace<W>& workspace,
            BisectionScratch& two_way_scratch, const std::vector<std::uint64_t>* maybe_border, Refine&& refine) {
    if (!within) {
        rebalance(view, part, nparts, policy, fallback, within);
        maybe_border = nullptr;  // rebalancing moved vertices the projection knew nothing of
    }
    if (two_way(nparts)) {
        // Two parts: passes of moves that may climb through a worse cut, under the bound.
        const weight first = policy.total_weight / 2;
        const BisectionScore score = refine_bisection(view, part, {first, policy.total_weight - first},
                                                      {policy.max_part_weight, policy.max_part_weight},
                                                      {refinement_passes, effort.entries_a_move}, two_way_scratch,
                                                      maybe_border);
        return score.over == 0;
    }
    refine();
    // A vertex that refinement never gathered has every neighbour in its own part.
    climb(view, part, nparts, policy, effort, [&](std::uint64_t p) { return workspace.connections.waiting(p); });
    return within;
}

// The input as the coarsest graph.
KwayResult balance_input(const Graph& graph, std::uint64_t nparts, const BalancePolicy& policy, weight fallback,
                         const Effort& effort, WidthChoice least) {
    std::vector<part_id> part = bisect_balanced(graph, nparts, policy, effort, least);
    RefineWorkspace<Wide> workspace;
    BisectionScratch two_way_scratch;
    const std::span<part_id> parts(part);
    (void)settle(InputView<false>{graph}, parts, nparts, policy, fallback, effort, false, workspace, two_way_scratch,
                 nullptr, [&] {
        (void)refine_input(graph, parts, nparts, refinement_passes, workspace, &policy);
    });
    const weight cut = cut_sum(InputView<false>{graph}, part) / 2;  // halved as edge_cut halves
    return {cut, std::move(part)};
}

// The initial partition of a level by position: recursive bisection of its id-ordered graph.
template <class W>
std::vector<part_id> start_on(const LevelGraph<W>& level, std::uint64_t nparts, const BalancePolicy& policy,
                              const Effort& effort, WidthChoice least) {
    const std::vector<part_id> by_id = bisect_balanced(to_graph(level), nparts, policy, effort, least);
    std::vector<part_id> part = filled<part_id>(level.n, 0);
    for (std::uint64_t p = 0; p < level.n; ++p) {
        part[p] = by_id[level.ids[p]];
    }
    return part;
}

// The k-way coarsening stops at a graph large enough for the initial partition to matter: at least
// `per_part` vertices a part and 1 / (`input_share` x the depth of the recursive bisection) of the input,
// and a graph of up to `whole_graph` vertices is not coarsened at all. The initial partition,
// a recursive bisection whose every bisection is multilevel with refinement that may climb
// through worse cuts, finds better cuts than the k-way refinement of the levels above it, at the
// cost of coarsening its graph once for every level of the recursion: these shares keep that
// cost below the rest of the call's.
constexpr std::uint64_t per_part = 100;
constexpr std::uint64_t input_share = 20;
constexpr std::uint64_t whole_graph = 20000;

std::uint64_t balanced_threshold(std::uint64_t n, std::uint64_t nparts) {
    const std::uint64_t depth = std::max<std::uint64_t>(1, bisection_depth(nparts));
    return std::max<std::uint64_t>(
        {coarsening_threshold(nparts), per_part * nparts, std::min(n, whole_graph), n / (input_share * depth)});
}

template <class W>
KwayResult balanced_multilevel(const Graph& graph, std::uint64_t nparts, const BalancePolicy& policy,
                               weight fallback, const Effort& effort, WidthChoice least) {
    std::vector<Level<W>> levels;
    {
        StepScratch<W> scratch;
        levels = coarsen_evenly<W>(graph, balanced_threshold(graph.n, nparts), policy.total_weight,
                                   policy.heaviest_vertex, policy.pair_cap, first_placement(graph), scratch);
    }
    if (levels.empty()) {
        return balance_input(graph, nparts, policy, fallback, effort, least);  // the first step formed no pair
    }
    RefineWorkspace<W> workspace;
    BisectionScratch two_way_scratch;  // one set for every level of a two-part call
    std::vector<part_id> part;
    bool within = false;
    {
        const LevelGraph<W>& coarsest = levels.back().coarse;
        part = start_on(coarsest, nparts, policy, effort, least);
        const std::span<part_id> parts(part);
        within = settle(LevelView<W>{coarsest}, parts, nparts, policy, fallback, effort, false, workspace, two_way_scratch,
                        nullptr, [&] {
            (void)refine_level(coarsest, parts, nparts, refinement_passes, workspace, &policy);
        });
    }
    workspace.reserve(graph.n);
    std::vector<part_id> projected;
    // Two parts: a vertex has a neighbour across only if its coarse vertex had one, and the
    // two-way passes leave every coarse vertex that has one on their border list (where every
    // entry has its reverse; elsewhere some may be missing: fewer moves under the same bounds).
    // The next level starts from the members of those instead of reading every list.
    std::vector<std::uint64_t> maybe_border;
    while (!levels.empty()) {
        // Interior vertices pass that on to their members, which refinement then gathers only
        // once a neighbour moves; rebalancing reads plain part ids, so only where it will not run.
        if (within && !two_way(nparts)) {
            mark_interior<W>(levels.back().coarse, std::span<part_id>(part), nullptr);
        }
        const std::vector<typename W::id>& fine_to_coarse = levels.back().fine_to_coarse;
        refill<part_id>(projected, fine_to_coarse.size(), 0);
        for (std::uint64_t p = 0; p < fine_to_coarse.size(); ++p) {
            projected[p] = part[fine_to_coarse[p]];
        }
        const bool from_border = within && two_way(nparts);
        if (from_border) {
            maybe_border.clear();
            for (std::uint64_t p = 0; p < fine_to_coarse.size(); ++p) {
                if (two_way_scratch.listed[fine_to_coarse[p]] != 0) {
                    append(maybe_border, p);
                }
            }
        }
        const std::vector<std::uint64_t>* border_hint = from_border ? &maybe_border : nullptr;
        part.swap(projected);
        levels.pop_back();
        const std::span<part_id> parts(part);
        if (levels.empty()) {
            within = settle(InputView<false>{graph}, parts, nparts, policy, fallback, effort, within, workspace, two_way_scratch,
                            border_hint, [&] {
                (void)refine_input(graph, parts, nparts, refinement_passes, workspace, &policy);
            });
        } else {
            const LevelGraph<W>& level = levels.back().coarse;
            within = settle(LevelView<W>{level}, parts, nparts, policy, fallback, effort, within, workspace, two_way_scratch,
                            border_hint, [&] {
                (void)refine_level(level, parts, nparts, refinement_passes, workspace, &policy);
            });
        }
    }
    const weight cut = cut_sum(InputView<false>{graph}, part) / 2;  // halved as edge_cut halves
    return {cut, std::move(part)};
}

}  // namespace

std::string balanced_refusal(const Graph& graph, std::uint64_t nparts, double imbalance) {
    if (!std::isfinite(imbalance) || imbalance < 0) {
        return "imbalance must be a finite number of at least 0, got " + std::to_string(imbalance);
    }
    if (imbalance >= 1) {
        std::array<char, 32> shown{};  // the shortest text that reads back as the value: 1.03, not 1.030000
        const auto end = std::to_chars(shown.data(), shown.data() + shown.size(), imbalance).ptr;
        return "imbalance must be below 1, got " + std::string(shown.data(), end) +
               ": it is an allowance over the average part weight (0.03 for 3 %), and a value such as 1.03 looks "
               "like a ratio (the largest part over the average, which is 1 + the allowance)";
    }
    if (nparts < 1) {
        return "nparts must be at least 1, got 0";
    }
    weight total = 0;
    for (std::uint64_t u = 0; u < graph.vwgt.size() && u < graph.n; ++u) {
        const weight w = graph.vwgt[u];
        if (w < 0) {
            return "vertex weights must not be negative: vertex " + std::to_string(u) + " weighs " + std::to_string(w);
        }
        if (w > std::numeric_limits<weight>::max() - total) {
            return "the vertex weights sum to more than 2^63 - 1";
        }
        total += w;
    }
    return {};
}

weight balanced_bound(weight total, std::uint64_t nparts, double imbalance) {
    return saturated(std::ceil((1.0 + imbalance) * static_cast<double>(total) / static_cast<double>(nparts)));
}

weight balanced_fallback_bound(weight total, std::uint64_t nparts, double imbalance, weight heaviest) {
    const weight share =
        saturated(std::floor((1.0 + imbalance) * static_cast<double>(total) / static_cast<double>(nparts)));
    return share > std::numeric_limits<weight>::max() - heaviest ? std::numeric_limits<weight>::max() : share + heaviest;
}

KwayResult partition_balanced(const Graph& graph, std::uint64_t nparts, double imbalance, WidthChoice least) {
    const std::string refusal = balanced_refusal(graph, nparts, imbalance);
    if (!refusal.empty()) {
        fail(refusal);
    }
    const vertex_id n = graph.n;
    if (n == 0) {
        return {};
    }
    if (nparts == 1) {
        return {0, filled<part_id>(n, 0)};
    }
    require_well_formed(graph);
    if (nparts >= n) {
        return each_vertex_alone(graph);  // no part weighs more than its one vertex
    }
    weight total = 0;
    weight heaviest = 0;
    for (vertex_id u = 0; u < n; ++u) {
        const weight w = vertex_weight(graph, u);
        total += w;
        heaviest = std::max(heaviest, w);
    }
    BalancePolicy policy;
    // The bound the stages keep: the promised one rounded down, though never below the average
    // rounded up, which every partition of unit weights can keep.
    const weight rounded_down =
        saturated(std::floor((1.0 + imbalance) * static_cast<double>(total) / static_cast<double>(nparts)));
    const weight average_up = total / static_cast<weight>(nparts) + (total % static_cast<weight>(nparts) != 0 ? 1 : 0);
    policy.max_part_weight = std::min(balanced_bound(total, nparts, imbalance), std::max(rounded_down, average_up));
    policy.pair_cap = std::max<weight>(1, policy.max_part_weight / pair_cap_divisor);
    policy.proportional_targets = true;
    policy.imbalance = imbalance;
    policy.heaviest_vertex = heaviest;
    policy.total_weight = total;
    const weight fallback = balanced_fallback_bound(total, nparts, imbalance, heaviest);
    raise_allocator_threshold(n * sizeof(part_id));
    const Effort effort = effort_for(graph);
    if (n <= balanced_threshold(n, nparts)) {
        return balance_input(graph, nparts, policy, fallback, effort, least);
    }
    return with_widths(std::max(least, widths_for(graph)), [&]<class W>() {
        return balanced_multilevel<W>(graph, nparts, policy, fallback, effort, least);
    });
}

}  // namespace kerfa
