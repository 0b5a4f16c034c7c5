// Decoding fuzz inputs into graphs: the byte reader, the weight classes, per-vertex entry lists and
// the record made the way the Python constructor makes it. Each target keeps its own input format
// on these pieces.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/graph.hpp"

namespace kerfa::fuzz {

// Little-endian reads of the input, a byte at a time. Past its end every byte is 0, or, for a
// reader made by `seeded`, the next byte of a splitmix64 stream seeded by the first 8 input bytes,
// so that a short input still decodes into a full graph and a long one controls every choice.
class ByteReader {
public:
    ByteReader(const std::uint8_t* data, std::size_t size) noexcept : data_(data), size_(size) {}

    [[nodiscard]] static ByteReader seeded(const std::uint8_t* data, std::size_t size) noexcept {
        ByteReader reader(data, size);
        std::uint64_t seed = 0x9e3779b97f4a7c15;
        for (std::size_t i = 0; i < 8 && i < size; ++i) {
            seed = (seed ^ data[i]) * 0x100000001b3;
        }
        reader.seeded_ = true;
        reader.state_ = seed;
        return reader;
    }

    std::uint64_t u8() {
        if (pos_ < size_) {
            return data_[pos_++];
        }
        return seeded_ ? next_random() & 0xff : 0;
    }
    // `count` bytes, the first one lowest.
    std::uint64_t bytes(int count) {
        std::uint64_t value = 0;
        for (int i = 0; i < count; ++i) {
            value |= u8() << (8 * i);
        }
        return value;
    }
    std::uint64_t u16() { return bytes(2); }
    std::uint64_t u64() { return bytes(8); }

