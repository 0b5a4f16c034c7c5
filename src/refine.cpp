// placeholder
#include "refine.hpp"
namespace kerfa {
weight max_part_weight_for(weight, std::uint64_t) { fail("not implemented"); }
void refine_kway(const Graph&, std::span<part_id>, std::uint64_t, std::uint64_t) { fail("not implemented"); }
}
