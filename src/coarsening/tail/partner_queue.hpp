// The tail matching's queue of partner candidates for one long list, best first, lazily.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/checked.hpp"
#include "core/graph.hpp"

namespace kerfa {

// A candidate of matching from a long list: current while the list still holds `w` for the
// position.
template <class Id>
struct Candidate {
    weight w;
    Id label;
    Id place;
};

// The candidates of one long list, best first by (weight desc, label asc), lazily: a heap of the
// list's entries, built in linear time, plus every entry whose weight changed since (each change is
// offered). An entry whose weight no longer matches the list is stale and skipped. A queue that is
// taken from many times without being built anew (the hub of a star absorbing one leaf a level) is
// sorted once, and then gives its best entry in O(1) while the heap holds only later changes; a
// list that changes a lot is built anew instead of heaping every change.
template <class Id>
class PartnerQueue {
public:
    // Empty: the next use builds it from the list.
    [[nodiscard]] bool empty() const { return next_ == sorted_.size() && heap_.empty(); }
    // Holds more entries than building it anew from a list of `list_size` entries would.
    [[nodiscard]] bool crowded(std::uint64_t list_size) const {
        return (sorted_.size() - next_) + heap_.size() > list_size + list_size / 4 + 48;
    }
    void clear() {
        sorted_.clear();
        next_ = 0;
        heap_.clear();
        taken_ = 0;
    }
    void add(const Candidate<Id>& candidate) { append(heap_, candidate); }
    void finish_adding();  // after the last add of a build
    void offer(const Candidate<Id>& candidate);
    [[nodiscard]] const Candidate<Id>* top() const;
    void pop();

private:
    std::vector<Candidate<Id>> sorted_;  // best first from next_ on
    std::size_t next_ = 0;
    std::vector<Candidate<Id>> heap_;    // a max-heap
    std::uint64_t taken_ = 0;            // entries popped since the queue was built
};

}  // namespace kerfa
