#include "numerics/discrete/poisson.hpp"

#include <gtest/gtest.h>

namespace {

TEST(PoissonCompute, Smoke) {
    PoissonWork w{};
    w.mode = POISSON_MODE_QUANTILE_UPPER;
    w.mean = 10.0;
    w.p_upper = 0.05;
    ASSERT_EQ(poisson_compute(&w), 0);
    EXPECT_EQ(w.upper_quantile, 15);
}

}  // namespace
