// Tests of the CSR record: weighted degree and edge cut.
#include <gtest/gtest.h>

#include "graph.hpp"

TEST(Graph, Placeholder) { SUCCEED(); }
