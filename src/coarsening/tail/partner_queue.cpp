// The tail matching's queue of partner candidates: a lazy heap that turns into a sorted run.
#include "coarsening/tail/partner_queue.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace kerfa {

namespace {

// Heap order: heavier first, then the smaller label, as the scan's tie rule.
template <class Id>
bool lighter(const Candidate<Id>& a, const Candidate<Id>& b) {
    return a.w < b.w || (a.w == b.w && a.label > b.label);
}

}  // namespace

template <class Id>
void PartnerQueue<Id>::finish_adding() {
    std::make_heap(heap_.begin(), heap_.end(), lighter<Id>);
}

template <class Id>
void PartnerQueue<Id>::offer(const Candidate<Id>& candidate) {
    append(heap_, candidate);
    std::push_heap(heap_.begin(), heap_.end(), lighter<Id>);
}

template <class Id>
const Candidate<Id>* PartnerQueue<Id>::top() const {
    const bool has_sorted = next_ < sorted_.size();
    if (heap_.empty()) {
        return has_sorted ? &sorted_[next_] : nullptr;
    }
    return has_sorted && lighter(heap_.front(), sorted_[next_]) ? &sorted_[next_] : &heap_.front();
}

template <class Id>
void PartnerQueue<Id>::pop() {
    const bool has_sorted = next_ < sorted_.size();
    if (!heap_.empty() && (!has_sorted || !lighter(heap_.front(), sorted_[next_]))) {
        std::pop_heap(heap_.begin(), heap_.end(), lighter<Id>);
        heap_.pop_back();
    } else {
        ++next_;
    }
    // Taken from often enough to pay for a sort: the heap becomes the sorted run.
    constexpr std::uint64_t sort_after = 64;
    if (++taken_ == sort_after && sorted_.empty() && heap_.size() > 4 * sort_after) {
        std::sort_heap(heap_.begin(), heap_.end(), lighter<Id>);
        std::reverse(heap_.begin(), heap_.end());
        sorted_.swap(heap_);
        next_ = 0;
    }
}

template class PartnerQueue<std::uint32_t>;
template class PartnerQueue<std::uint64_t>;

}  // namespace kerfa
