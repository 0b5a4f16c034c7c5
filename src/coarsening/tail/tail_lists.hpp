// The tail's per-position lists in one pool, with an index for the long ones.
#pragma once

#include <cstdint>
#include <vector>

#include "coarsening/tail/list_index.hpp"
#include "core/flat_lists.hpp"
#include "core/level.hpp"

namespace kerfa {

// One entry of a tail list. In an out-list: the neighbour `to` and the summed weight. In an
// in-list: the position `to` whose out-list names the owner; its weight stays 0 until the owner is
// absorbed. `created` is written only when the owner is absorbed (see above).
template <class W>
struct TailEntry {
    typename W::id to;
    typename W::wgt w;
    bool created;
};

// Per-position lists, with a hash index for the long ones (short ones are scanned).
template <class W>
class TailLists {
public:
    using id = typename W::id;
    using Entry = TailEntry<W>;
    static constexpr std::uint64_t npos = std::numeric_limits<std::uint64_t>::max();

    void reset(std::uint64_t owners);
    void reserve_at_end(std::uint64_t o, std::uint64_t count) { lists_.reserve_at_end(o, count); }
    [[nodiscard]] std::uint64_t size(std::uint64_t o) const { return lists_.size(o); }
    [[nodiscard]] std::span<const Entry> list(std::uint64_t o) const { return lists_.list(o); }
    [[nodiscard]] Entry& at(std::uint64_t o, std::uint64_t k) { return lists_.at(o, k); }
    [[nodiscard]] const Entry& at(std::uint64_t o, std::uint64_t k) const { return lists_.at(o, k); }
    // The index of o's entry naming `to`, or npos.
    [[nodiscard]] std::uint64_t find(std::uint64_t o, std::uint64_t to) const;
    void push(std::uint64_t o, const Entry& entry);
    void remove(std::uint64_t o, std::uint64_t k);
    // Entry k of o names `to` from now on (o has no entry naming it yet).
    void rename(std::uint64_t o, std::uint64_t k, std::uint64_t to);
    void prefetch_head(std::uint64_t o) const { lists_.prefetch_head(o); }
    void prefetch_entries(std::uint64_t o) const { lists_.prefetch_entries(o); }
    void compact_if_sparse() { lists_.compact_if_sparse(); }
    // The lists and their indices with no room to spare.
    void shrink();
    // Asks for what a search of o's list for `to` reads first.
    void prefetch_find(std::uint64_t o, std::uint64_t to) const;
    [[nodiscard]] std::uint64_t bytes() const;

private:
    // Lists longer than this get an index.
    static constexpr std::uint64_t indexed_size = 32;
    FlatLists<Entry, id> lists_;
    std::vector<id> index_of_;  // per owner: its index in indices_, or none
    std::vector<ListIndex<id>> indices_;
    std::uint64_t direct_indices_ = 0;
};

}  // namespace kerfa
