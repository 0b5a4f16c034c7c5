// libFuzzer differential harness: bytes become a small graph and nparts; partition_kway must give
// exactly what the literal pipeline (tests/cpp/literal_pipeline.hpp) gives: the same edge cut and
// part vector, or an internal error where the literal loops fail. It also checks that the returned
// cut is edge_cut of the returned vector, that every part id is in range, and that a second call
// gives the same: on one input in four with the 64-bit storage, which must give exactly what the
// narrowest storage that holds the values gave, otherwise on every small graph and a share of the
// larger ones. A difference prints the input as an entry of the recorded-inputs table in
// tests/cpp/test_multilevel.cpp and aborts.
//
// Input format. The first 8 bytes are a header; every later read takes the next input byte and,
// once the input is used up, a byte of a stream seeded by the header, so that a short input still
// decodes into a full graph and a long one controls every choice.
//
//   u8 family      bits 0-2: 0 random, 1 hubs and leaves, 2 grid or mesh, 3 path, 4 caterpillar,
//                  5 random tree, 6 chain of cliques, 7 raw per-vertex lists (one-sided)
//   u8 size        the vertex count (see vertex_count): mostly up to 40, some up to 128
//   u8 flags       bit 0 shuffled ids, 1 edge weights, 2 vertex weights, 3 parallel entries,
//                  4 self-loops, 5 one-sided entries, 6 more components, 7 damage (one time in 4)
//   u8 edge weight class, u8 vertex weight class (see kWeightClasses)
//   u8 nparts mode, u8 nparts value (see choose_nparts)
//   u8 shape       family parameter (density, hub count, diagonals ...)
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/graph.hpp"
#include "graph_decoding.hpp"
#include "literal_runner.hpp"
#include "exact_pipeline.hpp"
#include "test_hooks.hpp"

extern "C" const char* __ubsan_default_options() {  // NOLINT(bugprone-reserved-identifier)
    return "halt_on_error=1:print_stacktrace=1";
}

