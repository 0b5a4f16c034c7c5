// The three structures of refinement's incremental step, each against the plain answer: the
// candidate index against a maximum over every live candidate, the tournament against a maximum
// over the parts, the connections against a plain per-part sum array.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/checked.hpp"
#include "graphs.hpp"
#include "refinement/candidate_index.hpp"
#include "refinement/connections.hpp"
#include "refinement/tournament.hpp"

namespace {

using kerfa::weight;
using kerfa::refinement::CandidateIndex;
using kerfa::refinement::CandidateMove;
using kerfa::refinement::Connections;
using kerfa::refinement::no_node;
using kerfa::refinement::no_part;
using kerfa::refinement::PartTournament;
using kerfa::test::Random;

constexpr weight max_weight = std::numeric_limits<weight>::max();
constexpr weight min_weight = std::numeric_limits<weight>::min();
constexpr std::uint64_t top = std::numeric_limits<std::uint64_t>::max();

// Larger gain first, then the lower id: the order of the plain step's scan, written out here
// rather than taken from the library.
bool plain_better(const CandidateMove& a, const CandidateMove& b) {
    return a.gain != b.gain ? a.gain > b.gain : a.id < b.id;
}

std::string show_move(const CandidateMove& move) {
    return "{gain " + std::to_string(move.gain) + ", id " + std::to_string(move.id) + "}";
}

// Gains with many ties (so that ids decide) and the extremes.
weight draw_gain(Random& random) {
    const weight gains[] = {min_weight, -1, 0, 1, 2, 3, max_weight};
    return random.chance(0.7) ? gains[random.below(7)] : random.between(-5, 5);
}

// Weight patterns with many repeats (so that places order equal keys), and the ends of the range,
// where a signed weight's pattern turns from 2^63 - 1 to 2^63.
std::uint64_t draw_pattern(Random& random) {
    const std::uint64_t patterns[] = {0, 1, 2, 3, 5, 8, (std::uint64_t{1} << 63) - 1, std::uint64_t{1} << 63, top - 1, top};
    return random.chance(0.8) ? patterns[random.below(10)] : random.engine();
}

// ---------------------------------------------------------------- the candidate index

struct LiveCandidate {
    std::uint64_t part;
    std::uint64_t pattern;
    CandidateMove move;
};

// The best live candidate of `part` with its pattern in [lo, hi], by gain desc, then id asc.
std::uint32_t brute_best(const std::map<std::uint32_t, LiveCandidate>& live, std::uint64_t part, std::uint64_t lo,
                         std::uint64_t hi) {
    std::uint32_t best = no_node;
    for (const auto& [handle, c] : live) {
        if (c.part == part && lo <= c.pattern && c.pattern <= hi &&
            (best == no_node || plain_better(c.move, live.at(best).move))) {
            best = handle;
        }
    }
    return best;
}

TEST(CandidateIndex, MatchesTheMaximumOverAllCandidates) {
    Random random(1801);
    for (int round = 0; round < 30; ++round) {
        const std::uint64_t parts = 1 + random.below(4);
        CandidateIndex index;
        index.reset(parts);
        std::map<std::uint32_t, LiveCandidate> live;
        const auto check = [&](std::uint64_t part, std::uint64_t lo, std::uint64_t hi, std::uint32_t got) {
            const std::uint32_t expected = brute_best(live, part, lo, hi);
            ASSERT_EQ(got, expected) << "round " << round << ", part " << part << ", range [" << lo << ", " << hi
                                     << "]: got " << (got == no_node ? "none" : show_move(index.move(got)))
                                     << ", expected "
                                     << (expected == no_node ? "none" : show_move(live.at(expected).move));
        };
        for (int step = 0; step < 400; ++step) {
            const std::uint64_t op = random.below(10);
            if (op < 4 || live.empty()) {
                // A vertex is a candidate of a part at most once: ids are distinct within a part.
                const std::uint64_t part = random.below(parts);
                const std::uint64_t id = random.below(40);
                bool taken = false;
                for (const auto& [handle, c] : live) taken = taken || (c.part == part && c.move.id == id);
                if (taken) continue;
                const CandidateMove move{draw_gain(random), id, 1000 + id};
                const std::uint64_t pattern = draw_pattern(random);
                const std::uint32_t handle = index.insert(part, pattern, move);
                ASSERT_EQ(live.count(handle), 0U) << "a live handle was given out again";
                live[handle] = {part, pattern, move};
            } else {
                auto it = live.begin();
                std::advance(it, static_cast<std::ptrdiff_t>(random.below(live.size())));
                if (op < 7) {
                    index.erase(it->second.part, it->first);
                    live.erase(it);
                } else {
                    it->second.move.gain = draw_gain(random);
                    index.set_gain(it->first, it->second.move.gain);
                }
            }
            for (std::uint64_t part = 0; part < parts; ++part) {
                check(part, 0, top, index.best(part));
                for (int q = 0; q < 3; ++q) {
                    const std::uint64_t lo = draw_pattern(random) - (random.chance(0.2) ? 1 : 0);
                    const std::uint64_t hi = random.chance(0.2) ? lo : draw_pattern(random);
                    check(part, lo, hi, index.best_in(part, lo, hi));  // lo > hi included: nothing
                }
            }
            if (HasFatalFailure()) return;
        }
        for (const auto& [handle, c] : live) {
            ASSERT_EQ(index.move(handle).gain, c.move.gain);
            ASSERT_EQ(index.move(handle).id, c.move.id);
        }
    }
}

TEST(CandidateIndex, EdgeCases) {
    CandidateIndex index;
    index.reset(2);
    EXPECT_EQ(index.best(0), no_node);
    EXPECT_EQ(index.best_in(0, 0, top), no_node);
    const std::uint32_t a = index.insert(0, 5, {3, 9, 9});
    const std::uint32_t b = index.insert(0, 5, {3, 4, 4});  // the same weight and gain: the lower id
    const std::uint32_t c = index.insert(0, top, {7, 1, 1});
    EXPECT_EQ(index.best(1), no_node) << "another part's candidates";
    EXPECT_EQ(index.best(0), c);
    EXPECT_EQ(index.best_in(0, 5, 5), b);
    EXPECT_EQ(index.best_in(0, 6, top - 1), no_node);
    EXPECT_EQ(index.best_in(0, top, top), c);
    EXPECT_EQ(index.best_in(0, 6, 4), no_node) << "an empty range";
    index.set_gain(c, -1);
    EXPECT_EQ(index.best(0), b);
    index.erase(0, b);
    EXPECT_EQ(index.best_in(0, 0, top), a);
    index.erase(0, a);
    index.erase(0, c);
    EXPECT_EQ(index.best(0), no_node);
    // reset forgets every candidate.
    (void)index.insert(1, 0, {1, 1, 1});
    index.reset(2);
    EXPECT_EQ(index.best(1), no_node);
}

// ---------------------------------------------------------------- the tournament

TEST(PartTournament, MatchesTheBestPart) {
    Random random(1802);
    for (const std::uint64_t parts : {1, 2, 3, 5, 8, 13}) {
        PartTournament tournament;
        tournament.reset(parts);
        tournament.build();
        EXPECT_EQ(tournament.winner(), no_part) << parts << " parts, none with a candidate";
        std::vector<std::optional<CandidateMove>> entry(parts);
        for (int step = 0; step < 600; ++step) {
            // One part changed and its matches re-played, or several at once and all re-played.
            const bool batch = random.below(8) == 0;
            const std::uint64_t changes = batch ? 1 + random.below(parts) : 1;
            std::vector<std::uint64_t> changed;
            for (std::uint64_t k = 0; k < changes; ++k) {
                const std::uint64_t part = random.below(parts);
                if (random.chance(0.25)) {
                    entry[part].reset();
                    tournament.set(part, false, CandidateMove{});
                } else {
                    // Ids from a small range: the same vertex may lead several parts, equal gain.
                    entry[part] = CandidateMove{draw_gain(random), random.below(4), 0};
                    tournament.set(part, true, *entry[part]);
                }
                changed.push_back(part);
            }
            if (batch) {
                tournament.build();
            } else {
                tournament.update(changed[0]);
            }
            // Gain desc, then id asc, then part asc.
            std::uint64_t expected = no_part;
            for (std::uint64_t part = 0; part < parts; ++part) {
                if (entry[part] && (expected == no_part || plain_better(*entry[part], *entry[expected]))) {
                    expected = part;
                }
            }
            ASSERT_EQ(tournament.winner(), expected) << parts << " parts, step " << step;
            if (expected != no_part) {
                ASSERT_EQ(tournament.move(expected).gain, entry[expected]->gain);
                ASSERT_EQ(tournament.move(expected).id, entry[expected]->id);
            }
        }
    }
}

// ---------------------------------------------------------------- the connections

// One vertex as the plain step sees it: its part, its internal weight, and an nparts-long array of
// sums (a map of the non-zero ones here), with the handle the test gave each slot.
struct PlainVertex {
    bool gathered = false;
    std::uint64_t own = 0;
    weight internal = 0;
    std::map<std::uint64_t, weight> sums;
    std::map<std::uint64_t, std::uint32_t> node;
};

template <class Id, class Wgt>
void check_vertex(Connections<Id, Wgt>& connections, std::uint64_t v, const PlainVertex& plain, const std::string& where) {
    ASSERT_EQ(connections.waiting(v), !plain.gathered) << where;
    if (!plain.gathered) {
        return;
    }
    ASSERT_EQ(connections.internal(v), plain.internal) << where;
    std::map<std::uint64_t, weight> sums;
    bool positive = false;
    for (std::uint64_t k = 0; k < connections.size(v); ++k) {
        const auto& slot = connections.slot(v, k);
        ASSERT_EQ(sums.count(slot.part), 0U) << where << ": part " << slot.part << " listed twice";
        ASSERT_NE(slot.sum, 0) << where << ": a sum of 0 stays in the list";
        sums[slot.part] = slot.sum;
        positive = positive || slot.sum > 0;
        const auto node = plain.node.find(slot.part);
        ASSERT_EQ(slot.node, node == plain.node.end() ? no_node : node->second) << where << ": handle of part " << slot.part;
    }
    ASSERT_EQ(sums, plain.sums) << where;
    ASSERT_EQ(connections.eligible(v), positive) << where << ": eligible means some sum > 0";
}

// Random gathers, shifts and internal changes on a few vertices; `weights` are the entry weights
// to draw from (within Wgt's range: the narrow form is chosen only where every sum fits).
template <class Id, class Wgt>
void connections_against_plain_sums(std::uint64_t seed, const std::vector<weight>& weights) {
    Random random(seed);
    for (const std::uint64_t parts : {2, 3, 7}) {
        constexpr std::uint64_t n = 10;
        Connections<Id, Wgt> connections;
        connections.reset(n, parts);
        std::vector<PlainVertex> plain(n);
        std::uint32_t next_node = 0;
        const auto draw = [&] { return weights[random.below(weights.size())]; };
        for (int step = 0; step < 3000; ++step) {
            const std::uint64_t v = random.below(n);
            PlainVertex& p = plain[v];
            const std::uint64_t op = random.below(8);
            if (!p.gathered || op == 0) {
                // Gathered afresh at the end of the pool from its entries.
                p = PlainVertex{true, random.below(parts), 0, {}, {}};
                const std::uint64_t entries = random.below(8);
                connections.open(v, entries);
                for (std::uint64_t e = 0; e < entries; ++e) {
                    const std::uint64_t part = random.below(parts);
                    const weight w = draw();
                    connections.add(v, p.own, part, w);
                    if (part == p.own) {
                        p.internal = kerfa::wrap_add(p.internal, w);
                    } else {
                        p.sums[part] = kerfa::wrap_add(p.sums[part], w);
                    }
                }
                connections.close(v);
                std::erase_if(p.sums, [](const auto& entry) { return entry.second == 0; });
                // Some slots get a candidate handle, as refinement gives those of gain > 0.
                for (std::uint64_t k = 0; k < connections.size(v); ++k) {
                    if (random.chance(0.5)) {
                        auto& slot = connections.slot(v, k);
                        slot.node = next_node++;
                        p.node[slot.part] = slot.node;
                    }
                }
            } else if (op <= 5) {
                // An entry of weight w between v and a moving vertex joins or leaves part `part`.
                std::uint64_t part = random.below(parts - 1);
                part += part >= p.own ? 1 : 0;
                const weight w = draw();
                const bool subtract = random.chance(0.5);
                const weight before = p.sums.count(part) != 0 ? p.sums[part] : 0;
                const weight after = subtract ? kerfa::wrap_sub(before, w) : kerfa::wrap_add(before, w);
                std::uint32_t expected = no_node;
                if (after == 0) {
                    if (p.node.count(part) != 0) expected = p.node[part];
                    p.sums.erase(part);
                    p.node.erase(part);
                } else {
                    p.sums[part] = after;
                }
                ASSERT_EQ(connections.shift(v, part, w, subtract), expected)
                    << parts << " parts, step " << step << ": the handle of a slot that left";
            } else if (op == 6) {
                const weight w = draw();
                if (random.chance(0.5)) {
                    connections.add_internal(v, w);
                    p.internal = kerfa::wrap_add(p.internal, w);
                } else {
                    connections.subtract_internal(v, w);
                    p.internal = kerfa::wrap_sub(p.internal, w);
                }
            } else {
                connections.compact_if_sparse();
            }
            for (std::uint64_t u = 0; u < n; ++u) {
                check_vertex(connections, u, plain[u],
                             std::to_string(parts) + " parts, step " + std::to_string(step) + ", vertex " + std::to_string(u));
                if (testing::Test::HasFatalFailure()) return;
            }
        }
    }
}

TEST(Connections, MatchPlainSumsInWideStorage) {
    // Sums that wrap, cancel to 0 and change sign.
    connections_against_plain_sums<std::uint64_t, std::int64_t>(
        1803, {1, -1, 2, -2, 3, 0, max_weight, min_weight, max_weight - 1, std::int64_t{1} << 62});
}

TEST(Connections, MatchPlainSumsInNarrowStorage) {
    connections_against_plain_sums<std::uint32_t, std::int32_t>(1804, {1, -1, 2, -2, 3, 0});
    connections_against_plain_sums<std::uint32_t, std::int64_t>(1805, {1, -1, 0, max_weight, min_weight});
}

TEST(Connections, EdgeCases) {
    Connections<std::uint64_t, std::int64_t> connections;
    connections.reset(3, 4);
    EXPECT_TRUE(connections.waiting(0));
    EXPECT_FALSE(connections.locked(0)) << "a waiting vertex is not locked";
    // Entries that cancel leave no slot; a vertex whose sums are all <= 0 is not eligible.
    connections.open(0, 5);
    connections.add(0, 0, 1, 4);
    connections.add(0, 0, 1, -4);
    connections.add(0, 0, 2, -3);
    connections.add(0, 0, 0, 6);
    connections.add(0, 0, 3, 0);
    connections.close(0);
    ASSERT_EQ(connections.size(0), 1U);
    EXPECT_EQ(connections.slot(0, 0).part, 2U);
    EXPECT_EQ(connections.internal(0), 6);
    EXPECT_FALSE(connections.eligible(0));
    // A shift of weight 0 changes nothing and opens no slot.
    EXPECT_EQ(connections.shift(0, 1, 0, false), no_node);
    EXPECT_EQ(connections.size(0), 1U);
    // The sum toward part 2 goes from -3 to 2 (eligible) to 0, and its slot leaves with its handle.
    connections.slot(0, 0).node = 17;
    EXPECT_EQ(connections.shift(0, 2, 5, false), no_node);
    EXPECT_TRUE(connections.eligible(0));
    EXPECT_EQ(connections.shift(0, 2, 2, true), 17U);
    EXPECT_EQ(connections.size(0), 0U);
    EXPECT_FALSE(connections.eligible(0));
    // A new slot from a subtraction starts below 0.
    EXPECT_EQ(connections.shift(0, 3, 1, true), no_node);
    EXPECT_EQ(connections.slot(0, 0).sum, -1);
    EXPECT_FALSE(connections.eligible(0));
    connections.set_locked(0, true);
    EXPECT_TRUE(connections.locked(0));
    EXPECT_TRUE(connections.waiting(1));
}

}  // namespace
