// The density handlers whose log density or log mass is a closed formula. Each reads as its
// row: arguments and their checks in order, then the support, then the formula.
#include <cmath>
#include <cstdint>

#include "density/handlers.hpp"
#include "distribution/arguments.hpp"
#include "distribution/conventions.hpp"
#include "frame/elementary_math.hpp"
#include "numerics/core/log1p_expm1.hpp"
#include "numerics/core/special.hpp"
#include "numerics/discrete/binomial.hpp"

namespace {
// UNIFORM: the upper bound must clear the lower one by this factor.
constexpr double UPPER_BOUND_FACTOR = 0.99999999999;
// The largest count the discrete formulas take.
constexpr int64_t COUNT_CEILING = 2147483647;
// PARETO: from this shape on the rounding of k/x, times the shape, reaches 1e-13.
constexpr double PARETO_LARGE_SHAPE = 1024.0;
// ... and below this multiple of the scale, where ln(k/x) is small beside that rounding.
constexpr double PARETO_NEAR_SCALE = 1.0625;
// Beyond this e^t overflows.
constexpr double EXP_ARGUMENT_LIMIT = 709.782712893384;

int store(double* result, double value) {
    *result = value;
    return 0;
}
}  // namespace

// BERNOULLI: x exactly 0 or 1 (no snapping), success probability theta on [0, 1].
int logdens_bernoulli(int32_t argc, CallRecord* call, double* result) {
    ArgReader in{argc, call, result};
    double x, theta;
    if (int s = in.required(2, &x)) return s;
    if (int s = in.proportion(3, &theta)) return s;
    if (x == 0.0) return store(result, theta == 1.0 ? LOG_ZERO : log_one_plus(-theta));
    if (x == 1.0) return store(result, theta == 0.0 ? LOG_ZERO : std::log(theta));
    return store(result, LOG_ZERO);
}

// BINOMIAL: success probability theta on [0, 1], n trials (whole, not negative).
int logdens_binomial(int32_t argc, CallRecord* call, double* result) {
    ArgReader in{argc, call, result};
    CountPoint point;
    double theta;
    int32_t n;
    if (int s = read_count_point(in, 2, &point)) return s;
    if (int s = in.required(3, &theta)) return s;
    if (int s = in.whole_number(4, &n)) return s;
    if (n < 0) return in.reject(4);
    if (theta < 0.0 || theta > 1.0) return in.reject(3);
    const int32_t k = point.k;
    if (k < 0 || k > n || !point.whole) return store(result, LOG_ZERO);
    if (theta == 0.0) return store(result, k == 0 ? 0.0 : LOG_ZERO);
    if (theta == 1.0) return store(result, k == n ? 0.0 : LOG_ZERO);
    double v;
    if (binomial_log_mass(n, k, theta, &v) != 0) return in.fail();
    return store(result, v);
}

// CAUCHY: location [0] (unbounded), scale [1].
int logdens_cauchy(int32_t argc, CallRecord* call, double* result) {
    ArgReader in{argc, call, result};
    double x, location, scale;
    if (int s = in.required(2, &x)) return s;
    if (int s = in.optional(3, 0.0, &location)) return s;
    if (int s = in.optional(4, 1.0, &scale)) return s;
    if (int s = in.scale(4, scale)) return s;
    const double z = (x - location) / scale;
    return store(result, -LN_PI - log_one_plus(z * z) - std::log(scale));
}

// EXPONENTIAL: scale [1]; x = -0.0 lies in the support.
int logdens_exponential(int32_t argc, CallRecord* call, double* result) {
    ArgReader in{argc, call, result};
    double x, scale;
    if (int s = in.required(2, &x)) return s;
    if (int s = in.optional(3, 1.0, &scale)) return s;
    if (int s = in.scale(3, scale)) return s;
    if (x < 0.0) return store(result, LOG_ZERO);
    return store(result, -x / scale - std::log(scale));
}

// GEOMETRIC: failures before the first success, success probability theta on [0, 1].
int logdens_geometric(int32_t argc, CallRecord* call, double* result) {
    ArgReader in{argc, call, result};
    CountPoint point;
    double theta;
    if (int s = read_count_point(in, 2, &point)) return s;
    if (int s = in.proportion(3, &theta)) return s;
    const int32_t k = point.k;
    if (k < 0 || theta == 0.0 || !point.whole) return store(result, LOG_ZERO);
    if (theta == 1.0) return store(result, k == 0 ? 0.0 : LOG_ZERO);
    if (int64_t{k} + 2 > COUNT_CEILING) return in.fail();  // 64 bits: k + 2 cannot wrap
    return store(result, std::log(theta) + k * log_one_plus(-theta));
}