namespace {

using kerfa::Graph;
using kerfa::part_id;
using kerfa::vertex_id;
using kerfa::weight;

constexpr vertex_id kMaxN = 128;
// The literal pipeline costs about n^2 x nparts per refinement step: near n/2 or n-1 parts the
// graph stays small.
constexpr vertex_id kMaxNManyParts = 64;

// Past the input's end, a stream seeded by its header.
using Source = kerfa::fuzz::ByteReader;

using kerfa::fuzz::WeightClass;

// A weight class byte picks one of these, modulo 7.
constexpr std::array<WeightClass, 7> kWeightClasses = {
    WeightClass::small_positive, WeightClass::small_signed, WeightClass::zero_heavy, WeightClass::any,
    WeightClass::wrapping,       WeightClass::few_heavy,    WeightClass::unit};

vertex_id vertex_count(std::uint64_t size, std::uint64_t family, Source& in) {
    if (family == 1 || family == 3 || family == 4) {
        // Hubs, paths and caterpillars coarsen slowly: these make the deep hierarchies.
        if (size < 192) return 2 + size % 40;
        if (size < 248) return 41 + (size - 192);  // 41 .. 96
        return 97 + in.below(kMaxN - 96);
    }
    if (size < 224) return size % 41;
    if (size < 252) return 41 + (size - 224) * 2;  // 41 .. 95
    return 96 + in.below(kMaxN - 95);
}

std::uint64_t choose_nparts(std::uint64_t mode, std::uint64_t value, vertex_id n) {
    switch (mode % 16) {
        case 0:
        case 1: return 2;
        case 2: return 3;
        case 3: return 3 + 2 * (value % 8);  // odd
        case 4: return n / 2;
        case 5: return n / 2 + 1;
        case 6: return n / 2 > 0 ? n / 2 - 1 : 0;
        case 7: return n > 0 ? n - 1 : 0;
        case 8: return 2 + value % 16;
        case 9: return 4 + value % 4;
        case 10: return 2 + value % 6;
        case 11: return 3;
        case 12: return n;                     // identity
        case 13: return n + 1 + value % 3;     // identity
        case 14: return value % 2;             // 0 or 1
        default: return std::numeric_limits<std::uint64_t>::max() - value % 2;
    }
}

bool many_parts(std::uint64_t mode) { return mode % 16 >= 4 && mode % 16 <= 7; }

struct Edge {
    vertex_id a, b;
};

// The undirected edges of one component on vertices first .. first + count - 1.
void add_family(std::vector<Edge>& edges, std::uint64_t family, std::uint64_t shape, vertex_id first,
                vertex_id count, Source& in) {
    const auto edge = [&](vertex_id a, vertex_id b) { edges.push_back({first + a, first + b}); };
    if (count < 2) return;
    switch (family) {
        case 0: {  // random: about (1 + shape % 4) edges per vertex
            const std::uint64_t m = count * (1 + shape % 4) / 2 + in.below(count);
            for (std::uint64_t e = 0; e < m; ++e) {
                const vertex_id a = in.below(count);
                edge(a, in.below(count));
            }
            return;
        }
        case 1: {  // leaves on a few hubs, and some chords between leaves
            const vertex_id hubs = std::min<vertex_id>(count - 1, 1 + shape % 4);
            for (vertex_id h = 1; h < hubs; ++h) edge(0, h);
            for (vertex_id v = hubs; v < count; ++v) edge(in.below(hubs), v);
            const std::uint64_t chords = (shape >> 2) % 6;
            for (std::uint64_t c = 0; c < chords; ++c) {
                const vertex_id a = hubs + in.below(count - hubs);
                edge(a, hubs + in.below(count - hubs));
            }
            return;
        }
        case 2: {  // grid of rows x cols, with diagonals for a triangle mesh
            const vertex_id rows = std::max<vertex_id>(1, std::min<vertex_id>(count, 1 + shape % 8));
            const vertex_id cols = count / rows;
            const bool diagonals = (shape & 8) != 0;
            for (vertex_id r = 0; r < rows; ++r) {
                for (vertex_id c = 0; c < cols; ++c) {
                    const vertex_id v = r * cols + c;
                    if (c + 1 < cols) edge(v, v + 1);
                    if (r + 1 < rows) edge(v, v + cols);
                    if (diagonals && c + 1 < cols && r + 1 < rows) edge(v, v + cols + 1);
                }
            }
            for (vertex_id v = rows * cols; v < count; ++v) edge(v - 1, v);  // the rest as a tail
            return;
        }
        case 3: {  // path, closed into a cycle by shape bit 0
            for (vertex_id v = 0; v + 1 < count; ++v) edge(v, v + 1);
            if ((shape & 1) != 0 && count > 2) edge(count - 1, 0);
            return;
        }
        case 4: {  // caterpillar: a spine with leaves hanging off it
            const vertex_id spine = std::max<vertex_id>(1, count / (2 + shape % 6));
            for (vertex_id v = 0; v + 1 < spine; ++v) edge(v, v + 1);
            for (vertex_id v = spine; v < count; ++v) edge(in.below(spine), v);
            return;
        }
        case 5: {  // random tree, parents biased toward low ids by shape
            for (vertex_id v = 1; v < count; ++v) {
                const vertex_id bound = (shape & 3) == 0 ? std::min<vertex_id>(v, 3) : v;
                edge(in.below(bound), v);
            }
            return;
        }
        default: {  // chain of cliques of size 2 + shape % 5
            const vertex_id size = 2 + shape % 5;
            for (vertex_id start = 0; start < count; start += size) {
                const vertex_id end = std::min(count, start + size);
                for (vertex_id a = start; a < end; ++a) {
                    for (vertex_id b = a + 1; b < end; ++b) edge(a, b);
                }
                if (end < count) edge(end - 1, end);
            }
            return;
        }
    }
}

// The entries of families 0 to 6: the main component, then small ones of other families, each
// edge with its weight, copies and one-sided entries, then self-loops, in the stored order chosen.
kerfa::fuzz::EntryLists read_family_lists(Source& in, std::uint64_t family, std::uint64_t shape, std::uint64_t flags,
                                          vertex_id n, WeightClass entry_weights) {
    std::vector<Edge> edges;
    // More components: the main one, then a few small ones of other families.
    vertex_id main_count = n;
    if ((flags & 64) != 0 && n >= 6) main_count = n / 2 + in.below(n / 2);
    add_family(edges, family, shape, 0, main_count, in);
    for (vertex_id first = main_count; first < n;) {
        const vertex_id count = std::min<vertex_id>(n - first, 1 + in.below(12));
        const std::uint64_t other_family = in.u8() % 7;
        const std::uint64_t other_shape = in.u8();
        add_family(edges, other_family, other_shape, first, count, in);
        first += count;
    }
    const std::uint64_t extra = in.u8();
    kerfa::fuzz::EntryLists lists(n);
    for (const Edge& e : edges) {
        const weight w = kerfa::fuzz::read_weight(in, entry_weights);
        const std::uint64_t copies = (flags & 8) != 0 && in.u8() < 24 ? 2 : 1;
        for (std::uint64_t c = 0; c < copies; ++c) {
            const bool one_sided = e.a != e.b && (flags & 32) != 0 && in.u8() < 40;
            kerfa::fuzz::add_edge(lists, e.a, e.b, w, !one_sided);
        }
    }
    if ((flags & 16) != 0 && n > 0) {
        for (std::uint64_t k = 0; k < 1 + extra % 4; ++k) {
            const vertex_id v = in.below(n);
            lists[v].emplace_back(v, kerfa::fuzz::read_weight(in, entry_weights));
        }
    }
    // Stored order within a list: as added, or reversed, which matters for ties.
    if ((extra & 16) != 0) {
        for (auto& list : lists) std::reverse(list.begin(), list.end());
    }
    return lists;
}

// Damage the constructor lets through: offsets out of order or past the end, neighbour ids at and
// past n (their values are read only where there are entries).
void damage(Source& in, kerfa::fuzz::GraphArrays& arrays) {
    std::vector<vertex_id>& xadj = arrays.xadj;
    std::vector<vertex_id>& adjncy = arrays.adjncy;
    const std::uint64_t count = 1 + in.u8() % 2;
    for (std::uint64_t d = 0; d < count; ++d) {
        const std::uint64_t kind = in.u8() % 4;
        const std::uint64_t index = in.u16();
        if (kind == 0) kerfa::fuzz::overwrite(xadj, index, in.below(adjncy.size() + 3));
        if (kind == 1 && xadj.size() > 2) std::swap(xadj[index % xadj.size()], xadj[1 + index % (xadj.size() - 1)]);
        if (kind == 2 && !adjncy.empty()) kerfa::fuzz::overwrite(adjncy, index, arrays.n + in.u8() % 3);
        if (kind == 3 && !adjncy.empty()) kerfa::fuzz::overwrite(adjncy, index, in.u64());
    }
}

kerfa::fuzz::Decoded decode(Source& in) {
    const std::uint64_t family = in.u8() % 8;
    const std::uint64_t size = in.u8();
    const std::uint64_t flags = in.u8();
    const bool has_adjwgt = (flags & 2) != 0;
    const bool has_vwgt = (flags & 4) != 0;
    const WeightClass entry_weights = kerfa::fuzz::weight_class(kWeightClasses, in.u8(), has_adjwgt);
    const WeightClass vertex_weights = kerfa::fuzz::weight_class(kWeightClasses, in.u8(), has_vwgt);
    const std::uint64_t nparts_mode = in.u8();
    const std::uint64_t nparts_value = in.u8();
    const std::uint64_t shape = in.u8();

    vertex_id n = vertex_count(size, family, in);
    if (many_parts(nparts_mode) && n > kMaxNManyParts) n = 2 + n % (kMaxNManyParts - 1);

    // Family 7: per-vertex lists as given, entries neither mirrored nor distinct.
    const kerfa::fuzz::EntryLists lists = family == 7 ? kerfa::fuzz::read_lists(in, n, 2 + shape % 7, entry_weights)
                                                      : read_family_lists(in, family, shape, flags, n, entry_weights);
    const std::vector<weight> vwgt = kerfa::fuzz::read_weights(in, n, vertex_weights);

    // Shuffled ids: vertex u becomes perm[u].
    std::vector<vertex_id> perm(n);
    for (vertex_id u = 0; u < n; ++u) perm[u] = u;
    if ((flags & 1) != 0) {
        for (vertex_id u = n; u > 1; --u) std::swap(perm[u - 1], perm[in.below(u)]);
    }
    kerfa::fuzz::EntryLists relabelled(n);
    std::vector<weight> relabelled_vwgt(vwgt.size());
    for (vertex_id u = 0; u < n; ++u) {
        for (const auto& [v, w] : lists[u]) relabelled[perm[u]].emplace_back(perm[v], w);
        if (has_vwgt) relabelled_vwgt[perm[u]] = vwgt[u];
    }

    kerfa::fuzz::GraphArrays arrays = kerfa::fuzz::csr_arrays(relabelled);
    arrays.has_adjwgt = has_adjwgt;
    arrays.has_vwgt = has_vwgt;
    arrays.vwgt = std::move(relabelled_vwgt);
    if ((flags & 128) != 0 && in.u8() < 64) damage(in, arrays);
    return {kerfa::fuzz::construct(std::move(arrays)), choose_nparts(nparts_mode, nparts_value, n)};
}

// What one call gave: a result, an internal error (the message is not compared: the literal
// loops have their own) or an allocation failure.
struct Outcome {
    enum Kind { kValue, kInternalError, kNoMemory } kind = kValue;
    weight edge_cut = 0;
    std::vector<part_id> part;
    bool operator==(const Outcome&) const = default;
};

template <class Call>
Outcome attempt(Call&& call) {
    Outcome outcome;
    try {
        auto [cut, part] = call();
        outcome.edge_cut = cut;
        outcome.part = std::move(part);
    } catch (const kerfa::InternalError&) {
        outcome.kind = Outcome::kInternalError;
    } catch (const kerfa::literal::Failure&) {
        outcome.kind = Outcome::kInternalError;
    } catch (const std::bad_alloc&) {
        outcome.kind = Outcome::kNoMemory;
    }
    return outcome;
}

// Values as a C++ initialiser; the smallest int64 has no literal of its own.
template <class T>
std::string show(const std::vector<T>& values) {
    std::string out = "{";
    for (std::size_t i = 0; i < values.size(); ++i) {
        const bool lowest = std::is_signed_v<T> && values[i] == std::numeric_limits<T>::min();
        out += (i ? ", " : "") + (lowest ? std::string("int64_min") : std::to_string(values[i]));
    }
    return out + "}";
}

std::string show(const Outcome& o) {
    if (o.kind == Outcome::kInternalError) return "internal error";
    if (o.kind == Outcome::kNoMemory) return "bad_alloc";
    return "cut " + std::to_string(o.edge_cut) + ", part " + show(o.part);
}

// The input as an entry of the recorded-inputs table in tests/cpp/test_multilevel.cpp, then both results
// (the library's and the literal pipeline's, or what `first` and `second` name).
[[noreturn]] void defect(const char* what, const Graph& g, std::uint64_t nparts, const Outcome& library,
                         const Outcome& literal, const char* first = "library", const char* second = "literal") {
    std::fprintf(stderr,
                 "DIFFERENCE: %s\n  {\"name\", csr(%llu, %s, %s, %s, %s), %lluU},\n  %s: %s\n  %s: %s\n",
                 what, static_cast<unsigned long long>(g.n), show(g.xadj).c_str(), show(g.adjncy).c_str(),
                 show(g.adjwgt).c_str(), show(g.vwgt).c_str(), static_cast<unsigned long long>(nparts), first,
                 show(library).c_str(), second, show(literal).c_str());
    std::abort();
}

struct Stats {
    std::uint64_t runs = 0, trivial = 0, identity = 0, multilevel = 0, internal_error = 0, largest_n = 0;
    std::uint64_t deep = 0;  // multilevel inputs above 40 vertices
    std::uint64_t wide = 0;  // multilevel inputs also run with the 64-bit storage
};
Stats stats;
bool trace = false;

void print_stats() {
    std::fprintf(stderr,
                 "differential outcomes over %llu inputs: trivial %llu, identity %llu, multilevel %llu "
                 "(%llu above 40 vertices, %llu also with the 64-bit storage), internal error %llu, largest n %llu\n",
                 static_cast<unsigned long long>(stats.runs), static_cast<unsigned long long>(stats.trivial),
                 static_cast<unsigned long long>(stats.identity), static_cast<unsigned long long>(stats.multilevel),
                 static_cast<unsigned long long>(stats.deep), static_cast<unsigned long long>(stats.wide),
                 static_cast<unsigned long long>(stats.internal_error),
                 static_cast<unsigned long long>(stats.largest_n));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (std::getenv("KERFA_FUZZ_STATS") != nullptr) std::atexit(print_stats);
    trace = std::getenv("KERFA_FUZZ_TRACE") != nullptr;
    return 0;
}

// The storage of the second call, by an FNV-1a hash of all the input's bytes (not by header bits,
// which the seeds of fuzz/make_diff_seeds.py leave at 0): one input in four runs with 64 bits
// throughout, and half of those place the first level in a breadth-first order of the input too
// (which the library does on its own only above 2^22 vertices). Empty for every other input.
std::optional<kerfa::Storage> second_storage(const std::uint8_t* data, std::size_t size) {
    std::uint64_t hash = 0xcbf29ce484222325;
    for (std::size_t i = 0; i < size; ++i) {
        hash = (hash ^ data[i]) * 0x100000001b3;
    }
    if ((hash >> 32) % 4 != 0) {
        return std::nullopt;
    }
    return kerfa::Storage{kerfa::WidthChoice::wide,
                          ((hash >> 40) & 1) != 0 ? kerfa::Placement::breadth_first : kerfa::Placement::in_place};
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Source in = Source::seeded(data, size);
    const kerfa::fuzz::Decoded decoded = decode(in);
    const std::optional<kerfa::Storage> storage = second_storage(data, size);
    const bool also_wide = storage.has_value();
    const Graph& graph = decoded.graph;
    const std::uint64_t nparts = decoded.nparts;
    const vertex_id n = graph.n;

    const auto started = std::chrono::steady_clock::now();
    const auto library_call = [&] {
        auto result = kerfa::partition_kway(graph, nparts);
        return std::make_pair(result.edge_cut, std::move(result.part));
    };
    const Outcome library = attempt(library_call);
    const auto library_done = std::chrono::steady_clock::now();
    const Outcome literal = attempt([&] {
        auto result = kerfa::literal::run_partition_kway(graph, nparts);
        return std::make_pair(result.edge_cut, std::move(result.part));
    });
    if (library != literal) defect("partition_kway differs from the literal pipeline", graph, nparts, library, literal);
    const auto literal_done = std::chrono::steady_clock::now();
    // One input in four runs again with the 64-bit storage (see second_storage), which must give
    // the same, and so also stands for the second call there. Otherwise a second call on every small graph and every
    // eighth larger one (the bytes decide): the larger ones cost most of the search's time, and
    // fuzz_partition checks every input this way.
    const auto second_start = std::chrono::steady_clock::now();
    if (also_wide) {
        const Outcome wide = attempt([&] {
            auto result = kerfa::partition_kway(graph, nparts, nullptr, *storage);
            return std::make_pair(result.edge_cut, std::move(result.part));
        });
        if (wide != library) {
            defect(storage->first == kerfa::Placement::breadth_first ? "the 64-bit storage placed breadth-first differs from the narrowest" : "the 64-bit storage differs from the narrowest", graph, nparts, wide, library, "64-bit", "narrowest");
        }
    } else if ((n <= 40 || size % 8 == 0) && attempt(library_call) != library) {
        defect("a second call differs", graph, nparts, library, literal);
    }
    const auto second_done = std::chrono::steady_clock::now();
    if (trace) {  // KERFA_FUZZ_TRACE: where the time of each input goes, for keeping the search fast
        const auto ms = [](auto from, auto to) { return std::chrono::duration<double, std::milli>(to - from).count(); };
        std::fprintf(stderr,
                     "TRACE family=%u n=%llu entries=%zu nparts=%llu library_ms=%.2f literal_ms=%.2f %s_ms=%.2f\n",
                     size > 0 ? static_cast<unsigned>(data[0] % 8) : 0U, static_cast<unsigned long long>(n),
                     graph.adjncy.size(), static_cast<unsigned long long>(nparts), ms(started, library_done),
                     ms(library_done, literal_done), also_wide ? "wide" : "second", ms(second_start, second_done));
    }

    ++stats.runs;
    stats.largest_n = std::max(stats.largest_n, n);
    if (library.kind != Outcome::kValue) {
        ++stats.internal_error;
        return 0;
    }
    if (n == 0 || nparts < 2) {
        ++stats.trivial;
    } else if (nparts >= n) {
        ++stats.identity;
    } else {
        ++stats.multilevel;
        stats.deep += n > 40 ? 1 : 0;
        stats.wide += also_wide ? 1 : 0;
    }
    // Properties of any result, whatever the reference says.
    const std::uint64_t limit = nparts >= n ? n : nparts;
    if (library.part.size() != n ||
        !std::ranges::all_of(library.part, [&](part_id p) { return p < std::max<std::uint64_t>(limit, 1); })) {
        defect("part vector of the wrong length or with an id out of range", graph, nparts, library, literal);
    }
    if (nparts < 2) return 0;  // (0, all zeros) without measuring: the graph may not be measurable
    const Outcome measured = attempt([&] { return std::make_pair(kerfa::edge_cut(graph, library.part), library.part); });
    if (measured != library) {
        defect("the returned cut is not edge_cut of the returned vector", graph, nparts, library, literal);
    }
    return 0;
}
