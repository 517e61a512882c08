/*
 * Computes e^x - 1, using a Taylor polynomial near zero so that subtracting 1 does not cancel
 * digits.
 */
#include "numerics/core/log1p_expm1.hpp"

#include <cmath>

#include "frame/elementary_math.hpp"

double exp_minus_one(double x) {
    if (std::fabs(x) > 0.01) return exp_or_raise(x) - 1.0;
    // Horner form of x + x^2/2! + ... + x^6/6!; at x = 0.01 it gives about 0.0100501671.
    return x * (1.0 + (x / 2.0) * (1.0 + (x / 3.0) * (1.0 + (x / 4.0) *
                (1.0 + (x / 5.0) * (1.0 + x / 6.0)))));
}
