// placeholder
#include "partition.hpp"
namespace kerfa {
// Each function here calls fail at once, whatever its arguments, and reads nothing of the graph.
std::vector<part_id> grow_bisection(const Graph&) { fail("not implemented"); }
Graph extract_subgraph(const Graph&, std::span<const vertex_id>) { fail("not implemented"); }
std::vector<part_id> recursive_bisection(const Graph&, std::uint64_t) { fail("not implemented"); }
}
