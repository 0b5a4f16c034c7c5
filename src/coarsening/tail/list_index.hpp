// The tail's index of one long list: from a neighbour's position to its entry.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "core/checked.hpp"

namespace kerfa {

// From a neighbour's position to the index of its entry in one long list: open addressing (linear
// probing, deletion by backward shift), or for a list that names a good share of all positions (the
// hub of a star) an array with a slot for every position, which a search reads once.
template <class Id>
class ListIndex {
public:
    static constexpr Id none = std::numeric_limits<Id>::max();
    [[nodiscard]] Id find(Id key) const {
        return direct_.empty() ? find_hashed(key) : direct_[key];
    }
    // Asks for the slot where a search for `key` starts, ahead of the search.
    void prefetch_home(Id key) const;
    void insert(Id key, Id index);
    void erase(Id key);
    void set(Id key, Id index);
    [[nodiscard]] std::uint64_t size() const { return size_; }
    [[nodiscard]] bool direct() const { return !direct_.empty(); }
    [[nodiscard]] std::uint64_t bytes() const { return bytes_of(slots_) + bytes_of(direct_); }
    // Switches to the array, with a slot for each of `positions` positions.
    void make_direct(std::uint64_t positions);
    // The table at about two thirds full, for an index that will mostly be read.
    void shrink();

private:
    struct Slot {
        Id key;
        Id index;
    };
    [[nodiscard]] std::size_t home(Id key) const;
    [[nodiscard]] Id find_hashed(Id key) const;
    void grow();
    void rebuild(std::uint64_t least);  // a table of at least `least` slots
    std::vector<Slot> slots_;
    std::vector<Id> direct_;
    std::uint64_t size_ = 0;
};

}  // namespace kerfa
