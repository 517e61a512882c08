// The log densities of the gamma and beta families: the unit variable's log density from the
// family kernel, less the log of the scale (gamma) or of the interval's width (beta). A missing
// value from the kernel at an end of the support is passed on; the entry refuses it.
#include <cmath>

#include "density/handlers.hpp"
#include "distribution/arguments.hpp"
#include "distribution/conventions.hpp"
#include "numerics/core/beta.hpp"
#include "numerics/core/gamma.hpp"
#include "numerics/core/special.hpp"

namespace {
// BETA: the upper bound must clear the lower one by this factor.
constexpr double UPPER_BOUND_FACTOR = 0.99999999999;
// BETA: the point the upper end itself is lowered to, two units below 1.
constexpr double BELOW_ONE = 0.9999999999999998;
// The largest double below 1.
constexpr double JUST_BELOW_ONE = 0.99999999999999989;

int store(double* result, double value) {
    *result = value;
    return 0;
}
}  // namespace

// GAMMA: shape (required), scale [1].
int logdens_gamma(int32_t argc, CallRecord* call, double* result) {
    ArgReader in{argc, call, result};
    double x, shape, scale;
    if (int s = in.required(2, &x)) return s;
    if (int s = in.required(3, &shape)) return s;
    if (int s = in.optional(4, 1.0, &scale)) return s;
    if (shape <= SHAPE_FLOOR) return in.reject(3);
    if (int s = in.scale(4, scale)) return s;
    if (x < 0.0) return store(result, LOG_ZERO);
    const double y = x / scale;
    // A point so far out that x/scale overflows: -y alone is below the doubles, and so is the
    // log density (a density of 0).
    if (is_missing(y)) return store(result, -HUGE_VAL);
    double v;
    if (x > 0.0 && y < LEAST_NORMAL) {
        // (a - 1) ln y - y - ln Gamma(a), with ln y from x and the scale apart.
        v = (shape - 1.0) * (std::log(x) - std::log(scale)) - y - log_gamma(shape);
    } else if (gamma_log_density(raised_at_zero(x, y), shape, &v) != 0) {
        return in.fail();
    }
    if (!is_missing(v)) v -= std::log(scale);
    return store(result, v);
}

// BETA: shapes a and b (required), interval lower l [0], upper u [1].
int logdens_beta(int32_t argc, CallRecord* call, double* result) {
    ArgReader in{argc, call, result};
    double x, a, b, lower, upper;
    if (int s = in.required(2, &x)) return s;
    if (int s = in.required(3, &a)) return s;
    if (int s = in.required(4, &b)) return s;
    if (a <= SHAPE_FLOOR) return in.reject(3);
    if (b <= SHAPE_FLOOR) return in.reject(4);
    if (int s = in.optional(5, 0.0, &lower)) return s;
    if (int s = in.optional(6, 1.0, &upper)) return s;
    // With negative bounds the margin lies below u, so the margin test alone lets an empty or
    // reversed interval pass: both reject the interval, as UNIFORM does.
    if (upper * UPPER_BOUND_FACTOR <= lower || upper <= lower) return in.reject(5);
    if (x < lower || x > upper) return store(result, LOG_ZERO);
    const double width = upper - lower;
    if (is_missing(width)) return in.fail();  // bounds of opposite signs near DBL_MAX
    double y = (x - lower) / width;
    if (x > lower && y < LEAST_NORMAL && !(lower == 0.0 && width == 1.0)) {
        // y lost digits below the normal range: ln y from x - l and the width apart, and
        // ln(1 - y) is -y to the last bit. On [0, 1] itself y is x, exact.
        const double ly = std::log(x - lower) - std::log(width);
        return store(result, (a - 1.0) * ly - (b - 1.0) * y - log_beta(a, b) - std::log(width));
    }
    y = raised_at_zero(x - lower, y);
    // The upper end itself is lowered to BELOW_ONE (callers rely on a finite value there);
    // a point inside is taken where it lies, 1 - 2^-53 included, or there where its scaled
    // value rounds to 1.
    y = x == upper ? std::fmin(y, BELOW_ONE) : std::fmin(y, JUST_BELOW_ONE);
    double v;
    if (beta_log_density(y, a, b, &v) != 0) return in.fail();
    if (!is_missing(v)) v -= std::log(width);
    return store(result, v);
}
