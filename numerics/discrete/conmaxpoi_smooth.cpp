#include "numerics/discrete/conmaxpoi_smooth.hpp"

#include <cmath>

#include "frame/elementary_math.hpp"
#include "numerics/core/gauss_rule.hpp"
#include "numerics/core/log1p_expm1.hpp"
#include "numerics/core/special.hpp"

namespace {

// ln Gamma's Stirling remainder holds from here on.
constexpr double STIRLING_FROM = 15.0;
// Least count of the range the integral and the corrections stand for: there the derivatives
// of ln Gamma fall fast enough with their order.
constexpr double SMOOTH_FROM = 16.0;
// Steepest fall of g a count at an end of that range: the k-th correction is then about
// (0.2/2 pi)^(2k) of the end term, 1e-18 at the sixth.
constexpr double SLOPE_MAX = 0.2;
// Fall of g across one panel of 10 points, on its quadratic model.
constexpr double PANEL_FALL = 4.0;
constexpr int32_t PANEL_POINTS = 10;
constexpr double PANEL_DEVIATIONS = 1.6;
constexpr int32_t PANEL_MAX = 400;
// The integral stops where the bound on its rest is below 2^-63 of it.
constexpr double LOG_REST_SHARE = -43.668272375276554;
// Terms added one by one where g falls faster than SLOPE_MAX: some 40/0.2 are enough.
constexpr int32_t DIRECT_MAX = 4096;
// A sum stops once the bound on its remaining terms is below this share of it (2^-54).
constexpr double SUM_RESOLUTION = 5.551115123125783e-17;
// ln of the share of the end term that the terms of a short sum fall to (2^-54 again).
constexpr double LOG_SUM_RESOLUTION = 37.42994775023705;
// B_2p/(2p)!, p = 1 ... 6.
constexpr double BERNOULLI_OVER_FACTORIAL[6] = {
    1.0 / 12.0, -1.0 / 720.0, 1.0 / 30240.0, -1.0 / 1209600.0, 1.0 / 47900160.0,
    -691.0 / 1307674368000.0};
// B_2k/(2k), k = 1 ... 6, of the digamma series.
constexpr double BERNOULLI_OVER_INDEX[6] = {1.0 / 12.0,  -1.0 / 120.0, 1.0 / 252.0,
                                            -1.0 / 240.0, 1.0 / 132.0, -691.0 / 32760.0};
// B_2k/(2k)!, k = 1 ... 6, of the polygamma series.
constexpr double BERNOULLI_2K[6] = {1.0 / 6.0 / 2.0,           -1.0 / 30.0 / 24.0,
                                    1.0 / 42.0 / 720.0,        -1.0 / 30.0 / 40320.0,
                                    5.0 / 66.0 / 3628800.0,    -691.0 / 2730.0 / 479001600.0};
// Derivatives of g the corrections take (to the eleventh).
constexpr int32_t ORDERS = 11;

struct Shape {
    double rate;
    double l;   // ln lambda
    double nu;  // dispersion
};

// g(x0 + y) - g(x0) for one x0 and many y: the slope of its linear part, ln lambda - nu
// ln(x0 + 1), in extended precision, since it is multiplied by y (the roundings of the two
// logarithms in double would move the terms 1000 counts away by 1e-13).
struct StepBase {
    double l, nu, x0, z0;
    long double slope;
    double remainder0;  // Stirling remainder at x0 + 1
    bool stirling;      // x0 + 1 >= 15
};

StepBase step_base(double rate, double nu, double x0) {
    StepBase b{};
    b.l = std::log(rate);
    b.nu = nu;
    b.x0 = x0;
    b.z0 = x0 + 1.0;
    b.stirling = b.z0 >= STIRLING_FROM;
    if (b.stirling) {
        b.slope = logl(static_cast<long double>(rate)) -
                  static_cast<long double>(nu) * logl(static_cast<long double>(b.z0));
        b.remainder0 = stirling_correction(b.z0);
    }
    return b;
}

double step_from(const StepBase& b, double y) {
    const double z = b.z0 + y;
    if (!b.stirling || z < STIRLING_FROM)
        return y * b.l - b.nu * (log_gamma(z) - log_gamma(b.z0));
    // ln Gamma(z) - ln Gamma(z0) = y ln z0 + z0 phi(u) - ln(1 + u)/2 + the remainders' change,
    // phi(u) = (1 + u) ln(1 + u) - u, u = y/z0.
    const double u = y / b.z0;
    const double lu = log_one_plus(u);
    const double phi = log1p_minus(u) + u * lu;
    const double linear = static_cast<double>(static_cast<long double>(y) * b.slope);
    return linear - b.nu * (b.z0 * phi - 0.5 * lu + (stirling_correction(z) - b.remainder0));
}

// psi(z) for z >= 17 by its asymptotic series.
double digamma_large(double z) {
    const double b = 1.0 / (z * z);
    double s = 0.0, p = b;
    for (int32_t k = 0; k < 6; ++k) {
        s += BERNOULLI_OVER_INDEX[k] * p;
        p *= b;
    }
    return std::log(z) - 0.5 / z - s;
}

// |psi^(m)(z)| for m >= 1 and z >= 17: (m - 1)!/z^m + m!/(2 z^(m + 1)) + the Bernoulli terms.
double polygamma_large(int32_t m, double z) {
    const double r = 1.0 / z;
    double fact_m1 = 1.0;  // (m - 1)!
    for (int32_t i = 2; i < m; ++i) fact_m1 *= i;
    double rm = 1.0;
    for (int32_t i = 0; i < m; ++i) rm *= r;
    double s = fact_m1 * rm + 0.5 * fact_m1 * m * rm * r;
    // (2k + m - 1)!/(m - 1)! grows by (2k + m - 2)(2k + m - 1) from one k to the next.
    double rising = fact_m1 * m * (m + 1);
    double power = rm * r * r;
    for (int32_t k = 0; k < 6; ++k) {
        s += BERNOULLI_2K[k] * rising * power;
        const double j = 2.0 * (k + 1) + m;
        rising *= j * (j + 1.0);
        power *= r * r;
    }
    return s;
}

// psi(z) and psi'(z) for z > 0, by the series after shifting z to 17 or above.
void digamma_trigamma(double z, double* psi, double* psi1) {
    double shift0 = 0.0, shift1 = 0.0;
    while (z < 17.0) {
        shift0 += 1.0 / z;
        shift1 += 1.0 / (z * z);
        z += 1.0;
    }
    *psi = digamma_large(z) - shift0;
    *psi1 = polygamma_large(1, z) + shift1;
}

// g'(x) and -g''(x) for x >= 16.
double slope_at(const Shape& s, double x) { return s.l - s.nu * digamma_large(x + 1.0); }
double curvature_at(const Shape& s, double x) { return s.nu * polygamma_large(1, x + 1.0); }

double step(const Shape& s, double x0, double y) { return step_from(step_base(s.rate, s.nu, x0), y); }

// Whether the terms left after one of size term, which fall at least by the ratio rho each,
// are below the resolution of sum.
bool rest_negligible(double term, double rho, double sum) {
    if (!(rho < 1.0)) return false;
    return term * rho / (1.0 - rho) <= SUM_RESOLUTION * sum;
}

// Sum over p of B_2p/(2p)! f^(2p - 1)(x)/f(x) for f = e^g at x >= 16: the derivatives of f by
// the recurrence f^(n+1) = sum_k C(n, k) g^(k+1) f^(n-k). *last: the size of the sixth term.
double euler_maclaurin_correction(const Shape& s, double x, double* last) {
    double dg[ORDERS];  // g^(1) ... g^(11)
    dg[0] = slope_at(s, x);
    for (int32_t k = 1; k < ORDERS; ++k) {
        const double p = polygamma_large(k, x + 1.0);
        // psi^(k) has the sign (-1)^(k + 1), and g^(k + 1) = -nu psi^(k).
        dg[k] = (k % 2 == 1) ? -s.nu * p : s.nu * p;
    }
    double f[ORDERS + 1];  // f^(n)/f
    f[0] = 1.0;
    double binom[ORDERS + 1];
    for (int32_t n = 0; n < ORDERS; ++n) {
        // binom: row n of Pascal's triangle.
        binom[n] = 1.0;
        for (int32_t k = n - 1; k > 0; --k) binom[k] += binom[k - 1];
        binom[0] = 1.0;
        double v = 0.0;
        for (int32_t k = 0; k <= n; ++k) v += binom[k] * dg[k] * f[n - k];
        f[n + 1] = v;
    }
    double c = 0.0, t = 0.0;
    for (int32_t p = 0; p < 6; ++p) {
        t = BERNOULLI_OVER_FACTORIAL[p] * f[2 * p + 1];
        c += t;
    }
    *last = std::fabs(t);
    return c;
}

// 10-point Gauss-Legendre on [a, b] of e^(g(x) - g(ref)).
double panel(const StepBase& ref, double a, double b) {
    const GaussTableEntry& rule = gauss_legendre_tables[PANEL_POINTS - GAUSS_MIN_POINTS];
    // The nodes as offsets from ref: placed on the counts themselves, their rounding at a
    // mode of 1e9 would move each term by 1e-11.
    const double ya = a - ref.x0, yb = b - ref.x0;
    const double mid = 0.5 * (ya + yb), half = 0.5 * (yb - ya);
    double sum = 0.0;
    for (int32_t i = 0; i < PANEL_POINTS / 2; ++i) {
        const double t = half * rule.nodes[i];
        sum += rule.weights[i] * (exp_or_raise(step_from(ref, mid + t)) +
                                  exp_or_raise(step_from(ref, mid - t)));
    }
    return half * sum;
}

// Integral of e^(g(x) - g(ref)) over [a, b] (b may be infinite), 16 <= a < b: panels marched
// from the peak outward each way, each as wide as g falls by PANEL_FALL on its quadratic model
// and at most as wide as the distance to ln Gamma's singularity at -1 allows, until the end
// or until the rest, below e^g/|g'| at the panel's end where g is concave, is negligible.
int smooth_integral(const Shape& s, double ref, double a, double b, double* out) {
    double peak;
    if (slope_at(s, a) <= 0.0) {
        peak = a;
    } else if (std::isfinite(b) && slope_at(s, b) >= 0.0) {
        peak = b;
    } else {
        peak = std::fmin(std::fmax(exp_or_raise(s.l / s.nu) - 0.5, a), b);
        for (int32_t i = 0; i < 8; ++i) {
            const double c = curvature_at(s, peak);
            if (!(c > 0.0)) break;
            peak = std::fmin(std::fmax(peak + slope_at(s, peak) / c, a), b);
        }
    }
    const StepBase base = step_base(s.rate, s.nu, ref);
    double total = 0.0;
    int32_t panels = 0;
    for (int32_t dir = 1; dir >= -1; dir -= 2) {
        const double end = dir > 0 ? b : a;
        double x = peak;
        while (dir > 0 ? x < end : x > end) {
            if (++panels > PANEL_MAX) return 1;
            const double fall = std::fmax(0.0, -dir * slope_at(s, x));
            const double c = curvature_at(s, x);
            double width = 2.0 * PANEL_FALL / (fall + std::sqrt(fall * fall + 2.0 * c * PANEL_FALL));
            // About the peak the terms are a Gaussian, which 10 points hold to 1e-16 over 1.6
            // of its standard deviations (and to 4e-13 over 2.8).
            width = std::fmin(width, PANEL_DEVIATIONS / std::sqrt(c));
            width = std::fmin(width, dir > 0 ? x + 1.0 : 0.5 * (x + 1.0));
            const double next = dir > 0 ? (width < end - x ? x + width : end)
                                        : (width < x - end ? x - width : end);
            if (next == x) return 1;
            total += dir > 0 ? panel(base, x, next) : panel(base, next, x);
            x = next;
            const double fall_next = -dir * slope_at(s, x);
            if (fall_next > 0.0 &&
                step_from(base, x - ref) - std::log(fall_next) < std::log(total) + LOG_REST_SHARE)
                break;
        }
    }
    if (!(total > 0.0) || !std::isfinite(total)) return 1;
    *out = total;
    return 0;
}

}  // namespace

