// Tests of the in-place coarsening tail: its lists against maps, its levels and their undoing
// against coarsen(), and the long lists' partner queue passing over a neighbour taken in the step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "coarsening/hierarchy.hpp"
#include "coarsening/step.hpp"
#include "coarsening/tail/tail.hpp"
#include "coarsening/tail/undo.hpp"
#include "core/input_rules.hpp"
#include "core/level.hpp"
#include "graphs.hpp"
#include "test_hooks.hpp"

namespace {

using namespace kerfa;
using test::csr_entry;
using test::show;

struct StorageNames {
    template <class W>
    static std::string GetName(int) {
        if constexpr (std::is_same_v<W, Narrow>) return "Narrow";
        if constexpr (std::is_same_v<W, NarrowIds>) return "NarrowIds";
        return "Wide";
    }
};

// ---------------------------------------------------------------- TailLists and ListIndex

template <class W>
class TailListsTest : public ::testing::Test {};
using ListStorages = ::testing::Types<Narrow, Wide>;
TYPED_TEST_SUITE(TailListsTest, ListStorages, StorageNames);

// Random pushes, removals, renames and weight writes on several owners whose lists grow past the
// length at which a list gets its hash index and shrink back (keeping it), with the pool moving
// lists as they grow; after every operation the owner's list must hold exactly its map's entries
// and find must give each key's index, and npos for keys it does not hold.
TYPED_TEST(TailListsTest, MatchMapsUnderRandomEdits) {
    using W = TypeParam;
    using Entry = TailEntry<W>;
    using Model = std::map<std::uint64_t, std::pair<weight, bool>>;  // neighbour -> (weight, created)
    constexpr std::uint64_t owners = 6;
    // Neighbours are drawn below `keys`, some far above it (a position of a large level).
    constexpr std::uint64_t keys = 700;
    std::mt19937_64 rng(11);
    const auto below = [&rng](std::uint64_t bound) { return std::uniform_int_distribution<std::uint64_t>(0, bound - 1)(rng); };
    const auto draw_key = [&]() -> std::uint64_t { return below(8) == 0 ? 4'000'000'000U - below(keys) : below(keys); };

    TailLists<W> lists;
    std::vector<Model> model;
    std::vector<std::uint64_t> target(owners);
    std::uint64_t longest = 0;
    std::uint64_t shrunk_after_index = 0;  // times an indexed list went back to 32 entries or fewer
    std::vector<bool> was_long(owners);
    const auto start = [&] {
        lists.reset(owners);
        model.assign(owners, Model{});
        for (std::uint64_t o = 0; o < owners; ++o) {
            lists.reserve_at_end(o, 3 * o);  // in owner order, as start_tail lays them out
            target[o] = below(2) == 0 ? below(10) : 40 + below(400);
            was_long[o] = false;
        }
    };
    const auto check = [&](std::uint64_t o, std::uint64_t op) -> ::testing::AssertionResult {
        const std::string where = "owner " + std::to_string(o) + " after operation " + std::to_string(op);
        if (lists.size(o) != model[o].size()) {
            return ::testing::AssertionFailure() << where << ": size " << lists.size(o) << ", map " << model[o].size();
        }
        Model held;
        for (const Entry& entry : lists.list(o)) {
            held[entry.to] = {entry.w, entry.created};
        }
        if (held != model[o]) {
            return ::testing::AssertionFailure() << where << ": the entries differ from the map's";
        }
        for (const auto& [key, value] : model[o]) {
            const std::uint64_t k = lists.find(o, key);
            if (k >= lists.size(o) || lists.at(o, k).to != key) {
                return ::testing::AssertionFailure() << where << ": find(" << key << ") gave " << k;
            }
        }
        for (int miss = 0; miss < 8; ++miss) {
            const std::uint64_t key = draw_key();
            if (!model[o].contains(key) && lists.find(o, key) != TailLists<W>::npos) {
                return ::testing::AssertionFailure() << where << ": find(" << key << ") of an absent key gave "
                                                     << lists.find(o, key);
            }
        }
        return ::testing::AssertionSuccess();
    };
    const auto absent_key = [&](std::uint64_t o) {
        for (;;) {
            const std::uint64_t key = draw_key();
            if (!model[o].contains(key)) return key;
        }
    };

    start();
    for (std::uint64_t op = 0; op < 30000; ++op) {
        if (op == 15000) {
            start();  // reset drops every list and index; the lists are built again
        }
        const std::uint64_t o = below(owners);
        const std::uint64_t size = lists.size(o);
        const std::uint64_t kind = below(10);
        if (size == target[o]) {
            target[o] = size > 32 ? below(12) : 40 + below(400);
        } else if (kind < 6 && size < target[o]) {
            const std::uint64_t key = absent_key(o);
            const weight w = static_cast<weight>(below(1000)) - 500;
            const bool created = below(2) == 0;
            lists.push(o, Entry{static_cast<typename W::id>(key), static_cast<typename W::wgt>(w), created});
            model[o][key] = {w, created};
        } else if (kind < 6 && size > 0) {
            const std::uint64_t k = below(size);
            model[o].erase(lists.at(o, k).to);
            lists.remove(o, k);
        } else if (kind < 8 && size > 0) {
            const std::uint64_t k = below(size);
            const std::uint64_t key = absent_key(o);
            auto node = model[o].extract(lists.at(o, k).to);
            node.key() = key;
            model[o].insert(std::move(node));
            lists.rename(o, k, key);
        } else if (size > 0) {
            const std::uint64_t k = below(size);
            const weight w = static_cast<weight>(below(1000)) - 500;
            lists.at(o, k).w = static_cast<typename W::wgt>(w);
            model[o][lists.at(o, k).to].first = w;
        }
        longest = std::max<std::uint64_t>(longest, lists.size(o));
        was_long[o] = was_long[o] || lists.size(o) > 32;
        if (was_long[o] && lists.size(o) <= 32 && size > 32) {
            ++shrunk_after_index;
        }
        ASSERT_TRUE(check(o, op));
        if (op % 1000 == 0) {
            for (std::uint64_t other = 0; other < owners; ++other) {
                ASSERT_TRUE(check(other, op));
            }
        }
    }
    EXPECT_GT(longest, 300U);             // long lists, with their index grown several times
    EXPECT_GT(shrunk_after_index, 20U);  // and indexed lists that shrank to scanning length
}

// ---------------------------------------------------------------- the tail's levels

constexpr std::uint64_t none = std::numeric_limits<std::uint64_t>::max();

::testing::AssertionResult same_graph(const Graph& got, const Graph& want) {
    if (got.n != want.n) return ::testing::AssertionFailure() << "n " << got.n << ", coarsen() has " << want.n;
    if (got.xadj != want.xadj) return ::testing::AssertionFailure() << "xadj " << show(got.xadj) << ", coarsen() has " << show(want.xadj);
    if (got.adjncy != want.adjncy) {
        return ::testing::AssertionFailure() << "adjncy " << show(got.adjncy) << ", coarsen() has " << show(want.adjncy);
    }
    if (got.adjwgt != want.adjwgt) {
        return ::testing::AssertionFailure() << "adjwgt " << show(got.adjwgt) << ", coarsen() has " << show(want.adjwgt);
    }
    if (got.vwgt != want.vwgt) return ::testing::AssertionFailure() << "vwgt " << show(got.vwgt) << ", coarsen() has " << show(want.vwgt);
    return ::testing::AssertionSuccess();
}

// An explicit level's map in ids: the coarse id of the vertex of each fine id.
template <class W>
std::vector<vertex_id> map_in_ids(const Level<W>& level, const LevelGraph<W>* finer) {
    std::vector<vertex_id> map(level.fine_to_coarse.size());
    for (std::uint64_t p = 0; p < map.size(); ++p) {
        map[finer == nullptr ? p : finer->ids[p]] = level.coarse.ids[level.fine_to_coarse[p]];
    }
    return map;
}

// The out-entries of every live position, (owner, neighbour) -> weight.
template <class W>
std::map<std::pair<std::uint64_t, std::uint64_t>, weight> live_entries(const CoarseningTail<W>& tail) {
    std::map<std::pair<std::uint64_t, std::uint64_t>, weight> entries;
    for (std::uint64_t p = 0; p < tail.label.size(); ++p) {
        if (tail.alive[p] != 0) {
            for (const TailEntry<W>& entry : tail.out.list(p)) entries[{p, entry.to}] = entry.w;
        }
    }
    return entries;
}

// Undoes the last step and checks what it reported: every change of an out-entry of a position
// live before the undo, from the weight the entry had to the one it has after (0 standing for no
// entry). Refinement keeps its connections by these reports alone. Reports may also name a
// position that this undo brings back: one absorbed in the same step as a neighbour of its, whose
// pair, undone first, revived it before its neighbour's pair named it again. Refinement gathers
// such positions afresh, so those reports are not checked.
template <class W>
::testing::AssertionResult undo_reporting(CoarseningTail<W>& tail) {
    const std::vector<std::uint8_t> alive_before = tail.alive;
    auto expected = live_entries(tail);
    std::string fault;
    undo_step(tail, [&](std::uint64_t x, std::uint64_t y, weight now, weight restored) {
        if (!fault.empty() || alive_before[x] == 0) return;
        const auto found = expected.find({x, y});
        const weight had = found == expected.end() ? 0 : found->second;
        if (had != now) {
            fault = "reported " + std::to_string(x) + " -> " + std::to_string(y) + " going from " + std::to_string(now) +
                    ", but it weighed " + std::to_string(had);
        }
        expected[{x, y}] = restored;
    });
    if (!fault.empty()) return ::testing::AssertionFailure() << fault;
    const auto nonzero_of_old = [&](const auto& entries) {
        std::map<std::pair<std::uint64_t, std::uint64_t>, weight> kept;
        for (const auto& [key, w] : entries) {
            if (w != 0 && alive_before[key.first] != 0) kept[key] = w;
        }
        return kept;
    };
    if (nonzero_of_old(live_entries(tail)) != nonzero_of_old(expected)) {
        return ::testing::AssertionFailure() << "the reported changes do not give the lists after the undo";
    }
    return ::testing::AssertionSuccess();
}

// What the runs covered, so that the tests can require each path to have run.
struct Seen {
    std::uint64_t tails = 0;
    std::uint64_t symmetric = 0;
    std::uint64_t asymmetric = 0;
    std::uint64_t with_queues = 0;      // tails in which a long list used its partner queue
    std::uint64_t after_explicit = 0;   // tails started where coarsen_explicit stopped
    std::uint64_t steps = 0;
};

template <class W>
using StepHook = std::function<void(const CoarseningTail<W>&, std::uint64_t step)>;

// Steps a tail from `start` (the coarse graph of expected[first - 1]) as coarsen_in_place does and
// compares each level and its map with coarsen()'s; undoes half the steps and steps again (matching
// resumes after an undo); then undoes every step, each with its reports checked, comparing the
// levels on the way back.
template <class W>
void expect_tail_matches(const std::vector<CoarseLevel>& expected, std::uint64_t first, const LevelGraph<W>& start,
                         std::uint64_t threshold, Seen& seen, const StepHook<W>& hook = {}) {
    CoarseningTail<W> tail = start_tail(start);
    ++seen.tails;
    ++(tail.symmetric ? seen.symmetric : seen.asymmetric);
    bool queues = false;
    const auto check_level = [&](const char* phase) {
        const std::uint64_t s = steps(tail);
        SCOPED_TRACE(std::string(phase) + ", tail step " + std::to_string(s) + " (level " +
                     std::to_string(first + s - 1) + ")");
        ASSERT_LT(first + s - 1, expected.size()) << "coarsen() stops sooner";
        const CoarseLevel& want = expected[first + s - 1];
        EXPECT_TRUE(same_graph(to_graph(tail_level(tail)), want.coarse_graph));
        if (s > 0) {
            EXPECT_EQ(last_step_map(tail), want.fine_to_coarse);
        }
    };
    const auto step_to_end = [&](const char* phase) {
        while (tail.alive_count > threshold && tail_step(tail) > 0) {
            queues = queues || !tail.heaps.empty();
            if (hook) hook(tail, steps(tail));
            check_level(phase);
            if (::testing::Test::HasFailure()) return;
        }
        ASSERT_EQ(first + steps(tail), expected.size()) << phase << ": the tail stopped at another level";
    };
    step_to_end("stepping");
    if (::testing::Test::HasFailure()) return;
    const std::uint64_t total = steps(tail);
    seen.steps += total;
    seen.with_queues += queues ? 1 : 0;
    while (steps(tail) > total / 2) {
        undo_step(tail);
        check_level("undoing half");
        if (::testing::Test::HasFailure()) return;
    }
    step_to_end("stepping again after the undo");
    if (::testing::Test::HasFailure()) return;
    while (steps(tail) > 0) {
        ASSERT_TRUE(undo_reporting(tail)) << "undoing tail step " << steps(tail) + 1;
        check_level("undoing all");
        if (::testing::Test::HasFailure()) return;
    }
}

// The tail from the first level (placed in a breadth-first order of the input, as the driver places
// a large input) and from where coarsen_explicit stops (placed in place), both against coarsen().
template <class W>
void expect_tails_match(const Graph& graph, std::uint64_t threshold, Seen& seen, const StepHook<W>& hook = {}) {
    const std::vector<CoarseLevel> expected = coarsen(graph, threshold);
    if (expected.empty()) {
        return;
    }
    require_well_formed(graph);
    {
        SCOPED_TRACE("tail from the first level");
        StepScratch<W> scratch;
        const Level<W> level = coarsen_step(InputView<false>{graph}, scratch, Placement::breadth_first);
        ASSERT_TRUE(same_graph(to_graph(level.coarse), expected[0].coarse_graph)) << "the first level";
        ASSERT_EQ(map_in_ids(level, static_cast<const LevelGraph<W>*>(nullptr)), expected[0].fine_to_coarse);
        expect_tail_matches(expected, 1, level.coarse, threshold, seen, hook);
        if (::testing::Test::HasFailure()) return;
    }
    SCOPED_TRACE("tail where coarsen_explicit stops");
    const ExplicitLevels<W> explicit_levels = coarsen_explicit<W>(graph, threshold, Placement::in_place);
    const std::vector<Level<W>>& levels = explicit_levels.levels;
    ASSERT_FALSE(levels.empty());
    ASSERT_LE(levels.size(), expected.size());
    for (std::size_t k = 0; k < levels.size(); ++k) {
        ASSERT_TRUE(same_graph(to_graph(levels[k].coarse), expected[k].coarse_graph)) << "explicit level " << k;
        ASSERT_EQ(map_in_ids(levels[k], k == 0 ? nullptr : &levels[k - 1].coarse), expected[k].fine_to_coarse)
            << "explicit level " << k;
    }
    if (explicit_levels.stop != CoarseningStop::slowed_down) {
        ASSERT_EQ(levels.size(), expected.size()) << "the explicit levels stopped early without a tail";
        return;
    }
    ++seen.after_explicit;
    expect_tail_matches(expected, levels.size(), levels.back().coarse, threshold, seen, hook);
}

// Every storage that holds the graph's values: the narrowest when its sums fit in int32, 32-bit
// ids with 64-bit weights unless there are too many vertices, and 64 bits always.
template <class Run>
void for_each_storage(const Graph& graph, Run&& run) {
    const WidthChoice needed = widths_for(graph);
    if (needed == WidthChoice::narrow) {
        SCOPED_TRACE("Narrow");
        run.template operator()<Narrow>();
    }
    if (needed <= WidthChoice::narrow_ids) {
        SCOPED_TRACE("NarrowIds");
        run.template operator()<NarrowIds>();
    }
    SCOPED_TRACE("Wide");
    run.template operator()<Wide>();
}

// Seeded graphs of every family, with zero and negative weights, wrapping sums, one-sided and
// skewed entries (the tail with in-lists), parallel entries and self-loops; thresholds from 20
// down to 2, so that tails run long.
TEST(Tail, LevelsAndUndoMatchCoarsen) {
    test::Seeded seeded(2031);
    Seen seen;
    std::uint64_t narrow = 0;
    std::uint64_t narrow_ids = 0;
    for (int i = 0; i < 240; ++i) {
        const auto family = static_cast<test::Family>(i % test::family_count);
        const test::Shape shape = seeded.shape(family, 21, i % 5 == 0 ? 160 : 70);
        const Graph graph = seeded.graph(shape);
        const std::uint64_t thresholds[] = {20, 20, 10, 2};
        const std::uint64_t threshold = thresholds[seeded.below(4)];
        SCOPED_TRACE("case " + std::to_string(i) + ", threshold " + std::to_string(threshold) + ": " + csr_entry(graph));
        (widths_for(graph) == WidthChoice::narrow ? narrow : narrow_ids) += 1;
        for_each_storage(graph, [&]<class W>() { expect_tails_match<W>(graph, threshold, seen); });
        if (HasFailure()) return;
    }
    // Each path ran: both kinds of start, the in-lists, the partner queues, both storages.
    EXPECT_GT(seen.symmetric, 50U);
    EXPECT_GT(seen.asymmetric, 50U);
    EXPECT_GT(seen.after_explicit, 20U);
    EXPECT_GT(seen.with_queues, 10U);
    EXPECT_GT(narrow, 50U);
    EXPECT_GT(narrow_ids, 50U);
    EXPECT_GT(seen.steps, 5000U);
}

// ---------------------------------------------------------------- the partner queue

// Vertex a (id 0) and a hub (id 1) share contested leaves c_0, c_1, ... (ids 2, 4, ...); the hub
// also has its own leaves n_0, n_1, ... (ids 3, 5, ...) and plain ones. a's entries to the
// contested leaves weigh most for the lowest, so a takes c_k at step k. The hub's weights
// alternate, c_0 > n_0 > c_1 > n_1 > ..., above the plain leaves' 1: at step k its best current
// entry is c_k, which a, visited first, has just taken, so the hub must pass over it to n_k (and
// put c_k back into its queue). The hub's entry to a gains only the hub's small weights of the
// contested leaves, so it stays below a's weights to them while they last. With 48 plain leaves or
// more the hub's list stays long enough for its partner queue throughout. `scale` multiplies a's
// weights.
Graph contested_hub(vertex_id contested, vertex_id plain, weight scale) {
    std::vector<std::pair<vertex_id, vertex_id>> edges;
    std::vector<weight> weights;
    const auto edge = [&](vertex_id u, vertex_id v, weight w) {
        edges.emplace_back(u, v);
        weights.push_back(w);
    };
    const auto c = static_cast<weight>(contested);
    for (vertex_id i = 0; i < contested; ++i) {
        const auto k = static_cast<weight>(i);
        edge(0, 2 + 2 * i, scale * (1'000'000 - k));
        edge(1, 2 + 2 * i, 2 * (c - k) + 11);
        edge(1, 3 + 2 * i, 2 * (c - k) + 10);
    }
    for (vertex_id i = 0; i < plain; ++i) {
        edge(1, 2 + 2 * contested + i, 1);
    }
    return test::from_edges(2 + 2 * contested + plain, edges, weights);
}

template <class W>
void expect_contested_hub_passes_over_taken_leaves(const Graph& graph, vertex_id contested) {
    std::uint64_t put_back = 0;
    // After tail step k < contested (in every stepping phase of both tails): the hub (label 1)
    // formed a pair, and its queue holds an entry of the leaf that a (label 0) absorbed in this
    // step. The queue is drained from a copy, which leaves the tail as it is.
    const StepHook<W> hook = [&](const CoarseningTail<W>& tail, std::uint64_t step) {
        if (step >= contested) return;
        const std::uint64_t a = tail.by_label[0];
        const std::uint64_t hub = tail.by_label[1];
        std::uint64_t taken_by_a = none;
        std::uint64_t taken_by_hub = none;
        for (std::uint64_t k = tail.step_end.size() > 1 ? tail.step_end[tail.step_end.size() - 2] : 0;
             k < tail.step_end.back(); ++k) {
            if (tail.pairs[k].kept == a) taken_by_a = tail.pairs[k].absorbed;
            if (tail.pairs[k].kept == hub) taken_by_hub = tail.pairs[k].absorbed;
        }
        ASSERT_NE(taken_by_a, none) << "step " << step << ": a formed no pair";
        ASSERT_NE(taken_by_hub, none) << "step " << step << ": the hub formed no pair";
        ASSERT_FALSE(tail.heap_of.empty()) << "no partner queue was made";
        ASSERT_NE(tail.heap_of[hub], static_cast<typename W::id>(none)) << "the hub has no partner queue";
        PartnerQueue<typename W::id> queue = tail.heaps[tail.heap_of[hub]];
        bool holds = false;
        for (const auto* top = queue.top(); top != nullptr; top = queue.top()) {
            holds = holds || top->place == taken_by_a;
            queue.pop();
        }
        EXPECT_TRUE(holds) << "step " << step << ": the hub's queue lost the leaf that a took";
        put_back += holds ? 1 : 0;
    };
    Seen seen;
    expect_tails_match<W>(graph, 20, seen, hook);
    EXPECT_EQ(seen.after_explicit, 1U) << "coarsen_explicit should stop after one level";
    // Steps 1 .. contested - 1 of both tails, and again after each tail's undo of half its steps.
    EXPECT_GE(put_back, 2 * (contested - 1)) << "steps at which the hub passed over a taken leaf";
}

TEST(Tail, PartnerQueuePassesOverANeighbourTakenInTheStep) {
    struct Case {
        const char* name;
        vertex_id contested;
        vertex_id plain;
        weight scale;
    };
    const Case cases[] = {
        {"25 contested leaves", 25, 50, 1},
        {"60 contested leaves", 60, 48, 1},
        {"a's weights past int32", 25, 50, 1'000'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Graph graph = contested_hub(c.contested, c.plain, c.scale);
        EXPECT_EQ(widths_for(graph), c.scale == 1 ? WidthChoice::narrow : WidthChoice::narrow_ids);
        for_each_storage(graph, [&]<class W>() { expect_contested_hub_passes_over_taken_leaves<W>(graph, c.contested); });
    }
}

}  // namespace