    // A small value below `bound` (bound > 0), or any 64-bit value after the escape 0xffff.
    std::uint64_t value(std::uint64_t bound) {
        const std::uint64_t small = u16();
        return small == 0xffff ? u64() : small % bound;
    }
    // A u16 below `bound`, or 0 when `bound` is 0 (reading nothing).
    std::uint64_t below(std::uint64_t bound) { return bound == 0 ? 0 : u16() % bound; }

private:
    std::uint64_t next_random() {  // splitmix64
        std::uint64_t z = (state_ += 0x9e3779b97f4a7c15);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
        z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
        return z ^ (z >> 31);
    }

    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
    bool seeded_ = false;
    std::uint64_t state_ = 0;
};

// The ways a weight is read; each target maps its class byte onto a table of these.
enum class WeightClass {
    not_given,       // 1, reading nothing: the target gives no weight array
    small_positive,  // u8: 1 .. 9
    small_signed,    // u8: -3 .. 4
    zero_heavy,      // u8: -1 .. 2
    any,             // u8 then u64: anywhere in int64
    extreme,         // u8: the ends of the range, +-2^62, 0 or -1, so the first sum overflows
    wrapping,        // u8: 1 .. 5 or, one time in two, an extreme: sums that wrap
    few_heavy,       // u8: 1 .. 3, or 850 .. 1070 one time in five
    unit,            // u8, ignored: 1
    int16,           // u16 as a signed 16-bit value
    u16_mod_7,       // u16 modulo 7: 0 .. 6
    u16_shl_20,      // u16 shifted left by 20: heavy vertices, up to 2^36
};

inline weight read_weight(ByteReader& in, WeightClass kind) {
    constexpr weight kMax = std::numeric_limits<weight>::max();
    constexpr weight kMin = std::numeric_limits<weight>::min();
    static constexpr weight kExtremes[] = {kMax, kMin, kMax - 1, kMin + 1, weight{1} << 62, -(weight{1} << 62), 0, -1};
    switch (kind) {
        case WeightClass::not_given: return 1;
        case WeightClass::small_positive: return static_cast<weight>(in.u8() % 9 + 1);
        case WeightClass::small_signed: return static_cast<weight>(in.u8() % 8) - 3;
        case WeightClass::zero_heavy: return static_cast<weight>(in.u8() % 4) - 1;
        case WeightClass::any: {
            const std::uint64_t low = in.u8();
            return static_cast<weight>(low | (in.u64() << 8));
        }
        case WeightClass::extreme: return kExtremes[in.u8() % 8];
        case WeightClass::wrapping: {
            const std::uint64_t b = in.u8();
            return b < 128 ? static_cast<weight>(b % 5 + 1) : kExtremes[b % 8];
        }
        case WeightClass::few_heavy: {
            const std::uint64_t b = in.u8();
            return b < 200 ? static_cast<weight>(b % 3 + 1) : static_cast<weight>(50 + 4 * b);
        }
        case WeightClass::unit: (void)in.u8(); return 1;
        case WeightClass::int16: return static_cast<std::int16_t>(in.u16());
        case WeightClass::u16_mod_7: return static_cast<weight>(in.u16() % 7);
        case WeightClass::u16_shl_20: return static_cast<weight>(in.u16() << 20);
    }
    return 1;
}

// The class that a target's class byte names in its table, or not_given where the input gives no
// weights.
template <std::size_t N>
WeightClass weight_class(const std::array<WeightClass, N>& table, std::uint64_t byte, bool given) {
    return given ? table[byte % N] : WeightClass::not_given;
}

// A weight array: `count` weights of one class, in order, or none at all when not given.
inline std::vector<weight> read_weights(ByteReader& in, std::uint64_t count, WeightClass kind) {
    std::vector<weight> weights;
    for (std::uint64_t i = 0; kind != WeightClass::not_given && i < count; ++i) {
        weights.push_back(read_weight(in, kind));
    }
    return weights;
}

// Each vertex's entries (neighbour, weight), in stored order.
using EntryLists = std::vector<std::vector<std::pair<vertex_id, weight>>>;

// An edge's entries: one at its first end, and one at the other too when `both_ends` (a self-loop
// is one entry either way).
inline void add_edge(EntryLists& lists, vertex_id a, vertex_id b, weight w, bool both_ends) {
    lists[a].emplace_back(b, w);
    if (both_ends && a != b) {
        lists[b].emplace_back(a, w);
    }
}

// Per-vertex lists as given, neither mirrored nor distinct: for each of the n vertices a u8 degree
// modulo `degree_bound`, then that many entries, each a neighbour below n and its weight.
inline EntryLists read_lists(ByteReader& in, vertex_id n, std::uint64_t degree_bound, WeightClass kind) {
    EntryLists lists(n);
    for (auto& list : lists) {
        const std::uint64_t degree = in.u8() % degree_bound;
        for (std::uint64_t k = 0; k < degree; ++k) {
            const vertex_id v = in.below(n);
            list.emplace_back(v, read_weight(in, kind));
        }
    }
    return lists;
}

// The arrays a decoder hands to the constructor; a weight array counts only when it is marked given.
struct GraphArrays {
    vertex_id n = 0;
    std::vector<vertex_id> xadj;
    std::vector<vertex_id> adjncy;
    std::vector<weight> adjwgt;
    std::vector<weight> vwgt;
    bool has_adjwgt = false;
    bool has_vwgt = false;
};

// The lists as the CSR arrays of a record (n = lists.size() vertices), every entry's weight in
// adjwgt.
inline GraphArrays csr_arrays(const EntryLists& lists) {
    GraphArrays arrays;
    arrays.n = lists.size();
    arrays.xadj.push_back(0);
    for (const auto& list : lists) {
        for (const auto& [v, w] : list) {
            arrays.adjncy.push_back(v);
            arrays.adjwgt.push_back(w);
        }
        arrays.xadj.push_back(arrays.adjncy.size());
    }
    return arrays;
}

// Damage to a decoded array: the value at `index` modulo its length becomes `value`; nothing
// happens to an empty array.
template <class T>
void overwrite(std::vector<T>& values, std::uint64_t index, std::type_identity_t<T> value) {
    if (!values.empty()) {
        values[index % values.size()] = value;
    }
}

// Exactly the Python constructor's sequence: the structure with its length checks, then each
// weight array given. A decoder keeps the lengths right, so the checks never fail here.
inline Graph construct(GraphArrays arrays) {
    Graph graph = kerfa::new_graph(arrays.n, std::move(arrays.xadj), std::move(arrays.adjncy));
    if (arrays.has_adjwgt) {
        graph = kerfa::set_edge_weights(std::move(graph), std::move(arrays.adjwgt));
    }
    if (arrays.has_vwgt) {
        graph = kerfa::set_vertex_weights(std::move(graph), std::move(arrays.vwgt));
    }
    return graph;
}

// What a target decodes: the graph, the part count and, for the balanced target, the imbalance.
struct Decoded {
    Graph graph;
    std::uint64_t nparts = 0;
    double imbalance = 0;
};

}  // namespace kerfa::fuzz
