// The SQUANTILE handlers whose upper-tail quantile has a closed form. Each reads as its row:
// arguments and their checks in order, then the formula.
#include <cmath>

#include "distribution/arguments.hpp"
#include "frame/elementary_math.hpp"
#include "numerics/core/log1p_expm1.hpp"
#include "numerics/core/normal.hpp"
#include "quantile/handlers.hpp"

namespace {
constexpr double PI = 3.141592653589793;
constexpr double LN_2 = 0.6931471805599453;
// Beyond this e^v overflows.
constexpr double EXP_ARGUMENT_LIMIT = 709.782712893384;
// A discrete quantile within this (relative) above an integer is that integer.
constexpr double SNAP_TOLERANCE = 1e-10;
// UNIFORM: the upper bound must clear the lower one by this factor.
constexpr double UPPER_BOUND_FACTOR = 0.99999999999;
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
    *result = location + scale / std::tan(PI * p);
    return 0;
}

// EXPONENTIAL: scale [1].
int quantile_exponential(int32_t argc, CallRecord* call, double* result) {
    ArgReader in{argc, call, result};
    double p, scale;
    if (int s = in.probability(2, &p)) return s;
    if (int s = in.optional(3, 1.0, &scale)) return s;
    if (int s = in.scale(3, scale)) return s;
    *result = -scale * std::log(p);
    return 0;
}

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
    double x = std::fmax(c / d - 1.0, 0.0);
    double k = std::floor(x);
    if (k == 0.0 && x - k < SNAP_TOLERANCE) {
        *result = 0.0;
    } else if (x - k < SNAP_TOLERANCE * x) {
        *result = k;
    } else {
        *result = std::ceil(x);
    }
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
    } else if (p > 0.5) {
        *result = location + scale * (LN_2 + log_one_plus(-p));
    } else {
        *result = location - scale * std::log(2.0 * p);
    }
    return 0;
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
    *result = location - scale * std::log(p / (1.0 - p));
    return 0;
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
    double v = location - scale * normal_quantile(p);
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
    *result = location - scale * normal_quantile(p);
    return 0;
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
    if (power_status != 0) {
        *result = MISSING_VALUE;
        return power_status;
    }
    *result = k * power;
    return 0;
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
    double power = pow_with_status(-std::log(p), 1.0 / k, &power_status);
    if (power_status != 0) return in.fail();
    *result = lambda * power;
    return 0;
}
