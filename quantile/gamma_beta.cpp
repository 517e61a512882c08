// The SQUANTILE handlers of the gamma and beta families: the upper-tail quantile of the unit
// variable from the family kernel, then scaled (gamma) or mapped onto the interval (beta).
#include <cmath>

#include "distribution/arguments.hpp"
#include "numerics/core/beta.hpp"
#include "numerics/core/gamma.hpp"
#include "numerics/core/log1p_expm1.hpp"
#include "quantile/handlers.hpp"

namespace {
// BETA: the upper bound must clear the lower one by this factor.
constexpr double UPPER_BOUND_FACTOR = 0.99999999999;
// BETA: relative tolerance of the kernel's continued fraction.
constexpr double BETA_TOLERANCE = 1e-12;
}  // namespace

// GAMMA: shape (required), scale [1]; scale times the unit-scale quantile.
int quantile_gamma(int32_t argc, CallRecord* call, double* result) {
    ArgReader in{argc, call, result};
    double p, shape, scale;
    if (int s = in.probability(2, &p)) return s;
    if (int s = in.required(3, &shape)) return s;
    if (int s = in.optional(4, 1.0, &scale)) return s;
    if (shape <= SHAPE_FLOOR) return in.reject(3);
    if (int s = in.scale(4, scale)) return s;
    GammaWork work{};
    work.mode = GAMMA_MODE_QUANTILE_UPPER;
    work.shape = shape;
    work.p_upper = p;  // tol left 0: the kernel raises it to its floor
    double log_unit;
    if (gamma_log_upper_quantile_below_normal(shape, p, &log_unit) == 0) {
        // The unit-scale quantile lies below the normal doubles (a subnormal keeps few of its
        // digits, or it underflows): the scaled one from its log.
        const double x = std::exp(log_unit + std::log(scale));
        if (!(x > 0.0) || is_missing(x)) return in.fail();
        *result = x;
        return 0;
    }
    if (gamma_compute(&work) != 0) return in.fail();
    double unit;
    gamma_settle_upper_quantile(shape, p, work.x, &unit);
    const double x = scale * unit;
    if (is_missing(x)) return in.fail();  // a large scale can overflow the product
    *result = x;
    return 0;
}

// BETA: shapes a and b (required), interval lower l [0], upper u [1]; l + x·(u − l) for the
// quantile x on [0, 1].
int quantile_beta(int32_t argc, CallRecord* call, double* result) {
    ArgReader in{argc, call, result};
    double p, a, b, lower, upper;
    if (int s = in.probability(2, &p)) return s;
    if (int s = in.required(3, &a)) return s;
    if (int s = in.required(4, &b)) return s;
    if (a <= SHAPE_FLOOR) return in.reject(3);
    if (b <= SHAPE_FLOOR) return in.reject(4);
    if (int s = in.optional(5, 0.0, &lower)) return s;
    if (int s = in.optional(6, 1.0, &upper)) return s;
    // With negative bounds the margin lies below u, so the margin test alone lets an empty or
    // reversed interval pass: both reject the interval, as UNIFORM does.
    if (upper * UPPER_BOUND_FACTOR <= lower || upper <= lower) return in.reject(5);
    const double width = upper - lower;
    if (is_missing(width)) return in.fail();  // bounds of opposite signs near DBL_MAX

    double log_x;
    if (beta_log_quantile_leading_term(a, b, log_one_plus(-p), &log_x) == 0) {
        // The unit quantile from the leading term of the lower tail, perhaps among the
        // subnormals with few of its digits: its distance above l from its log.
        const double offset = std::exp(log_x + std::log(width));
        if (!(offset > 0.0)) return in.fail();
        *result = lower + offset;
        return 0;
    }
    BetaWork work{};
    work.mode = BETA_MODE_QUANTILE_UPPER;
    work.a = a;
    work.b = b;
    work.p_upper = p;
    work.tol = BETA_TOLERANCE;
    double x;
    if (beta_compute(&work) == 0) {
        x = lower + work.x * width;
    } else {
        // A quantile too close to 1 for the first request: 1 − X is beta(b, a), and its
        // lower-tail quantile at p itself is the distance below u. (The lower tail 1 − p would
        // round to 1 for a tiny p and give back the bound.)
        BetaWork mirrored{};
        mirrored.mode = BETA_MODE_QUANTILE_LOWER;
        mirrored.a = b;
        mirrored.b = a;
        mirrored.p_lower = p;
        mirrored.tol = BETA_TOLERANCE;
        if (beta_compute(&mirrored) != 0) return in.fail();
        x = upper - mirrored.x * width;
    }
    *result = x;
    return 0;
}
