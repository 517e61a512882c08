// The log densities of the chi-square and F families, central and noncentral. The chi-square
// one is the density module's own, on the chi-square kernel's Bessel factor, so that it
// agrees with the kernel's log-density request.
#include <cmath>

#include "density/handlers.hpp"
#include "distribution/arguments.hpp"
#include "distribution/conventions.hpp"
#include "numerics/core/chisq.hpp"
#include "numerics/core/fdist.hpp"
#include "numerics/core/gamma.hpp"

namespace {
int store(double* result, double value) {
    *result = value;
    return 0;
}
}  // namespace

int log_chisq_density(double x, double df, double nc, double* out) {
    if (nc == 0.0 || chisq_nc_negligible(x, df, nc)) {
        // Central: the gamma density at x/2 with shape df/2, per unit of x.
        int st = gamma_log_density(0.5 * x, 0.5 * df, out);
        if (st != 0) return st;
        *out -= LN_2;
        return 0;
    }
    const double z = std::sqrt(nc * x);
    const double nu = 0.5 * df - 1.0;
    // Where z is large ln I_nu(z) - z keeps only their rounding: the kernel's scaled form.
    if (chisq_nc_log_density_far(x, df, nc, out) == 0) return 0;
    double l;
    // For nu < 0 the Bessel factor comes from the orders nu + 1 and nu + 2.
    int st = chisq_log_bessel_i(nu, z, &l);
    if (st != 0) return st;
    // ln(x/nc) as a difference of logarithms: the ratio itself can leave the double range.
    const double d = std::sqrt(nc) - std::sqrt(x);
    *out = 0.5 * nu * (std::log(x) - std::log(nc)) - 0.5 * d * d - LN_2 + l - z;
    return 0;
}

// CHISQUARE: degrees of freedom df (required), noncentrality nc [0].
int logdens_chisquare(int32_t argc, CallRecord* call, double* result) {
    ArgReader in{argc, call, result};
    double x, df, nc;
    if (int s = in.required(2, &x)) return s;
    if (int s = in.required(3, &df)) return s;
    if (int s = in.optional(4, 0.0, &nc)) return s;
    if (df <= SHAPE_FLOOR) return in.reject(3);
    if (nc < 0.0) return in.reject(4);
    if (x < 0.0) return store(result, LOG_ZERO);
    double v;
    if (log_chisq_density(raised_at_zero(x, x), df, nc, &v) != 0) return in.fail();
    return store(result, v);
}

// F: degrees of freedom df1 and df2 (required), noncentrality nc [0] of the numerator. A
// missing value of the kernel (a beta density at an end of its support) is passed on; the
// entry refuses it.
int logdens_f(int32_t argc, CallRecord* call, double* result) {
    ArgReader in{argc, call, result};
    double x, df1, df2, nc;
    if (int s = in.required(2, &x)) return s;
    if (int s = in.required(3, &df1)) return s;
    if (int s = in.required(4, &df2)) return s;
    if (int s = in.optional(5, 0.0, &nc)) return s;
    if (df1 <= 0.0) return in.reject(3);
    if (df2 <= 0.0) return in.reject(4);
    if (nc < 0.0) return in.reject(5);
    if (x < 0.0) return store(result, LOG_ZERO);
    double v;
    if (fdist_log_density(raised_at_zero(x, x), df1, df2, nc, &v) != 0) return in.fail();
    return store(result, v);
}
