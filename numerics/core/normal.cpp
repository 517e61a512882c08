#include "numerics/core/normal.hpp"

#include <cmath>
#include <cstdint>

#include "frame/elementary_math.hpp"
#include "numerics/core/log1p_expm1.hpp"

namespace {

constexpr double INV_SQRT2 = 0.7071067811865476;
constexpr double LN_SQRT_2PI = 0.9189385332046728;
constexpr double NEWTON_FAILED = -37.51776241585513;

// W. J. Cody's rational Chebyshev approximations for erf and erfc (CALERF), in his order:
// the last numerator coefficient of a and c, and of p the last one, is the leading one.
struct ErfCoefficients {
    double a[5], b[4];  // erf on |t| <= 0.46875, in t^2
    double c[9], d[8];  // erfc on 0.46875 < |t| <= 4, in |t|
    double p[6], q[5];  // erfc on |t| > 4, in 1/t^2
};

constexpr ErfCoefficients erf_coefficients = {
    {3.16112374387056560e00, 1.13864154151050156e02, 3.77485237685302021e02,
     3.20937758913846947e03, 1.85777706184603153e-1},
    {2.36012909523441209e01, 2.44024637934444173e02, 1.28261652607737228e03,
     2.84423683343917062e03},
    {5.64188496988670089e-1, 8.88314979438837594e00, 6.61191906371416295e01,
     2.98635138197400131e02, 8.81952221241769090e02, 1.71204761263407058e03,
     2.05107837782607147e03, 1.23033935479799725e03, 2.15311535474403846e-8},
    {1.57449261107098347e01, 1.17693950891312499e02, 5.37181101862009858e02,
     1.62138957456669019e03, 3.29079923573345963e03, 4.36261909014324716e03,
     3.43936767414372164e03, 1.23033935480374942e03},
    {3.05326634961232344e-1, 3.60344899949804439e-1, 1.25781726111229246e-1,
     1.60837851487422766e-2, 6.58749161529837803e-4, 1.63153871373020978e-2},
    {2.56852019228982242e00, 1.87295284992346725e00, 5.27905102951428412e-1,
     6.05183413124413191e-2, 2.33520497626869185e-3},
};

constexpr double INV_SQRT_PI = 0.5641895835477563;

// erf(t) for |t| <= 0.46875.
double cody_erf_small(double t) {
    const ErfCoefficients& k = erf_coefficients;
    double ysq = std::fabs(t) > 4.2e-16 ? t * t : 0.0;
    double xnum = k.a[4] * ysq;
    double xden = ysq;
    for (int i = 0; i < 3; ++i) {
        xnum = (xnum + k.a[i]) * ysq;
        xden = (xden + k.b[i]) * ysq;
    }
    return t * (xnum + k.a[3]) / (xden + k.b[3]);
}

// erfc(y) for y > 0.46875.
double cody_erfc_large(double y) {
    const ErfCoefficients& k = erf_coefficients;
    double neg_ysq = -(y * y);
    if (y <= 4.0) {
        double xnum = k.c[8] * y;
        double xden = y;
        for (int i = 0; i < 7; ++i) {
            xnum = (xnum + k.c[i]) * y;
            xden = (xden + k.d[i]) * y;
        }
        double ratio = (xnum + k.c[7]) / (xden + k.d[7]);
        return exp_or_raise(neg_ysq) * ratio;
    }
    // Beyond here e^(-y^2) is below the smallest normal double.
    if (neg_ysq < -708.3964185 || y > 1003.7843389117924) return 0.0;
    double u = 1.0 / (y * y);
    double xnum = k.p[5] * u;
    double xden = u;
    for (int i = 0; i < 4; ++i) {
        xnum = (xnum + k.p[i]) * u;
        xden = (xden + k.q[i]) * u;
    }
    double tail = u * (xnum + k.p[4]) / (xden + k.q[4]);
    tail = (INV_SQRT_PI - tail) / y;
    return exp_or_raise(neg_ysq) * tail;
}

// erfc(y) for y >= 0.
double cody_erfc(double y) {
    return y <= 0.46875 ? 1.0 - cody_erf_small(y) : cody_erfc_large(y);
}

// v/2 by the exponent field. Where the half is no longer a normal double the field edit would
// drop the leading bit (or flush to zero), so there the ordinary product is taken.
double halve(double v) {
    if (std::fabs(v) < 4.450147717014403e-308) return v * 0.5;  // 2^-1021
    return scale_pow2(v, -1);
}

// Below 1e-16: Newton's method on g(z) = ln Phi(z) - ln p, g'(z) = phi(z)/Phi(z). Out of line,
// so that the rational branch does not pay for this one's registers and stack.
__attribute__((noinline)) double normal_quantile_newton(double p) {
    double lp = std::log(p);
    double z = -std::sqrt(-2.0 * lp);
    double tolerance = 1e-12 * std::fabs(lp);
    for (int evaluation = 1; evaluation <= 30; ++evaluation) {
        double lF, lS, ld;
        if (normal_log_tails(z, &lF, &lS, &ld) != 0) return NEWTON_FAILED;
        double r = lF - lp;
        z = z - r * exp_or_raise(lF - ld);
        if (std::fabs(r) < tolerance) return evaluation < 30 ? z : NEWTON_FAILED;
    }
    return NEWTON_FAILED;
}

}  // namespace

