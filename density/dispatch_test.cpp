// The entries' folding of handler statuses into the three the host knows.
#include <gtest/gtest.h>

#include <limits>

#include "density/dispatch.hpp"
#include "frame/identity.hpp"

namespace {
void* register_nothing(int32_t) { return nullptr; }
}  // namespace

// The frame linked into this binary needs a module's identity records.
constinit const ModuleImage module_image = make_module_image(
    &module_image, {"testplug", register_nothing, 0x12345678u, 1930381918u, "pQ4z7L",
                    "Tue Mar 04 09:11:58 UTC 2031"});

TEST(DensityFoldStatus, HostStatusesPassOthersBecomeInvalid) {
    const double finite = -2.5;
    EXPECT_EQ(density_fold_status(0, &finite), 0);
    EXPECT_EQ(density_fold_status(STATUS_MISSING_ARG, &finite), STATUS_MISSING_ARG);
    EXPECT_EQ(density_fold_status(STATUS_INVALID_ARG, &finite), STATUS_INVALID_ARG);
    // Statuses of the numerics and power failures.
    for (int internal : {1, -1, 2, 3, static_cast<int>(0x8001D802u), STATUS_NO_MEMORY})
        EXPECT_EQ(density_fold_status(internal, &finite), STATUS_INVALID_ARG) << internal;
}

TEST(DensityFoldStatus, SuccessWithoutAFiniteValueIsInvalid) {
    const double values[] = {MISSING_VALUE, std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN()};
    for (double v : values) EXPECT_EQ(density_fold_status(0, &v), STATUS_INVALID_ARG) << v;
    const double log_zero = -1.3407807929942596e154;  // outside the support: a value
    EXPECT_EQ(density_fold_status(0, &log_zero), 0);
}
