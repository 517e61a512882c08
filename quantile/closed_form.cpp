// The SQUANTILE handlers whose upper-tail quantile has a closed form. Each reads as its row:
// arguments and their checks in order, then the formula.
#include <cfloat>
#include <cmath>

#include "distribution/arguments.hpp"
#include "frame/elementary_math.hpp"
#include "numerics/core/log1p_expm1.hpp"
#include "numerics/core/normal.hpp"
#include "numerics/discrete/discrete_search_check.hpp"
#include "quantile/handlers.hpp"

namespace {
constexpr double PI = 3.141592653589793;
// CAUCHY: within this of p = 1/2 the quantile is taken about the median.
constexpr double CAUCHY_MEDIAN_WINDOW = 0.015625;
constexpr double LN_2 = 0.6931471805599453;
// Beyond this e^v overflows.
constexpr double EXP_ARGUMENT_LIMIT = 709.782712893384;
// A discrete quantile within this (relative) above an integer is that integer.
constexpr double SNAP_TOLERANCE = 1e-10;
// UNIFORM: the upper bound must clear the lower one by this factor.
constexpr double UPPER_BOUND_FACTOR = 0.99999999999;

// A quantile that overflowed (a huge scale, or a tail too deep for the scale) is a failed
// computation, not an answer.
int store_finite(const ArgReader& in, double* result, double x) {
    if (is_missing(x)) return in.fail();
    *result = x;
    return 0;
}

// scale·base^y where base^y alone leaves the normal range (a subnormal or zero power under a
// scale above 1, an overflowed one under a scale below 1) and the product need not: the power in
// 2 or 4 equal parts (y/2 and y/4 are exact), multiplied into the scale one part at a time. A
// product still beyond the range is the 0 or infinity it rounds to.
double scaled_power_beyond_range(double scale, double base, double y) {
    for (int parts = 2; parts <= 4; parts *= 2) {
        int32_t status;
        const double h = pow_with_status(base, y / parts, &status);
        if (status != 0 || h < DBL_MIN) continue;
        double r = scale;
        for (int i = 0; i < parts; ++i) r *= h;
        return r;
    }
    // |y·ln(base)| above 4·708: beyond anything a scale can bring back.
    return (base < 1.0) == (y > 0.0) ? 0.0 : HUGE_VAL;
}

// location + scale·q. Where scale·q alone overflows, a location near the top of the range on
// the other side can still bring the sum back: then it is formed from the halves.
double location_plus_scaled(double location, double scale, double q) {
    const double v = scale * q;
    if (v >= -DBL_MAX && v <= DBL_MAX) return location + v;
    return 2.0 * (0.5 * location + (0.5 * scale) * q);
}

// location + scale/t, the same way.
double location_plus_divided(double location, double scale, double t) {
    const double v = scale / t;
    if (v >= -DBL_MAX && v <= DBL_MAX) return location + v;
    return 2.0 * (0.5 * location + (0.5 * scale) / t);
}

// Within this of p = 1/2 the logit and the LAPLACE upper branch are formed from the distance
// to 1/2 (exact there), where the ratio p/(1 - p) and ln 2 + ln(1 - p) lose its digits.
constexpr double MEDIAN_WINDOW = 0.25;
}  // namespace

// BERNOULLI: p and the success probability theta, both on [0, 1]. p = 0 gives 1, p = 1 gives
// -1 (below the support), otherwise 1 when p <= theta and 0 beyond.
int quantile_bernoulli(int32_t argc, CallRecord* call, double* result) {
    ArgReader in{argc, call, result};
    double p, theta;
    if (int s = in.proportion(2, &p)) return s;
    if (int s = in.proportion(3, &theta)) return s;
    if (p == 0.0) {
        *result = 1.0;
    } else if (p == 1.0) {
        *result = -1.0;
    } else {
        *result = p <= theta ? 1.0 : 0.0;
    }
    return 0;
}

// CAUCHY: location [0] (unbounded), scale [1].
int quantile_cauchy(int32_t argc, CallRecord* call, double* result) {
    ArgReader in{argc, call, result};
    double p, location, scale;
    if (int s = in.probability(2, &p)) return s;
    if (int s = in.optional(3, 0.0, &location)) return s;
    if (int s = in.optional(4, 1.0, &scale)) return s;
    if (int s = in.scale(4, scale)) return s;
    // Near 1/2 the cotangent is near its zero, where the rounding of pi·p is all of it:
    // cot(pi·p) = tan(pi·(1/2 - p)), and 1/2 - p is exact.
    // A scale times the cotangent beyond the doubles that the location brings back is formed
    // from the halves.
    if (std::fabs(p - 0.5) <= CAUCHY_MEDIAN_WINDOW)
        return store_finite(in, result, location_plus_scaled(location, scale, std::tan(PI * (0.5 - p))));
    // Above 1/2, 1 - p is exact and pi·p is not: tan(pi·p) = -tan(pi·(1 - p)).
    if (p > 0.5)
        return store_finite(in, result, location_plus_divided(location, scale, -std::tan(PI * (1.0 - p))));
    return store_finite(in, result, location_plus_divided(location, scale, std::tan(PI * p)));
}

