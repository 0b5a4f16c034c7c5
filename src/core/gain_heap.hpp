// A heap of vertices by gain: the largest gain on top, ties to the lowest id.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/graph.hpp"

namespace kerfa {

// One offer of a vertex: its gain when offered, its id (the tie-break) and its position. An entry
// whose gain no longer is the vertex's is stale, and its reader skips it.
struct GainEntry {
    weight gain = 0;
    std::uint64_t id = 0;
    std::uint64_t place = 0;
};

// The heap order: a comes below b.
struct LowerGain {
    bool operator()(const GainEntry& a, const GainEntry& b) const {
        return a.gain < b.gain || (a.gain == b.gain && a.id > b.id);
    }
};

inline void push_gain(std::vector<GainEntry>& heap, const GainEntry& entry) {
    heap.push_back(entry);
    std::push_heap(heap.begin(), heap.end(), LowerGain{});
}

inline void pop_gain(std::vector<GainEntry>& heap) {
    std::pop_heap(heap.begin(), heap.end(), LowerGain{});
    heap.pop_back();
}

}  // namespace kerfa