double conmaxpoi_log_mass_step(double rate, double disp, double x0, double y) {
    return step_from(step_base(rate, disp, x0), y);
}

double conmaxpoi_log_weight(double rate, double disp, double x) {
    const StepBase b = step_base(rate, disp, x);
    if (!b.stirling) return x * b.l - disp * log_gamma(b.z0);
    // x ln lambda - nu ((x + 1/2) ln(x + 1) - (x + 1) + ln sqrt(2 pi) + remainder), the large
    // x ln lambda - nu x ln(x + 1) as x times the extended slope.
    constexpr double LN_SQRT_2PI = 0.9189385332046727;
    const double linear = static_cast<double>(static_cast<long double>(x) * b.slope);
    return linear + disp * (b.z0 - 0.5 * std::log(b.z0) - LN_SQRT_2PI - b.remainder0);
}

double conmaxpoi_sum_terms(double rate, double disp, double k, bool upward) {
    const double log_rate = std::log(rate);
    double psi, psi1;
    digamma_trigamma(k + 1.0, &psi, &psi1);
    const double slope = log_rate - disp * psi;
    const double fall = upward ? -slope : slope;
    const double c = disp * psi1;
    // Terms until g has fallen by LOG_SUM_RESOLUTION on its quadratic model (the curvature
    // only shrinks upward, so that upward the count is rather more).
    double n;
    if (fall > 0.0) {
        n = 2.0 * LOG_SUM_RESOLUTION / (fall + std::sqrt(fall * fall + 2.0 * c * LOG_SUM_RESOLUTION));
    } else {
        if (!(c > 0.0)) return INFINITY;
        n = (std::sqrt(fall * fall + 2.0 * c * LOG_SUM_RESOLUTION) - fall) / c;
    }
    if (!upward) n = std::fmin(n, k + 1.0);
    return n;
}