// IGAUSSIAN, WALD: shape lambda (required), mean mu [1]. A fourth argument given with a null
// value is invalid, not absent.
int logdens_igaussian(int32_t argc, CallRecord* call, double* result) {
    ArgReader in{argc, call, result};
    double x, lambda, mu = 1.0;
    if (int s = in.required(2, &x)) return s;
    if (int s = in.required(3, &lambda)) return s;
    if (argc >= 4) {
        if (int s = in.required(4, &mu)) return s;
        if (int s = in.scale(4, mu)) return s;
    }
    if (int s = in.scale(3, lambda)) return s;
    if (x < 0.0) return store(result, LOG_ZERO);
    const double y = raised_at_zero(x, x);
    const double r = lambda / mu;
    // r - r·(y/mu + mu/y)/2 is -r·(y - mu)^2/(2 y mu): formed from the difference, it does not
    // cancel for a huge shape near the mean.
    const double d = y - mu;
    // Near 0 with a huge mean d/y alone overflows where the whole term does not (x = 1e-300,
    // mean 1e12: the term is 5e299); there the small factors are gathered first.
    const double term = y < 1.0 && std::fabs(d) > y * 1e300 ? 0.5 * r * (d / mu) * d / y
                                                            : 0.5 * r * (d / mu) * (d / y);
    return store(result, -LN_SQRT_2PI + 0.5 * std::log(lambda) - 1.5 * std::log(y) - term);
}

// LAPLACE: location [0] (|location| <= 1e11 here), scale [1].
int logdens_laplace(int32_t argc, CallRecord* call, double* result) {
    ArgReader in{argc, call, result};
    double x, location, scale;
    if (int s = in.required(2, &x)) return s;
    if (int s = in.optional(3, 0.0, &location)) return s;
    if (int s = in.optional(4, 1.0, &scale)) return s;
    if (int s = in.location(3, location)) return s;
    if (int s = in.scale(4, scale)) return s;
    return store(result, -std::fabs(x - location) / scale - LN_2 - std::log(scale));
}

// LOGISTIC: location [0], scale [1]; the exponential is taken of -|z| only, so it never
// overflows.
int logdens_logistic(int32_t argc, CallRecord* call, double* result) {
    ArgReader in{argc, call, result};
    double x, location, scale;
    if (int s = in.required(2, &x)) return s;
    if (int s = in.optional(3, 0.0, &location)) return s;
    if (int s = in.optional(4, 1.0, &scale)) return s;
    if (int s = in.location(3, location)) return s;
    if (int s = in.scale(4, scale)) return s;
    const double z = (x - location) / scale;
    double v;
    if (z > 0.0) v = -z - 2.0 * log_one_plus(exp_or_raise(-z));
    else v = z - 2.0 * log_one_plus(exp_or_raise(z));
    return store(result, v - std::log(scale));
}

// LOGNORMAL: location [0] and scale [1] of ln X; x = 0 gives the value at EPS16, every
// positive x the value where it lies.
int logdens_lognormal(int32_t argc, CallRecord* call, double* result) {
    ArgReader in{argc, call, result};
    double x, location, scale;
    if (int s = in.required(2, &x)) return s;
    if (int s = in.optional(3, 0.0, &location)) return s;
    if (int s = in.optional(4, 1.0, &scale)) return s;
    if (int s = in.location(3, location)) return s;
    if (int s = in.scale(4, scale)) return s;
    if (x < 0.0) return store(result, LOG_ZERO);
    const double l = std::log(raised_at_zero(x, x));
    const double g = (l - location) / scale;
    return store(result, -0.5 * g * g - LN_SQRT_2PI - l - std::log(scale));
}

// NEGBINOMIAL: failures before the n-th success; success probability theta on [0, 1], n real
// above 1e-11. Argument 4 is read before argument 3.
int logdens_negbinomial(int32_t argc, CallRecord* call, double* result) {
    ArgReader in{argc, call, result};
    CountPoint point;
    double theta, n;
    if (int s = read_count_point(in, 2, &point)) return s;
    if (int s = in.required(4, &n)) return s;
    if (int s = in.proportion(3, &theta)) return s;
    if (int s = in.scale(4, n)) return s;
    const int32_t k = point.k;
    if (theta == 0.0 || k < 0 || !point.whole) return store(result, LOG_ZERO);
    if (theta == 1.0) return store(result, k == 0 ? 0.0 : LOG_ZERO);
    // In doubles: exact for every 32-bit k, and no n can make the sum wrap.
    if (1.0 + k + n > static_cast<double>(COUNT_CEILING)) return in.fail();
    if (k == 0) return store(result, n * std::log(theta));
    return store(result, negbinomial_log_mass(k, n, theta));
}

