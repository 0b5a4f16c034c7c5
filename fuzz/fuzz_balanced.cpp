// libFuzzer harness: the balanced partition keeps its promises on every well-formed graph.
//
// Input format (little-endian; reads past the end give 0, so every byte string decodes):
//   u8  flags       bit 0: edge weights, bit 1: vertex weights, bit 2: edges stored at their
//                   first end only, bit 3: heavy vertex weights, bit 4: a negative vertex weight,
//                   bit 5: target weights, bit 6: fixed vertices
//   u16 n           modulo kMaxN + 1
//   u16 count       modulo 4n + 9: edges, each a pair of u16 ends (modulo n)
//   u16 nparts      modulo n + 4
//   u8  imbalance   an index into kImbalances
//   weights         one i16 per edge, then one u16 per vertex (modulo 7, or shifted left by 20
//                   for heavy vertex weights)
//   targets         with bit 5: one u8 per part, its share (the byte modulo 5)
//   fixed           with bit 6: one u8 per vertex, its part (the byte modulo nparts) where the
//                   byte is below 32, else free
// Each call must return part ids below nparts with every fixed vertex in its part, every part
// within what balanced_bounds promises it (a heavy vertex alone in its part; every other part
// within its fallback, or its fixed weight and the heaviest light vertex where that is more;
// with unit weights and nothing fixed, within its bound), never above the bound the doc string
// gave before shares and heavy vertices ((1 + imbalance) x the average plus the heaviest vertex),
// no part with a goal left without a vertex of positive weight where at least nparts free ones
// weigh more than 0, the edge cut of its parts, and the same answer a second time and in the
// 64-bit storage; a refused call must end in InternalError and be one balanced_refusal names.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "test_hooks.hpp"
#include "core/checked.hpp"
#include "core/graph.hpp"
#include "core/saturating.hpp"
#include "graph_decoding.hpp"

