#include "numerics/discrete/discrete_search.hpp"
#include <gtest/gtest.h>
TEST(DiscreteSearch, Builds) { SUCCEED(); }