// NORMAL, GAUSSIAN: location [0], scale [1].
int logdens_normal(int32_t argc, CallRecord* call, double* result) {
    ArgReader in{argc, call, result};
    double x, location, scale;
    if (int s = in.required(2, &x)) return s;
    if (int s = in.optional(3, 0.0, &location)) return s;
    if (int s = in.optional(4, 1.0, &scale)) return s;
    if (int s = in.location(3, location)) return s;
    if (int s = in.scale(4, scale)) return s;
    const double z = (x - location) / scale;
    return store(result, -0.5 * z * z - LN_SQRT_2PI - std::log(scale));
}

// PARETO: shape a (required), scale k [1] > 0; the support starts at k.
int logdens_pareto(int32_t argc, CallRecord* call, double* result) {
    ArgReader in{argc, call, result};
    double x, a, k;
    if (int s = in.required(2, &x)) return s;
    if (int s = in.required(3, &a)) return s;
    if (int s = in.optional(4, 1.0, &k)) return s;
    if (int s = in.shape(3, a)) return s;
    if (k <= 0.0) return in.reject(4);
    if (x < k) return store(result, LOG_ZERO);
    // a ln(k/x) carries the rounding of k/x (up to half an ulp of 1 near x = k) a times over,
    // relative to ln(k/x) itself: for a large shape near k the ratio is taken as 1 + (k - x)/x,
    // whose difference is exact.
    const double log_ratio = a > PARETO_LARGE_SHAPE && x < PARETO_NEAR_SCALE * k
                                 ? log_one_plus((k - x) / x)
                                 : std::log(k / x);
    return store(result, std::log(a) + a * log_ratio - std::log(x));
}

// UNIFORM: lower a [0], upper b [1]. The upper bound must clear the lower one by a relative
// margin; with negative bounds that margin lies below b, so b <= a is tested as well.
int logdens_uniform(int32_t argc, CallRecord* call, double* result) {
    ArgReader in{argc, call, result};
    double x, a, b;
    if (int s = in.required(2, &x)) return s;
    if (int s = in.optional(3, 0.0, &a)) return s;
    if (int s = in.optional(4, 1.0, &b)) return s;
    if (b * UPPER_BOUND_FACTOR <= a || b <= a) return in.reject(3);
    if (x < a || x > b) return store(result, LOG_ZERO);
    // A width beyond the doubles (bounds near the top of the range on either side) from its half.
    const double width = b - a;
    if (width > DBL_MAX_VALUE) return store(result, -(std::log(0.5 * b - 0.5 * a) + LN_2));
    return store(result, -std::log(width));
}

// WEIBULL: shape c (required), scale lambda [1].
int logdens_weibull(int32_t argc, CallRecord* call, double* result) {
    ArgReader in{argc, call, result};
    double x, c, lambda;
    if (int s = in.required(2, &x)) return s;
    if (int s = in.required(3, &c)) return s;
    if (int s = in.optional(4, 1.0, &lambda)) return s;
    if (int s = in.shape(3, c)) return s;
    if (int s = in.scale(4, lambda)) return s;
    if (x < 0.0) return store(result, LOG_ZERO);
    const double y = raised_at_zero(x, x / lambda);
    if (y < LEAST_NORMAL || y > DBL_MAX_VALUE) {
        // y^c as e^(c ln y), ln y from x and lambda apart (x/lambda lost its digits below the
        // normal range or overflowed above it). Where y^c itself overflows the log density
        // lies below the doubles: -infinity, a density of 0.
        const double ly = std::log(x) - std::log(lambda);
        const double t = c * ly;
        if (t >= EXP_ARGUMENT_LIMIT) return store(result, -HUGE_VAL);
        return store(result, -exp_or_raise(t) + std::log(c) + (c - 1.0) * ly - std::log(lambda));
    }
    int32_t power_status;
    const double e = pow_with_status(y, c - 1.0, &power_status);
    // y^(c - 1) beyond the doubles with y above 1: y^c is too, and the log density lies below
    // them.
    if (power_status == 1 && y > 1.0) return store(result, -HUGE_VAL);
    if (power_status != 0) return in.fail();
    return store(result, -e * y + std::log(c) + (c - 1.0) * std::log(y) - std::log(lambda));
}