extern "C" const char* __asan_default_options() {  // NOLINT(bugprone-reserved-identifier)
    return "detect_leaks=1";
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
// Allowances up to just below 1, and 1.03, a ratio given for an allowance, which every call refuses.
constexpr std::array<double, 8> kImbalances = {0.0, 0.01, 0.03, 0.05, 0.1, 0.5, 0.999, 1.03};

[[noreturn]] void defect(const char* what) {
    std::fprintf(stderr, "fuzz_balanced: %s\n", what);
    std::abort();
}

kerfa::fuzz::Decoded decode(kerfa::fuzz::ByteReader& in) {
    using kerfa::fuzz::WeightClass;
    const std::uint64_t flags = in.u8();
    const std::uint64_t n = in.u16() % (kMaxN + 1);
    const std::uint64_t count = in.u16() % (4 * n + 9);
    const std::uint64_t nparts = in.u16() % (n + 4);
    const double imbalance = kImbalances[in.u8() % kImbalances.size()];
    std::vector<std::pair<vertex_id, vertex_id>> edges;
    for (std::uint64_t i = 0; i < count && n > 0; ++i) {
        const vertex_id u = in.below(n);
        edges.emplace_back(u, in.below(n));
    }
    const bool has_adjwgt = (flags & 1) != 0;
    const bool has_vwgt = (flags & 2) != 0;
    const std::vector<weight> edge_weights =
        kerfa::fuzz::read_weights(in, edges.size(), has_adjwgt ? WeightClass::int16 : WeightClass::not_given);
    // Per-vertex lists, each edge at both ends unless asked otherwise.
    kerfa::fuzz::EntryLists lists(n);
    for (std::size_t i = 0; i < edges.size(); ++i) {
        const auto [u, v] = edges[i];
        kerfa::fuzz::add_edge(lists, u, v, edge_weights.empty() ? 1 : edge_weights[i], (flags & 4) == 0);
    }
    kerfa::fuzz::GraphArrays arrays = kerfa::fuzz::csr_arrays(lists);
    arrays.has_adjwgt = has_adjwgt;
    arrays.has_vwgt = has_vwgt;
    const WeightClass vertex_weights = !has_vwgt           ? WeightClass::not_given
                                       : (flags & 8) != 0 ? WeightClass::u16_shl_20
                                                          : WeightClass::u16_mod_7;
    arrays.vwgt = kerfa::fuzz::read_weights(in, n, vertex_weights);
    if ((flags & 16) != 0 && !arrays.vwgt.empty()) {
        arrays.vwgt[n / 2] = -1;
    }
    return {kerfa::fuzz::construct(std::move(arrays)), nparts, imbalance};
}

// The shares and the fixed vertices the flags ask for, read after the graph.
kerfa::BalancedRequest request_of(kerfa::fuzz::ByteReader& in, std::uint64_t flags, const kerfa::fuzz::Decoded& decoded) {
    kerfa::BalancedRequest request = kerfa::plain_request(decoded.nparts, decoded.imbalance);
    if ((flags & 32) != 0) {
        for (std::uint64_t q = 0; q < decoded.nparts; ++q) {
            request.target_weights.push_back(static_cast<double>(in.u8() % 5));
        }
    }
    if ((flags & 64) != 0 && decoded.nparts > 0) {
        for (std::uint64_t u = 0; u < decoded.graph.n; ++u) {
            const std::uint64_t byte = in.u8();
            request.fixed.push_back(byte < 32 ? static_cast<std::int64_t>(byte % decoded.nparts) : -1);
        }
    }
    return request;
}

// Every part within what the call promises it (see the top of this file).
void check_bounds(const Graph& graph, const kerfa::BalancedRequest& request, const std::vector<part_id>& part) {
    const std::uint64_t n = graph.n;
    const std::uint64_t nparts = request.nparts;
    std::vector<weight> part_weight(nparts, 0);
    std::vector<weight> fixed_weight(nparts, 0);
    std::vector<std::uint64_t> positive(nparts, 0);
    weight total = 0;
    weight heaviest = 0;
    std::uint64_t free_positive = 0;
    for (std::uint64_t u = 0; u < n; ++u) {
        const weight w = kerfa::vertex_weight(graph, u);
        const bool fixed = !request.fixed.empty() && request.fixed[u] >= 0;
        part_weight[part[u]] += w;
        fixed_weight[part[u]] += fixed ? w : 0;
        positive[part[u]] += w > 0 ? 1 : 0;
        free_positive += w > 0 && !fixed ? 1 : 0;
        total += w;
        heaviest = std::max(heaviest, w);
    }
    const kerfa::BalancedBounds bounds = kerfa::balanced_bounds(graph, request);
    const weight plain = kerfa::balanced_fallback_bound(total, nparts, request.imbalance, heaviest);
    for (std::uint64_t q = 0; q < nparts; ++q) {
        if (bounds.alone[q] != 0) {
            if (part_weight[q] != bounds.promised[q]) {
                defect("a heavy vertex shares its part");
            }
            continue;
        }
        if (part_weight[q] > std::max(bounds.fallback[q], kerfa::saturating_add(fixed_weight[q], bounds.heaviest_light))) {
            defect("a part is over its fallback bound");
        }
        if (graph.vwgt.empty() && request.fixed.empty() && part_weight[q] > bounds.promised[q]) {
            defect("a part of unit weights is over its bound");
        }
        if (request.fixed.empty() && request.target_weights.empty() && part_weight[q] > plain) {
            defect("a part is over the plain fallback bound");
        }
        if (free_positive >= nparts && bounds.goal[q] > 0 && positive[q] == 0) {
            defect("a part with a goal holds no vertex of positive weight");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kerfa::fuzz::ByteReader in(data, size);
    const std::uint64_t flags = size > 0 ? data[0] : 0;
    const kerfa::fuzz::Decoded decoded = decode(in);
    const kerfa::BalancedRequest request = request_of(in, flags, decoded);
    const Graph& graph = decoded.graph;
    const std::uint64_t n = graph.n;
    const std::uint64_t nparts = request.nparts;

    const bool refused = !kerfa::balanced_refusal(graph, request).empty();
    kerfa::KwayResult result;
    try {
        result = kerfa::partition_balanced(graph, request);
    } catch (const kerfa::InternalError&) {
        if (!refused) {
            defect("a call that nothing refuses failed");
        }
        return 0;
    }
    if (refused) {
        defect("a refused call returned");
    }
    if (result.part.size() != n) {
        defect("the part vector is not n long");
    }
    for (std::uint64_t u = 0; u < n; ++u) {
        if (result.part[u] >= nparts) {
            defect("a part id is not below nparts");
        }
        if (!request.fixed.empty() && request.fixed[u] >= 0 && result.part[u] != static_cast<part_id>(request.fixed[u])) {
            defect("a fixed vertex left its part");
        }
    }
    if (n > nparts) {
        check_bounds(graph, request, result.part);
    }
    if (result.edge_cut != kerfa::edge_cut(graph, result.part)) {
        defect("the edge cut is not that of the parts");
    }
    const kerfa::KwayResult again = kerfa::partition_balanced(graph, request);
    if (again.edge_cut != result.edge_cut || again.part != result.part) {
        defect("a second call gave another answer");
    }
    // The 64-bit storage, for the levels of every bisection as for the call's own.
    const kerfa::KwayResult wide =
        kerfa::partition_balanced(graph, request, {kerfa::WidthChoice::wide, kerfa::automatic_storage(graph).first});
    if (wide.edge_cut != result.edge_cut || wide.part != result.part) {
        defect("the 64-bit storage gave another answer");
    }
    return 0;
}
