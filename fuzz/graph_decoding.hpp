// Decoding fuzz inputs into graphs: the byte reader, per-vertex entry lists and the record made the
// way the Python constructor makes it. Each target keeps its own input format on these pieces.
#pragma once

#include <cstddef>
#include <cstdint>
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
    // A u16 below `bound`, or 0 when `bound` is 0.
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

// The lists as the CSR arrays of `arrays` (n = lists.size() vertices), every entry's weight in adjwgt.
inline void set_csr(const EntryLists& lists, GraphArrays& arrays) {
    arrays.n = lists.size();
    arrays.xadj.assign(1, 0);
    arrays.adjncy.clear();
    arrays.adjwgt.clear();
    for (const auto& list : lists) {
        for (const auto& [v, w] : list) {
            arrays.adjncy.push_back(v);
            arrays.adjwgt.push_back(w);
        }
        arrays.xadj.push_back(arrays.adjncy.size());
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

}  // namespace kerfa::fuzz
