// libFuzzer harness: arbitrary bytes become a graph that passes the constructor's length checks,
// then every library entry point must return a consistent result or end with InternalError or
// std::bad_alloc. Any other exception, a sanitizer report, a leak or a hang is a defect.
//
// Input format (little-endian; reads past the end give 0, so every byte string decodes).
// fuzz/make_corpus.py writes the seed corpus in the same format.
//
//   u8  layout      bits 0-1: 0 raw arrays, 1 edges stored at both ends, 2 edges stored at the
//                   first end only, 3 per-vertex lists; bit 2: edge weights; bit 3: vertex weights
//   u8  edge weight class, u8 vertex weight class (see kWeightClasses)
//   u16 n           modulo kMaxN + 1
//   u16 count       modulo 4n + 9: adjacency entries (raw) or edges (layouts 1, 2)
//   u8  nparts mode, u64 nparts value (see read_nparts)
//   body            raw: n + 1 offsets then count neighbour ids, each a value (u16; 0xffff means a
//                   u64 follows); edges: count pairs of u16 ends (modulo n), each followed by
//                   the edge's weight; lists: per vertex a u8 degree (modulo 9) and that many u16
//                   neighbours (modulo n)
//   weights         one per adjacency entry (raw arrays and lists), then one per vertex
//   u8  damage count (modulo 9), each: u8 kind, u16 index, u64 value (see damage)
//   u8  probe mode, then the probe part vector and the stage probe (see LLVMFuzzerTestOneInput)
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <limits>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "coarsening/step.hpp"
#include "core/graph.hpp"
#include "graph_decoding.hpp"
#include "initial/recursive_bisection.hpp"
#include "initial/region_growing.hpp"
#include "exact_pipeline.hpp"
#include "refinement/kway_refinement.hpp"
#include "test_hooks.hpp"

// Allocations the library may legitimately attempt for hostile input (an offset of 2^63 taken as
// a size) must come back as std::bad_alloc, as they would in production, not as a sanitizer abort.
extern "C" const char* __asan_default_options() {  // NOLINT(bugprone-reserved-identifier)
    return "allocator_may_return_null=1:max_allocation_size_mb=256:detect_leaks=1";
}
extern "C" const char* __ubsan_default_options() {  // NOLINT(bugprone-reserved-identifier)
    return "halt_on_error=1:print_stacktrace=1";
}

