#pragma once
// ln(1 + x) and e^x - 1, accurate near zero. Kept apart from the other special functions
// because the financial module carries these two and nothing else of the numerics.
#include <cmath>

#include "frame/elementary_math.hpp"

// ln(1 + x) for x > -1; a short rational series on |x| <= 0.03125, the logarithm beyond.
// Inline: the series that sum in logarithms call it once a term on their critical path.
inline double log_one_plus(double x) {
    if (std::fabs(x) > 0.03125) return std::log(1.0 + x);
    // ln(1 + x) = 2 atanh(x / (2 + x)); u = x / (1 + x/2) is twice the atanh argument.
    double u = x / (0.5 * x + 1.0);
    double u2 = u * u;
    return u + u * u * u * (0.08333333333333427 - 0.0023812878804825234 * u2) /
                   (1.0 - 0.178575454351365 * u2);
}

// e^x - 1; the Taylor polynomial to x^6 on |x| <= 0.01, the exponential beyond (which raises
// overflow above 709.78271289339 and goes on with +infinity).
double exp_minus_one(double x);