bool conmaxpoi_sum_is_long(double rate, double disp, double k, bool upward) {
    return !(conmaxpoi_sum_terms(rate, disp, k, upward) <= CONMAXPOI_SHORT_SUM);
}

int conmaxpoi_smooth_upper(double rate, double disp, double a, double* log_sum) {
    const double log_rate = std::log(rate);
    const Shape s{rate, log_rate, disp};
    // Counts below 16 one by one, relative to the term at a.
    double term = 1.0, sum = 0.0;
    double j = a;
    for (; j < SMOOTH_FROM; j += 1.0) {
        sum += term;
        term *= exp_or_raise(log_rate - disp * std::log(j + 1.0));
    }
    if (j > a) term = exp_or_raise(step(s, a, j - a));
    if (-slope_at(s, j) > SLOPE_MAX) {
        // g falls steeply already: the rest is short.
        sum += term;
        for (int32_t count = 0;; ++count) {
            const double rho = exp_or_raise(log_rate - disp * std::log(j + 1.0));
            if (rest_negligible(term, rho, sum)) break;
            if (count >= DIRECT_MAX) return 1;
            term *= rho;
            sum += term;
            j += 1.0;
            if (!(term > 0.0)) break;
        }
        *log_sum = std::log(sum);
        return 0;
    }
    double integral;
    if (smooth_integral(s, j, j, INFINITY, &integral) != 0) return 1;
    double last;
    const double correction = euler_maclaurin_correction(s, j, &last);
    const double em = integral + 0.5 - correction;
    if (!(last <= 1e-17 * em)) return 1;
    sum += term * em;
    *log_sum = std::log(sum);
    return 0;
}

