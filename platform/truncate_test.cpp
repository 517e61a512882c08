/*
 * Checks truncate_to_i32 against the truncating conversion: toward zero inside the int32 range,
 * and INT32_MIN for NaN, both infinities and values at or beyond 2^31 or below -2^31.
 */
#include "platform/truncate.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

TEST(TruncateToI32, BehavesAsTheProcessorsTruncatingConversion) {
    struct Case { double x; int32_t expected; };
    const Case cases[] = {
        {0.0, 0}, {-0.0, 0}, {2.9, 2}, {-2.9, -2}, {2147483647.0, 2147483647},
        {2147483647.9, 2147483647}, {2147483648.0, INT32_MIN}, {-2147483648.0, INT32_MIN},
        {-2147483648.9, INT32_MIN}, {-2147483649.0, INT32_MIN}, {1e300, INT32_MIN},
        {std::numeric_limits<double>::infinity(), INT32_MIN},
        {-std::numeric_limits<double>::infinity(), INT32_MIN},
        {std::nan(""), INT32_MIN},
    };
    // Streaming c.x into the expectation names the failing input in its message.
    for (const Case& c : cases) EXPECT_EQ(truncate_to_i32(c.x), c.expected) << c.x;
}