double normal_quantile(double p) {
    if (p == 0.0) return -37.64030867301702;
    if (p == 1.0) return 7.941345326170997;

    if (p < 1e-16) return normal_quantile_newton(p);

    double a = p > 0.5 ? 1.0 - p : p;
    double r = std::sqrt(-2.0 * std::log(a));
    double d = r - 1.1774100225154747;
    double z;
    if (a > 0.01) {
        double num = (((((((0.00023850990628812184 * d + 0.007748014532123519) * d +
                           0.09433047102597236) * d + 0.5906175347671243) * d +
                         2.0524292014826053) * d + 3.926527220876258) * d +
                       3.827787912267809) * d + 1.4756646266356057);
        double den = 1.0 + d * ((((((0.00023846672191006805 * d + 0.007472090148248392) * d +
                                    0.08675117268832777) * d + 0.5155497927835685) * d +
                                  1.6853868285749263) * d + 3.0193046324086072) * d +
                                2.757985744718407);
        z = d * num / den;
    } else {
        double e = 1.0 / d;
        double num = ((((((((2.2366406817573622e-07 * e + 1.4756630668977935) * e +
                            2.9349133839409465) * e + 2.302486886454419) * e +
                          0.9208235553699621) * e + 0.1971184884114817) * e +
                        0.021322238814693088) * e + 0.0009933095513250212) * e +
                      1.3896718225467155e-05);
        double den = e * ((((((1.0 * e + 2.152916059924272) * e + 1.8195065884540687) * e +
                             0.7785719242838022) * e + 0.1775558927085442) * e +
                           0.020255719894916695) * e + 0.000977052221781334) +
                     1.389640654034189e-05;
        z = d * num / den;
    }
    return p > 0.5 ? z : -z;
}

double normal_quantile_center(double p) {
    // 2p - 1 is exact from p = 1/4 on. sqrt(2) erfinv(x) = sqrt(pi/2) x sum a_k u^k with
    // u = pi x^2 / 4 and a_k = c_k / (2k + 1), c_k = sum_m c_m c_(k-1-m) / ((m+1)(2m+1)); for
    // |x| < 2^-6 the terms beyond k = 6 lie below 1e-26 of the sum.
    static const double A[7] = {1.0,
                                0.3333333333333333,
                                0.23333333333333334,
                                0.2015873015873016,
                                0.19263668430335096,
                                0.19532547699214367,
                                0.20593586454697566};
    const double x = 2.0 * p - 1.0;
    if (!(std::fabs(x) < 0x1p-6) || x == 0.0) return normal_quantile(p);
    const double u = 0.7853981633974483 * x * x;  // pi/4 x^2
    double s = A[6];
    for (int32_t k = 5; k >= 0; --k) s = s * u + A[k];
    return 1.2533141373155003 * x * s;  // sqrt(pi/2) x s
}

double normal_cdf(double x) {
    double t = INV_SQRT2 * x;
    double y = std::fabs(t);
    if (x > 0.0) {
        double erf_t = y <= 0.46875 ? cody_erf_small(t) : 1.0 - cody_erfc_large(y);
        return halve(1.0 + erf_t);
    }
    double erfc_neg_t = y <= 0.46875 ? 1.0 - cody_erf_small(-t) : cody_erfc_large(y);
    return halve(erfc_neg_t);
}

int normal_log_tails(double x, double* lF, double* lS, double* ld) {
    *ld = -0.5 * x * x - LN_SQRT_2PI;
    double ax = std::fabs(x);
    double b;  // log of the smaller tail
    if (ax >= 5.0) {
        double m;
        if (mills_ratio(ax, &m) != 0) return 1;
        b = std::log(m) + *ld;
    } else {
        b = std::log(halve(cody_erfc(INV_SQRT2 * ax)));
    }
    if (x > 0.0) {
        *lS = b;
        *lF = log_one_plus(-exp_or_raise(b));
    } else {
        *lF = b;
        *lS = log_one_plus(-exp_or_raise(b));
    }
    return 0;
}

int mills_ratio(double x, double* m) {
    if (x < 5.0) {
        double v = exp_or_raise(0.5 * x * x + LN_SQRT_2PI);
        if (x >= -10.0) v = v * normal_cdf(-x);  // below -10 the upper tail is taken as 1
        *m = v;
        return 0;
    }
    // m = (1/x)/(1 + (1/x^2)/(1 + (2/x^2)/(1 + ...))) by the forward recurrence.
    double x2 = x * x;
    double a_prev2 = 0.0, a_prev = 1.0 / x;
    double b_prev2 = 1.0, b_prev = 1.0;
    double h_prev = 1.0 / x;
    double h = h_prev;
    for (int k = 1; k <= 101; ++k) {
        double coef = k / x2;
        double a = a_prev + coef * a_prev2;
        double b = b_prev + coef * b_prev2;
        h = a / b;
        if (k <= 100 && std::fabs(h - h_prev) <= 5.551115123125785e-16 * h) {
            *m = h;
            return 0;
        }
        a_prev2 = a_prev;
        a_prev = a;
        b_prev2 = b_prev;
        b_prev = b;
        h_prev = h;
    }
    *m = h;
    return 1;
}
