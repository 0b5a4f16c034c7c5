// libFuzzer harness: the balanced partition keeps its guarantee on every well-formed graph.
//
// Input format (little-endian; reads past the end give 0, so every byte string decodes):
//   u8  flags       bit 0: edge weights, bit 1: vertex weights, bit 2: edges stored at their
//                   first end only, bit 3: heavy vertex weights, bit 4: a negative vertex weight
//   u16 n           modulo kMaxN + 1
//   u16 count       modulo 4n + 9: edges, each a pair of u16 ends (modulo n)
//   u16 nparts      modulo n + 4
//   u8  imbalance   an index into kImbalances
//   weights         one i16 per edge, then one u16 per vertex (modulo 7, or shifted left by 20
//                   for heavy vertex weights)
// Each call must return part ids below nparts with every part within the bound the doc string
// promises (ceil((1 + imbalance) n / nparts) vertices with unit weights, (1 + imbalance) x the
// average plus the heaviest vertex with weights), the edge cut of its parts, and the same answer
// a second time and in the 64-bit storage; a refused call must end in InternalError and be one
// balanced_refusal names.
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kerfa::fuzz::ByteReader in(data, size);
    const kerfa::fuzz::Decoded decoded = decode(in);
    const Graph& graph = decoded.graph;
    const std::uint64_t n = graph.n;
    const std::uint64_t nparts = decoded.nparts;
    const double imbalance = decoded.imbalance;

    const bool refused = !kerfa::balanced_refusal(graph, nparts, imbalance).empty();
    kerfa::KwayResult result;
    try {
        result = kerfa::partition_balanced(graph, nparts, imbalance);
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
    std::vector<weight> part_weight(std::max<std::uint64_t>(nparts, 1), 0);
    weight total = 0;
    weight heaviest = 0;
    for (std::uint64_t u = 0; u < n; ++u) {
        if (result.part[u] >= nparts) {
            defect("a part id is not below nparts");
        }
        const weight w = kerfa::vertex_weight(graph, u);
        part_weight[result.part[u]] += w;
        total += w;
        heaviest = std::max(heaviest, w);
    }
    const weight bound = graph.vwgt.empty() ? kerfa::balanced_bound(total, nparts, imbalance)
                                            : kerfa::balanced_fallback_bound(total, nparts, imbalance, heaviest);
    if (n > 0 && *std::max_element(part_weight.begin(), part_weight.end()) > bound) {
        defect("a part is over the promised bound");
    }
    if (result.edge_cut != kerfa::edge_cut(graph, result.part)) {
        defect("the edge cut is not that of the parts");
    }
    const kerfa::KwayResult again = kerfa::partition_balanced(graph, nparts, imbalance);
    if (again.edge_cut != result.edge_cut || again.part != result.part) {
        defect("a second call gave another answer");
    }
    // The 64-bit storage, for the levels of every bisection as for the call's own.
    const kerfa::KwayResult wide = kerfa::partition_balanced(
        graph, nparts, imbalance, {kerfa::WidthChoice::wide, kerfa::automatic_storage(graph).first});
    if (wide.edge_cut != result.edge_cut || wide.part != result.part) {
        defect("the 64-bit storage gave another answer");
    }
    return 0;
}
