// placeholder
#include "kway.hpp"
namespace kerfa {
KwayResult partition_kway(const Graph&, std::uint64_t) { fail("not implemented"); }
}
