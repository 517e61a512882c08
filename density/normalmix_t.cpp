// The log densities of the normal mixture (components from the work pool, as for its
// quantile) and of Student's t (the density module's own t log density).
#include "density/handlers.hpp"
#include "distribution/arguments.hpp"
#include "distribution/conventions.hpp"
#include "distribution/normalmix_arguments.hpp"
#include "numerics/core/normalmix.hpp"
#include "numerics/core/tdist.hpp"

int log_t_density(double x, double df, double delta, double* out) {
    // The t family's own density request, so that both modules compute the same value.
    TdistWork work{};
    work.mode = TDIST_MODE_DENSITY;
    work.x = x;
    work.df = df;
    work.nc = delta;
    if (tdist_compute(&work) != 0) return 1;
    *out = work.log_density;
    return 0;
}

// NORMALMIX: x (any value), k, then k weights, k means and k standard deviations.
int logdens_normalmix(int32_t argc, CallRecord* call, double* result) {
    ArgReader in{argc, call, result};
    double x;
    if (int s = in.required(2, &x)) return s;
    NormalmixWork work{};
    work.mode = NORMALMIX_MODE_TAILS;
    work.x = x;
    if (int s = normalmix_run(in, &work)) return s;
    *result = work.log_density;
    return 0;
}

// T: degrees of freedom df (required), noncentrality nc [0] (any sign).
int logdens_t(int32_t argc, CallRecord* call, double* result) {
    ArgReader in{argc, call, result};
    double x, df, nc;
    if (int s = in.required(2, &x)) return s;
    if (int s = in.required(3, &df)) return s;
    if (int s = in.optional(4, 0.0, &nc)) return s;
    if (df <= SHAPE_FLOOR) return in.reject(3);
    double v;
    // A log density beyond the double range (at 0 with a huge noncentrality, -nc²/2 is
    // -infinity) is a failed computation, not a value.
    if (log_t_density(x, df, nc, &v) != 0 || is_missing(v)) return in.fail();
    *result = v;
    return 0;
}
