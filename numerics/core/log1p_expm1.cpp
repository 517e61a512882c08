#include "numerics/core/log1p_expm1.hpp"

#include <cmath>

#include "frame/elementary_math.hpp"

double log_one_plus(double x) {
    if (std::fabs(x) > 0.03125) return std::log(1.0 + x);
    // ln(1 + x) = 2 atanh(x / (2 + x)); u = x / (1 + x/2) is twice the atanh argument.
    double u = x / (0.5 * x + 1.0);
    double u2 = u * u;
    return u + u * u * u * (0.08333333333333427 - 0.0023812878804825234 * u2) /
                   (1.0 - 0.178575454351365 * u2);
}

double exp_minus_one(double x) {
    if (std::fabs(x) > 0.01) return exp_or_raise(x) - 1.0;
    return x * (1.0 + (x / 2.0) * (1.0 + (x / 3.0) * (1.0 + (x / 4.0) *
                (1.0 + (x / 5.0) * (1.0 + x / 6.0)))));
}
