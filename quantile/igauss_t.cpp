// The SQUANTILE handlers of the inverse Gaussian (IGAUSSIAN, WALD) and t families: the
// upper-tail quantile from the family kernel through the continuous quantile solver.
#include "distribution/arguments.hpp"
#include "numerics/core/igauss.hpp"
#include "numerics/core/tdist.hpp"
#include "quantile/handlers.hpp"

namespace {
// T: relative tolerance of the tails.
constexpr double T_TOLERANCE = 1e-14;
}  // namespace

// IGAUSSIAN, WALD: shape lambda (required), mean mu [1]. mu times the quantile of the
// unit-mean variable of shape lambda/mu.
int quantile_igaussian(int32_t argc, CallRecord* call, double* result) {
    ArgReader in{argc, call, result};
    double p, lambda, mu = 1.0;
    if (int s = in.probability(2, &p)) return s;
    if (int s = in.required(3, &lambda)) return s;
    if (argc >= 4) {
        // Given, the mean must be there: a null value is not taken as the default.
        if (int s = in.required(4, &mu)) return s;
        if (int s = in.scale(4, mu)) return s;
    }
    const double shape = lambda / mu;
    if (shape <= IGAUSS_MIN_LAMBDA) return in.reject(3);
    IgaussWork work{};
    work.mode = IGAUSS_MODE_QUANTILE_UPPER;
    work.lambda = shape;
    work.p_upper = p;
    if (igauss_compute(&work) != 0) return in.fail();
    const double x = mu * work.x;
    if (is_missing(x)) return in.fail();  // a large mean can overflow the product
    *result = x;
    return 0;
}

// T: degrees of freedom df (required), noncentrality nc [0] (any sign).
int quantile_t(int32_t argc, CallRecord* call, double* result) {
    ArgReader in{argc, call, result};
    double p, df, nc;
    if (int s = in.probability(2, &p)) return s;
    if (int s = in.required(3, &df)) return s;
    if (int s = in.optional(4, 0.0, &nc)) return s;
    if (df <= SHAPE_FLOOR) return in.reject(3);
    TdistWork work{};
    work.mode = TDIST_MODE_QUANTILE_UPPER;
    work.df = df;
    work.nc = nc;
    work.p_upper = p;
    work.tol = T_TOLERANCE;
    if (tdist_compute(&work) != 0 || is_missing(work.x)) return in.fail();
    *result = work.x;
    return 0;
}