// EXPONENTIAL: scale [1].
int quantile_exponential(int32_t argc, CallRecord* call, double* result) {
    ArgReader in{argc, call, result};
    double p, scale;
    if (int s = in.probability(2, &p)) return s;
    if (int s = in.optional(3, 1.0, &scale)) return s;
    if (int s = in.scale(3, scale)) return s;
    return store_finite(in, result, -scale * std::log(p));
}

namespace {
// Every whole double up to 2^53 is a count of the geometric support.
constexpr double GEOMETRIC_COUNT_MAX = 9007199254740992.0;
// P(X > k) = (1 - theta)^(k + 1), from ln(1 - theta).
struct GeometricTails {
    double log_q;
};
int geometric_check_tails(void* user, double k, double* log_cdf, double* log_sf) {
    const double ls = (k + 1.0) * static_cast<const GeometricTails*>(user)->log_q;
    *log_sf = ls;
    *log_cdf = ls < -0.6931471805599453 ? log_one_plus(-exp_or_raise(ls))
                                        : std::log(-exp_minus_one(ls));
    return 0;
}
}  // namespace

// GEOMETRIC: failures before the first success, P(X > x) = (1 - theta)^(x + 1); p in (0, 1],
// theta in (0, 1]. The least x with P(X > x) <= p.
int quantile_geometric(int32_t argc, CallRecord* call, double* result) {
    ArgReader in{argc, call, result};
    double p, theta;
    if (int s = in.required(2, &p)) return s;
    if (p <= 0.0 || p > 1.0) return in.reject(2);
    if (int s = in.required(3, &theta)) return s;
    if (theta <= 0.0 || theta > 1.0) return in.reject(3);
    if (theta == 1.0 || p == 1.0) {
        *result = 0.0;
        return 0;
    }
    double c = std::log(p);
    double d = log_one_plus(-theta);
    if (std::fabs(d) < 1.0 && c < DBL_MAX_VALUE * d) return in.fail();  // c/d would overflow
    const double root = c / d - 1.0;
    const double x = std::fmax(root, 0.0);
    // The snapping's near point: x within SNAP_TOLERANCE·max(1, x) above an integer, held
    // below half a count, so that it never takes a count below x's floor (from x = 5e9 on the
    // window would be a count).
    const double window = std::fmin(SNAP_TOLERANCE * std::fmax(1.0, x), 0.5);
    // Away from the integers and from the window's end by more than the rounding of x (a few
    // units in the last place of x + 1, and as much in the check's own tails), the check's
    // answer is proven: ceil(x) reaches p and floor(x) neither reaches it nor is near.
    const double rounding = 1e-14 * (x + 1.0);
    if (root < -rounding) {
        *result = 0.0;
        return 0;
    }
    const double frac = x - std::floor(x);
    if (x < 4503599627370496.0 && frac > window + rounding && frac < 1.0 - rounding) {
        *result = std::ceil(x);
        return 0;
    }
    double k = discrete_snap(x, SNAP_TOLERANCE);
    // The shared final check of discrete quantiles, on the closed-form tails.
    GeometricTails tails{d};
    DiscreteQuantileCheck check{};
    check.p_upper = p;
    // The window on the tail: ln S(k) - ln p = (x - k)·|ln(1 - theta)|.
    check.tolerance = exp_minus_one(window * std::fabs(d));
    check.support_lo = 0.0;
    check.support_hi = GEOMETRIC_COUNT_MAX;
    check.tails = geometric_check_tails;
    check.user = &tails;
    if (discrete_check_quantile(&check, &k) != 0) return in.fail();
    *result = k;
    return 0;
}

// LAPLACE: location [0] (unbounded), scale [1].
int quantile_laplace(int32_t argc, CallRecord* call, double* result) {
    ArgReader in{argc, call, result};
    double p, location, scale;
    if (int s = in.probability(2, &p)) return s;
    if (int s = in.optional(3, 0.0, &location)) return s;
    if (int s = in.optional(4, 1.0, &scale)) return s;
    if (int s = in.scale(4, scale)) return s;
    if (p == 0.5) {
        *result = location;
        return 0;
    }
    // ln(2(1 - p)) with 2(1 - p) exact for p above 1/2; near 1/2 ln 2 + ln(1 - p) cancels.
    if (p > 0.5)
        return store_finite(in, result,
                            location_plus_scaled(location, scale,
                                                 p - 0.5 < MEDIAN_WINDOW
                                                     ? std::log(2.0 * (1.0 - p))
                                                     : LN_2 + log_one_plus(-p)));
    return store_finite(in, result, location_plus_scaled(location, -scale, std::log(2.0 * p)));
}

