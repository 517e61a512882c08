#include "numerics/discrete/binomial.hpp"

#include <gtest/gtest.h>

namespace {

TEST(BinomialCompute, Smoke) {
    BinomialWork w{};
    w.mode = BINOMIAL_MODE_QUANTILE_UPPER;
    w.prob = 0.3;
    w.n = 10;
    w.p_upper = 0.5;
    ASSERT_EQ(binomial_compute(&w), 0);
    EXPECT_EQ(w.k, 3);
}

}  // namespace