namespace {

using kerfa::Graph;
using kerfa::part_id;
using kerfa::vertex_id;
using kerfa::weight;

constexpr std::uint64_t kMaxN = 300;

using Reader = kerfa::fuzz::ByteReader;
using kerfa::fuzz::WeightClass;

// A weight class byte picks one of these, modulo 6.
constexpr std::array<WeightClass, 6> kWeightClasses = {WeightClass::small_positive, WeightClass::small_signed,
                                                       WeightClass::zero_heavy,     WeightClass::any,
                                                       WeightClass::extreme,        WeightClass::few_heavy};

std::uint64_t read_nparts(Reader& in, std::uint64_t n) {
    const std::uint64_t mode = in.u8();
    const std::uint64_t raw = in.u64();
    switch (mode % 10) {
        case 0: return 0;
        case 1: return 1;
        case 2: return 2 + raw % 7;
        case 3: return n - 1 - raw % 2;  // just below n (wraps to huge for n = 0)
        case 4: return n;
        case 5: return n + 1 + raw % 3;
        case 6: return raw;
        case 7: return std::numeric_limits<std::uint64_t>::max() - raw % 2;
        case 8: return n / 2;
        default: return (std::uint64_t{1} << 63) - raw % 2;  // doubling would overflow
    }
}

// Damage that the constructor lets through: offsets out of order or past the end, neighbour ids at
// and past n, weights at the ends of the range.
void damage(Reader& in, kerfa::fuzz::GraphArrays& arrays) {
    const std::uint64_t count = in.u8() % 9;
    for (std::uint64_t d = 0; d < count; ++d) {
        const std::uint64_t kind = in.u8();
        const std::uint64_t index = in.u16();
        const std::uint64_t value = in.u64();
        std::vector<vertex_id>& xadj = arrays.xadj;
        switch (kind % 7) {
            case 0: kerfa::fuzz::overwrite(xadj, index, value % (arrays.adjncy.size() + 3)); break;
            case 1: kerfa::fuzz::overwrite(xadj, index, value); break;
            case 2: std::swap(xadj[index % xadj.size()], xadj[value % xadj.size()]); break;
            case 3: kerfa::fuzz::overwrite(arrays.adjncy, index, arrays.n + value % 3); break;
            case 4: kerfa::fuzz::overwrite(arrays.adjncy, index, value); break;
            case 5: kerfa::fuzz::overwrite(arrays.adjwgt, index, static_cast<weight>(value)); break;
            default: kerfa::fuzz::overwrite(arrays.vwgt, index, static_cast<weight>(value)); break;
        }
    }
}

kerfa::fuzz::Decoded decode_graph(Reader& in) {
    const std::uint64_t layout = in.u8();
    const bool has_adjwgt = (layout & 4) != 0;
    const bool has_vwgt = (layout & 8) != 0;
    const WeightClass entry_weights = kerfa::fuzz::weight_class(kWeightClasses, in.u8(), has_adjwgt);
    const WeightClass vertex_weights = kerfa::fuzz::weight_class(kWeightClasses, in.u8(), has_vwgt);
    const std::uint64_t n = in.u16() % (kMaxN + 1);
    const std::uint64_t count = in.u16() % (4 * n + 9);
    const std::uint64_t nparts = read_nparts(in, n);

    kerfa::fuzz::GraphArrays arrays;
    switch (layout % 4) {
        case 0:
            arrays.n = n;
            for (std::uint64_t i = 0; i <= n; ++i) arrays.xadj.push_back(in.value(count + 3));
            for (std::uint64_t j = 0; j < count; ++j) arrays.adjncy.push_back(in.value(n + 3));
            break;
        case 1:
        case 2: {
            kerfa::fuzz::EntryLists lists(n);
            for (std::uint64_t e = 0; n > 0 && e < count; ++e) {
                const vertex_id a = in.below(n);
                const vertex_id b = in.below(n);
                kerfa::fuzz::add_edge(lists, a, b, kerfa::fuzz::read_weight(in, entry_weights), layout % 4 == 1);
            }
            arrays = kerfa::fuzz::csr_arrays(lists);
            break;
        }
        default:
            arrays = kerfa::fuzz::csr_arrays(kerfa::fuzz::read_lists(in, n, 9, WeightClass::not_given));
            break;
    }
    if (layout % 4 == 0 || layout % 4 == 3) {  // these carry their weights after the structure
        arrays.adjwgt = kerfa::fuzz::read_weights(in, arrays.adjncy.size(), entry_weights);
    }
    arrays.vwgt = kerfa::fuzz::read_weights(in, n, vertex_weights);
    arrays.has_adjwgt = has_adjwgt;
    arrays.has_vwgt = has_vwgt;
    damage(in, arrays);
    return {kerfa::fuzz::construct(std::move(arrays)), nparts};
}

[[noreturn]] void defect(const char* what, const Graph& graph, std::uint64_t nparts) {
    std::fprintf(stderr, "DEFECT: %s (n=%llu, nparts=%llu, entries=%zu)\n", what,
                 static_cast<unsigned long long>(graph.n), static_cast<unsigned long long>(nparts),
                 graph.adjncy.size());
    std::abort();
}

void check(bool condition, const char* what, const Graph& graph, std::uint64_t nparts) {
    if (!condition) defect(what, graph, nparts);
}

// What one call gave: a value, or the text of the InternalError, or an allocation failure.
template <class T>
struct Outcome {
    enum Kind { kValue, kInternalError, kNoMemory } kind = kValue;
    T value{};
    std::string message;
    bool operator==(const Outcome&) const = default;
};

template <class T, class Call>
Outcome<T> attempt(Call&& call) {
    Outcome<T> outcome;
    try {
        outcome.value = call();
    } catch (const kerfa::InternalError& error) {
        outcome.kind = Outcome<T>::kInternalError;
        outcome.message = error.what();
    } catch (const std::bad_alloc&) {
        outcome.kind = Outcome<T>::kNoMemory;
    }
    // Anything else escapes to libFuzzer, which reports it as a crash.
    return outcome;
}

struct Stats {
    std::uint64_t runs = 0, empty = 0, trivial = 0, identity = 0, multilevel = 0, internal_error = 0, no_memory = 0;
};
Stats stats;

void print_stats() {
    std::fprintf(stderr,
                 "partition_kway outcomes over %llu inputs: n=0 %llu, nparts<2 %llu, identity %llu, "
                 "multilevel %llu, InternalError %llu, bad_alloc %llu\n",
                 static_cast<unsigned long long>(stats.runs), static_cast<unsigned long long>(stats.empty),
                 static_cast<unsigned long long>(stats.trivial), static_cast<unsigned long long>(stats.identity),
                 static_cast<unsigned long long>(stats.multilevel),
                 static_cast<unsigned long long>(stats.internal_error),
                 static_cast<unsigned long long>(stats.no_memory));
}

using KwayOutcome = Outcome<std::pair<weight, std::vector<part_id>>>;

KwayOutcome run_kway(const Graph& graph, std::uint64_t nparts) {
    return attempt<std::pair<weight, std::vector<part_id>>>([&] {
        auto result = kerfa::partition_kway(graph, nparts);
        return std::make_pair(result.edge_cut, std::move(result.part));
    });
}

void check_kway(const Graph& graph, std::uint64_t nparts) {
    const KwayOutcome first = run_kway(graph, nparts);
    // Hashing may be seeded at random, but no result may depend on it: equal inputs, equal outcomes.
    check(run_kway(graph, nparts) == first, "partition_kway is not deterministic", graph, nparts);
    ++stats.runs;
    if (first.kind == KwayOutcome::kInternalError) {
        ++stats.internal_error;
        return;
    }
    if (first.kind == KwayOutcome::kNoMemory) {
        ++stats.no_memory;
        return;
    }
    const auto& [cut, part] = first.value;
    const std::uint64_t n = graph.n;
    check(part.size() == n, "part vector length differs from n", graph, nparts);
    if (n == 0) {
        ++stats.empty;
        check(cut == 0, "empty graph with a non-zero cut", graph, nparts);
    } else if (nparts < 2) {
        ++stats.trivial;
        check(cut == 0 && std::ranges::all_of(part, [](part_id p) { return p == 0; }),
              "nparts < 2 must give (0, all zeros)", graph, nparts);
    } else if (nparts >= n) {
        ++stats.identity;
        for (vertex_id u = 0; u < n; ++u) check(part[u] == u, "identity path must give part[u] = u", graph, nparts);
    } else {
        ++stats.multilevel;
        check(std::ranges::all_of(part, [&](part_id p) { return p < nparts; }), "part id not below nparts", graph,
              nparts);
    }
    if (n != 0 && nparts >= 2) {
        // The driver measured this cut on the same graph and vector, so measuring again must agree.
        const auto again = attempt<weight>([&] { return kerfa::edge_cut(graph, part); });
        check(again.kind == Outcome<weight>::kValue && again.value == cut, "returned cut differs from edge_cut",
              graph, nparts);
    }
}

// An arbitrary vector for edge_cut and refine_kway: usually plausible, sometimes short or wild.
std::vector<part_id> read_part(Reader& in, const Graph& graph, std::uint64_t nparts) {
    const std::uint64_t n = graph.n;
    const std::uint64_t mode = in.u8();
    const std::uint64_t delta = mode >> 4;  // 0 .. 15
    std::uint64_t length = n;
    if ((mode & 3) == 1) length = n > delta ? n - delta : 0;
    if ((mode & 3) == 2) length = n + delta;
    const std::uint64_t bound = std::max<std::uint64_t>(1, std::min<std::uint64_t>(nparts, kMaxN));
    std::vector<part_id> part;
    for (std::uint64_t u = 0; u < length; ++u) {
        part.push_back((mode & 4) != 0 ? in.value(bound + 1) : in.u8() % bound);
    }
    return part;
}

void check_levels(const Graph& graph, const std::vector<kerfa::CoarseLevel>& levels) {
    vertex_id finer_n = graph.n;
    for (const auto& level : levels) {
        const Graph& coarse = level.coarse_graph;
        check(level.fine_to_coarse.size() == finer_n, "fine_to_coarse length", graph, 0);
        check(level.coarse_n == coarse.n && coarse.n < finer_n, "coarse_n must shrink", graph, 0);
        check(coarse.xadj.size() == coarse.n + 1 && coarse.adjwgt.size() == coarse.adjncy.size() &&
                  coarse.vwgt.size() == coarse.n,
              "coarse graph lengths", graph, 0);
        check(std::ranges::all_of(level.fine_to_coarse, [&](vertex_id c) { return c < coarse.n; }),
              "fine_to_coarse entry not below coarse_n", graph, 0);
        finer_n = coarse.n;
    }
}

void probe_stage(Reader& in, const Graph& graph, std::uint64_t nparts, std::vector<part_id> part) {
    const std::uint64_t n = graph.n;
    switch (in.u8() % 7) {
        case 1: {
            const auto matching = attempt<kerfa::Matching>([&] { return kerfa::match_vertices(graph); });
            if (matching.kind != decltype(matching)::kValue) return;
            const auto& m = matching.value;
            check(m.fine_to_coarse.size() == n && m.coarse_n <= n, "matching sizes", graph, nparts);
            check(std::ranges::all_of(m.fine_to_coarse, [&](vertex_id c) { return c < m.coarse_n; }),
                  "matching id not below coarse_n", graph, nparts);
            return;
        }
        case 2: {
            const std::uint64_t threshold = in.u16() % (n + 2);
            const auto levels = attempt<std::vector<kerfa::CoarseLevel>>([&] { return kerfa::coarsen(graph, threshold); });
            if (levels.kind == decltype(levels)::kValue) check_levels(graph, levels.value);
            return;
        }
        case 3: {
            const auto sides = attempt<std::vector<part_id>>([&] { return kerfa::grow_bisection(graph); });
            if (sides.kind != decltype(sides)::kValue) return;
            check(sides.value.size() == n, "bisection length", graph, nparts);
            check(std::ranges::all_of(sides.value, [](part_id p) { return p < 2; }), "bisection side", graph, nparts);
            return;
        }
        case 4: {
            // Distinct ids, some of them at or past n.
            std::vector<vertex_id> vertices;
            std::vector<bool> taken(n + 4, false);
            const std::uint64_t length = in.u8() % (n + 4);
            for (std::uint64_t k = 0; k < length; ++k) {
                const vertex_id v = in.u16() % (n + 4);
                if (!taken[v]) {
                    taken[v] = true;
                    vertices.push_back(v);
                }
            }
            const auto sub = attempt<Graph>([&] { return kerfa::extract_subgraph(graph, vertices); });
            if (sub.kind != decltype(sub)::kValue) return;
            const Graph& s = sub.value;
            check(s.n == vertices.size() && s.xadj.size() == s.n + 1 && s.vwgt.size() == s.n &&
                      s.adjwgt.size() == s.adjncy.size() && s.xadj.front() == 0 && s.xadj.back() == s.adjncy.size() &&
                      std::ranges::is_sorted(s.xadj),
                  "subgraph is not a consistent CSR record", graph, nparts);
            check(std::ranges::all_of(s.adjncy, [&](vertex_id v) { return v < s.n; }), "subgraph neighbour id",
                  graph, nparts);
            return;
        }
        case 5: {
            const std::uint64_t k = (in.u8() & 1) != 0 ? in.u64() : in.u8() % 12;
            const auto result = attempt<std::vector<part_id>>([&] { return kerfa::recursive_bisection(graph, k); });
            if (result.kind != decltype(result)::kValue) return;
            check(result.value.size() == n, "recursive_bisection length", graph, k);
            check(std::ranges::all_of(result.value, [&](part_id p) { return p < std::max<std::uint64_t>(k, 1); }),
                  "recursive_bisection id not below nparts", graph, k);
            return;
        }
        case 6: {
            const std::uint64_t k = (in.u8() & 1) != 0 ? std::min<std::uint64_t>(nparts, 1 << 16) : in.u8() % 12;
            const std::uint64_t passes = in.u8() % 12;
            const std::vector<part_id> before = part;
            const auto done = attempt<int>([&] {
                kerfa::refine_kway(graph, part, k, passes);
                return 0;
            });
            if (done.kind != decltype(done)::kValue) return;
            check(part.size() == before.size(), "refine_kway changed the length", graph, k);
            for (std::size_t u = 0; u < part.size(); ++u) {
                if (part[u] != before[u]) {
                    check(u < n && part[u] < k, "refine_kway wrote outside its vertices or parts", graph, k);
                }
            }
            return;
        }
        default:
            for (vertex_id u = 0; u < n; ++u) {
                (void)attempt<weight>([&] { return kerfa::weighted_degree(graph, u); });
            }
            return;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (std::getenv("KERFA_FUZZ_STATS") != nullptr) std::atexit(print_stats);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader in(data, size);
    kerfa::fuzz::Decoded decoded = decode_graph(in);
    const Graph& graph = decoded.graph;
    const std::uint64_t nparts = decoded.nparts;

    check_kway(graph, nparts);

    std::vector<part_id> part = read_part(in, graph, nparts);
    const auto cut = attempt<weight>([&] { return kerfa::edge_cut(graph, part); });
    check(attempt<weight>([&] { return kerfa::edge_cut(graph, part); }) == cut, "edge_cut is not deterministic",
          graph, nparts);

    probe_stage(in, graph, nparts, std::move(part));
    return 0;
}
