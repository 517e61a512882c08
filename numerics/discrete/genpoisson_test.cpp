#include "numerics/discrete/genpoisson.hpp"

#include <gtest/gtest.h>

namespace {

TEST(GenpoissonCompute, Smoke) {
    GenpoissonWork w{};
    w.flags = GENPOISSON_UPPER_QUANTILE;
    w.theta = 3.0;
    w.eta = 0.3;
    w.p = 0.05;
    ASSERT_EQ(genpoisson_compute(&w), 0);
    EXPECT_GT(w.upper_quantile, 4.0);
}

}  // namespace
