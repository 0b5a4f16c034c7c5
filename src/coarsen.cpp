// placeholder
#include "coarsen.hpp"
namespace kerfa {
Matching match_vertices(const Graph&) { fail("not implemented"); }
Graph contract(const Graph&, std::span<const vertex_id>, vertex_id) { fail("not implemented"); }
CoarseLevel coarsen_level(const Graph&) { fail("not implemented"); }
std::vector<CoarseLevel> coarsen(const Graph&, vertex_id) { fail("not implemented"); }
}
