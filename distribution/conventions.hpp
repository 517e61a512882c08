#pragma once
// What every log-density handler shares: the value stored outside the support, the floor put
// under a point before its logarithm is taken, and the rule that turns the point of a discrete
// distribution into a whole count.
#include <cstdint>

#include "distribution/arguments.hpp"

// The log density stored, with status 0, outside the support and at a non-integer point of a
// discrete distribution. Not the numerics' NUMERIC_LOG_ZERO, which is a slightly different number.
constexpr double LOG_ZERO = -1.3407807929942596e154;
static_assert(__builtin_bit_cast(uint64_t, LOG_ZERO) == 0xDFEFFFFFFFFFFFFFull);

// Floor under x (or x/scale) before its logarithm is taken, where a density says so.
constexpr double EPS16 = 1.110223024625157e-16;

// ln sqrt(2 pi), ln pi, ln 2.
constexpr double LN_SQRT_2PI = 0.9189385332046728;
constexpr double LN_PI = 1.1447298858494002;
constexpr double LN_2 = 0.6931471805599453;

// A discrete point as a count: k, and whether the point is that whole number.
struct CountPoint {
    int32_t k;
    bool whole;
};

// For x <= 2147483647.0 (finite): k = floor(x·(1 + 2^-49)) truncated to 32 bits, with -1 taken
// as 0 for x > -2^-49; the point is whole unless k = 0 and |x| > 2^-49, or k > 0 and
// |x - k| > 2^-49·|x|. A point far below 0 gives a negative k (INT32_MIN beyond the 32-bit range).
CountPoint snap_count(double x);

// Argument j as a discrete point: required, above 2147483647.0 invalid (flagged), then snapped.
int read_count_point(const ArgReader& in, int32_t j, CountPoint* point);