int conmaxpoi_smooth_lower(double rate, double disp, double b, double* log_sum) {
    const double log_rate = std::log(rate);
    const Shape s{rate, log_rate, disp};
    // The count below which g falls by more than SLOPE_MAX a count downward: psi(x + 1) is
    // ln(x + 1/2) to within 1/(24 x^2).
    const double steep = std::floor(exp_or_raise((log_rate - SLOPE_MAX) / disp) - 0.5);
    const double lo = std::fmax(SMOOTH_FROM, steep);
    double sum, term;
    double j;
    if (lo >= b - SMOOTH_FROM) {
        // Few counts above the steep part: every term one by one.
        sum = 1.0;
        term = 1.0;
        j = b;
    } else {
        double integral;
        if (smooth_integral(s, b, lo, b, &integral) != 0) return 1;
        const double h_lo = step(s, b, lo - b);
        const double f_lo = exp_or_raise(h_lo);
        double last_b, last_lo = 0.0;
        const double c_b = euler_maclaurin_correction(s, b, &last_b);
        const double c_lo = f_lo > 0.0 ? euler_maclaurin_correction(s, lo, &last_lo) : 0.0;
        sum = integral + 0.5 * (1.0 + f_lo) + c_b - f_lo * c_lo;
        if (!(last_b <= 1e-17 * sum) || !(f_lo * last_lo <= 1e-17 * sum)) return 1;
        term = f_lo;
        j = lo;
    }
    // Downward from j, each term from the last by the ratio j^nu/lambda.
    for (int32_t count = 0; j >= 1.0; j -= 1.0, ++count) {
        const double rho = exp_or_raise(disp * std::log(j) - log_rate);
        if (rest_negligible(term, rho, sum)) break;
        if (count >= DIRECT_MAX + 2 * static_cast<int32_t>(SMOOTH_FROM)) return 1;
        term *= rho;
        sum += term;
    }
    *log_sum = std::log(sum);
    return 0;
}
