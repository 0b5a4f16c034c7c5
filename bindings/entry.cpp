// The entry shell's compiled part: the result tuple of a partition.
#include "entry.hpp"

#include <cstdint>

#include "conversions.hpp"
#include "multilevel.hpp"

namespace kerfa::py {

Owned result_tuple(const kerfa::KwayResult& result) {
    return tuple_of(to_int(std::int64_t{result.edge_cut}), to_list(result.part));
}

}  // namespace kerfa::py