// LOGISTIC: location [0], scale [1].
int quantile_logistic(int32_t argc, CallRecord* call, double* result) {
    ArgReader in{argc, call, result};
    double p, location, scale;
    if (int s = in.probability(2, &p)) return s;
    if (int s = in.optional(3, 0.0, &location)) return s;
    if (int s = in.optional(4, 1.0, &scale)) return s;
    if (int s = in.location(3, location)) return s;
    if (int s = in.scale(4, scale)) return s;
    // Near 1/2, ln(p/(1 - p)) as ln(1 + (2p - 1)/(1 - p)) above it and -ln(1 + (1 - 2p)/p)
    // below, each ratio of exact terms.
    double logit;
    if (std::fabs(p - 0.5) >= MEDIAN_WINDOW) logit = std::log(p / (1.0 - p));
    else if (p > 0.5) logit = std::log1p((2.0 * p - 1.0) / (1.0 - p));
    else logit = -std::log1p((1.0 - 2.0 * p) / p);
    return store_finite(in, result, location - scale * logit);
}

// LOGNORMAL: location [0] and scale [1] of ln X. An overflowing exponential fails; one that
// underflows to 0 keeps the 0 and reports -1.
int quantile_lognormal(int32_t argc, CallRecord* call, double* result) {
    ArgReader in{argc, call, result};
    double p, location, scale;
    if (int s = in.probability(2, &p)) return s;
    if (int s = in.optional(3, 0.0, &location)) return s;
    if (int s = in.optional(4, 1.0, &scale)) return s;
    if (int s = in.location(3, location)) return s;
    if (int s = in.scale(4, scale)) return s;
    double v = location - scale * normal_quantile_center(p);
    if (v >= EXP_ARGUMENT_LIMIT) return in.fail();
    *result = exp_or_raise(v);
    if (*result == 0.0) return -1;
    return 0;
}

// NORMAL, GAUSSIAN: location [0], scale [1].
int quantile_normal(int32_t argc, CallRecord* call, double* result) {
    ArgReader in{argc, call, result};
    double p, location, scale;
    if (int s = in.probability(2, &p)) return s;
    if (int s = in.optional(3, 0.0, &location)) return s;
    if (int s = in.optional(4, 1.0, &scale)) return s;
    if (int s = in.location(3, location)) return s;
    if (int s = in.scale(4, scale)) return s;
    return store_finite(in, result, location - scale * normal_quantile_center(p));
}

// PARETO: shape a (required), scale k [1] > 0; x = k·p^(-1/a). A failed power stores
// MISSING_VALUE and returns the power's status (1, 2 or 3).
int quantile_pareto(int32_t argc, CallRecord* call, double* result) {
    ArgReader in{argc, call, result};
    double p, a, k;
    if (int s = in.probability(2, &p)) return s;
    if (int s = in.required(3, &a)) return s;
    if (int s = in.optional(4, 1.0, &k)) return s;
    if (int s = in.shape(3, a)) return s;
    if (k <= 0.0) return in.reject(4);
    int32_t power_status;
    double power = pow_with_status(p, -1.0 / a, &power_status);
    // An overflowed power under a scale below 1 may still give a quantile in range.
    if (power_status == 1 && k < 1.0)
        return store_finite(in, result, scaled_power_beyond_range(k, p, -1.0 / a));
    if (power_status != 0) {
        *result = MISSING_VALUE;
        return power_status;
    }
    return store_finite(in, result, k * power);
}

// UNIFORM: lower a [0], upper b [1]. The upper bound must clear the lower one by a relative
// margin; with negative bounds that margin lies below b, so b <= a is tested as well.
int quantile_uniform(int32_t argc, CallRecord* call, double* result) {
    ArgReader in{argc, call, result};
    double p, a, b;
    if (int s = in.probability(2, &p)) return s;
    if (int s = in.optional(3, 0.0, &a)) return s;
    if (int s = in.optional(4, 1.0, &b)) return s;
    if (b * UPPER_BOUND_FACTOR <= a || b <= a) return in.reject(3);
    *result = a * p + b * (1.0 - p);
    return 0;
}

// WEIBULL: shape k (required), scale lambda [1].
int quantile_weibull(int32_t argc, CallRecord* call, double* result) {
    ArgReader in{argc, call, result};
    double p, k, lambda;
    if (int s = in.probability(2, &p)) return s;
    if (int s = in.required(3, &k)) return s;
    if (int s = in.optional(4, 1.0, &lambda)) return s;
    if (int s = in.shape(3, k)) return s;
    if (int s = in.scale(4, lambda)) return s;
    int32_t power_status;
    const double base = -std::log(p);
    double power = pow_with_status(base, 1.0 / k, &power_status);
    // A power that underflowed, or overflowed under a small scale, may still give a quantile
    // in range (p near 1 with a small shape and a huge scale), or one among the subnormals.
    if ((power_status == 0 && power < DBL_MIN) ||
        (power_status == 1 && lambda < 1.0))
        return store_finite(in, result, scaled_power_beyond_range(lambda, base, 1.0 / k));
    if (power_status != 0) return in.fail();
    return store_finite(in, result, lambda * power);
}
