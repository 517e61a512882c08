#include "numerics/core/tdist.hpp"

#include <gtest/gtest.h>

namespace {

TEST(TdistCompute, BadModes) {
    for (int32_t mode : {0, 16, 0x11, -1}) {
        TdistWork w{};
        w.mode = mode;
        w.df = 3;
        w.x = 1;
        EXPECT_EQ(tdist_compute(&w), 1) << mode;
    }
}

}  // namespace
