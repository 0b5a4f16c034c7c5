// libFuzzer harness: the balanced partition keeps its guarantee on every well-formed graph.
//
// Input format (little-endian; reads past the end give 0, so every byte string decodes):
//   u8  flags       bit 0: edge weights, bit 1: vertex weights, bit 2: edges stored at their
//                   first end only, bit 3: heavy vertex weights, bit 4: a negative vertex weight
//   u16 n           modulo kMaxN + 1
//   u16 count       modulo 4n + 9: edges, each a pair of u16 ends (modulo n)
//   u16 nparts      modulo n + 4
//   u8  imbalance   an index into kImbalances
//   weights         one i16 per edge, then one u16 per vertex (heavy: shifted left by 20)
// Each call must return part ids below nparts with every part within the bound the doc string
// promises (ceil((1 + imbalance) n / nparts) vertices with unit weights, (1 + imbalance) x the
// average plus the heaviest vertex with weights), the edge cut of its parts, and the same answer
// a second time; a refused call must end in InternalError and be one balanced_refusal names.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "balanced.hpp"
#include "core/checked.hpp"
#include "core/graph.hpp"

extern "C" const char* __asan_default_options() {  // NOLINT(bugprone-reserved-identifier)
    return "detect_leaks=1";
}
extern "C" const char* __ubsan_default_options() {  // NOLINT(bugprone-reserved-identifier)
    return "halt_on_error=1:print_stacktrace=1";
}

namespace {

using kerfa::Graph;
using kerfa::part_id;
using kerfa::weight;

constexpr std::uint64_t kMaxN = 300;
constexpr std::array<double, 8> kImbalances = {0.0, 0.01, 0.03, 0.05, 0.1, 0.5, 2.0, 1e300};

class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint64_t bytes(int count) {
        std::uint64_t value = 0;
        for (int i = 0; i < count; ++i) {
            value |= static_cast<std::uint64_t>(pos_ < size_ ? data_[pos_++] : 0) << (8 * i);
        }
        return value;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

[[noreturn]] void defect(const char* what) {
    std::fprintf(stderr, "fuzz_balanced: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader in(data, size);
    const std::uint64_t flags = in.bytes(1);
    const std::uint64_t n = in.bytes(2) % (kMaxN + 1);
    const std::uint64_t count = in.bytes(2) % (4 * n + 9);
    const std::uint64_t nparts = in.bytes(2) % (n + 4);
    const double imbalance = kImbalances[in.bytes(1) % kImbalances.size()];
    std::vector<std::pair<std::uint64_t, std::uint64_t>> edges;
    for (std::uint64_t i = 0; i < count && n > 0; ++i) {
        const std::uint64_t u = in.bytes(2) % n;
        edges.emplace_back(u, in.bytes(2) % n);
    }
    std::vector<weight> edge_weights;
    for (std::size_t i = 0; i < edges.size() && (flags & 1) != 0; ++i) {
        edge_weights.push_back(static_cast<std::int16_t>(in.bytes(2)));
    }
    // Per-vertex lists, each edge at both ends unless asked otherwise.
    std::vector<std::vector<std::pair<std::uint64_t, weight>>> lists(n);
    for (std::size_t i = 0; i < edges.size(); ++i) {
        const auto [u, v] = edges[i];
        const weight w = edge_weights.empty() ? 1 : edge_weights[i];
        lists[u].emplace_back(v, w);
        if ((flags & 4) == 0 && u != v) {
            lists[v].emplace_back(u, w);
        }
    }
    Graph graph;
    graph.n = n;
    graph.xadj.push_back(0);
    for (const auto& list : lists) {
        for (const auto& [v, w] : list) {
            graph.adjncy.push_back(v);
            if ((flags & 1) != 0) {
                graph.adjwgt.push_back(w);
            }
        }
        graph.xadj.push_back(graph.adjncy.size());
    }
    if ((flags & 2) != 0) {
        for (std::uint64_t u = 0; u < n; ++u) {
            const auto raw = static_cast<weight>(in.bytes(2));
            graph.vwgt.push_back((flags & 8) != 0 ? raw << 20 : raw % 7);
        }
        if ((flags & 16) != 0 && n > 0) {
            graph.vwgt[n / 2] = -1;
        }
    }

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
    return 0;
}
