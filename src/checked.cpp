// Failure reporting for the checked-access helpers.
#include "checked.hpp"

namespace kerfa {

void fail(const std::string& message) { throw InternalError(message); }

void fail_index(const char* array, std::uint64_t index, std::uint64_t length) {
    throw InternalError(std::string("index ") + std::to_string(index) + " out of range for " + array +
                        " of length " + std::to_string(length));
}

}  // namespace kerfa
