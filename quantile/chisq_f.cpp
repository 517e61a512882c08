// The SQUANTILE handlers of the chi-square and F families, central and noncentral: the
// upper-tail quantile from the family kernel through the continuous quantile solver.
#include "distribution/arguments.hpp"
#include "numerics/core/chisq.hpp"
#include "numerics/core/fdist.hpp"
#include "quantile/handlers.hpp"

// CHISQUARE: degrees of freedom df (required), noncentrality nc [0].
int quantile_chisquare(int32_t argc, CallRecord* call, double* result) {
    ArgReader in{argc, call, result};
    double p, df, nc;
    if (int s = in.probability(2, &p)) return s;
    if (int s = in.required(3, &df)) return s;
    if (int s = in.optional(4, 0.0, &nc)) return s;
    if (df <= SHAPE_FLOOR) return in.reject(3);
    if (nc < 0.0) return in.reject(4);
    ChisqWork work{};
    work.mode = CHISQ_MODE_QUANTILE_UPPER;
    work.df = df;
    work.nc = nc;
    work.p_upper = p;  // tol stays 0: the kernel raises it to its floor
    if (chisq_compute(&work) != 0 || is_missing(work.x)) return in.fail();
    *result = work.x;
    return 0;
}

// F: degrees of freedom df1 and df2 (required), noncentrality nc [0] of the numerator. The
// degrees of freedom need only be positive here; the kernel refuses those it cannot serve.
int quantile_f(int32_t argc, CallRecord* call, double* result) {
    ArgReader in{argc, call, result};
    double p, df1, df2, nc;
    if (int s = in.probability(2, &p)) return s;
    if (int s = in.required(3, &df1)) return s;
    if (int s = in.required(4, &df2)) return s;
    if (int s = in.optional(5, 0.0, &nc)) return s;
    if (df1 <= 0.0) return in.reject(3);
    if (df2 <= 0.0) return in.reject(4);
    if (nc < 0.0) return in.reject(5);
    FdistWork work{};
    work.mode = FDIST_MODE_QUANTILE_UPPER;
    work.df1 = df1;
    work.df2 = df2;
    work.nc = nc;
    work.p_upper = p;  // tol and rel_tol stay 0: the kernel raises them to their floors
    if (fdist_compute(&work) != 0 || is_missing(work.x)) return in.fail();
    *result = work.x;
    return 0;
}
