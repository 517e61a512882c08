#include "numerics/core/chisq.hpp"

#include <cmath>

#include "frame/elementary_math.hpp"
#include "frame/host_records.hpp"
#include "numerics/core/bessel_i.hpp"
#include "numerics/core/gamma.hpp"
#include "numerics/core/log1p_expm1.hpp"
#include "numerics/core/normal.hpp"
#include "numerics/core/special.hpp"
#include "platform/truncate.hpp"

namespace {

constexpr double LN2 = 0.6931471805599453;
constexpr double HALF_LOG_TWO_PI = 0.9189385332046728;
constexpr double MIN_DF = 1e-8;
constexpr double TERM_BIG = 1.3407807929943e154;
constexpr double EXP_UNDERFLOW = -708.3964185;
constexpr int32_t SERIES_MAX_COUNT = 1000;
// The mixture above CHISQ_SERIES_MAX_NC starts this many widths of its terms beyond their
// peak (the first term some e^-40 of the largest) and is allowed to run this many past it.
constexpr double WIDE_START_WIDTHS = 9.0;
constexpr double WIDE_END_WIDTHS = 12.0;
// Longest walk of that mixture; beyond it the integral, whose cost does not grow with nc, is
// the cheaper.
constexpr double WIDE_MAX_STEPS = 10000.0;
constexpr double LOWER_P_MAX = 0.9999999894632878;
// Twice the relative effect of a noncentrality below which it changes nothing.
constexpr double NC_NEGLIGIBLE = 2e-17;
constexpr double PI = 3.141592653589793;
// The contour integral above CHISQ_SERIES_MAX_NC: its crossing point is held this many
// widths (in s) from the pole; it serves where Y s0 + X/s0, the inverse square of the width
// of its integrand in the angle, is at least CONTOUR_MIN_SPREAD, with so many nodes at most.
constexpr double CONTOUR_POLE_WIDTHS = 2.0;
constexpr double CONTOUR_MIN_SPREAD = 100.0;
constexpr int32_t CONTOUR_MAX_NODES = 2000;
// Widths of the integrand that its nodes are expected to cover (and twice that at most).
constexpr double CONTOUR_REACH_WIDTHS = 10.0;
// Least width of the integrand in s near 1, relative: some 2^13 roundings of s.
constexpr double CONTOUR_MIN_WIDTH = 1e-12;
// A walk of the mixture up to this many terms costs less than the contour's some 35 nodes.
constexpr double CONTOUR_WALK_STEPS = 600.0;

// ln f(x) of the noncentral chi-square, nc > 0.
int nc_log_density(double x, double df, double nc, double* out) {
    if (!(x >= 0.0) || !(df > 0.0)) return 1;
    if (x == 0.0) {
        *out = df == 2.0 ? -LN2 - 0.5 * nc : MISSING_VALUE;
        return 0;
    }
    const double z = std::sqrt(x * nc);
    const double nu = 0.5 * df - 1.0;
    if (chisq_nc_log_density_far(x, df, nc, out) == 0) return 0;
    double l = 0.0;
    const double d = std::sqrt(nc) - std::sqrt(x);
    int st = chisq_log_bessel_i(nu, z, &l);
    if (st != 0) return st;
    *out = l - LN2 - z + 0.5 * nu * (std::log(x) - std::log(nc)) - 0.5 * d * d;
    return 0;
}

int log_density(ChisqWork* w) {
    if (w->nc != 0.0 && !chisq_nc_negligible(w->x, w->df, w->nc))
        return nc_log_density(w->x, w->df, w->nc, &w->log_density);
    double v = 0.0;
    if (gamma_log_density(0.5 * w->x, 0.5 * w->df, &v) != 0) return 1;
    w->log_density = is_missing_value_bits(v) ? v : v - LN2;
    return 0;
}

// Central tails: the gamma kernel at x/2 with shape df/2.
int central_tails(ChisqWork* w) {
    GammaWork g{};
    g.mode = GAMMA_MODE_TAILS;
    g.x = 0.5 * w->x;
    g.shape = 0.5 * w->df;
    g.tol = w->tol;
    if (gamma_compute(&g) != 0) return 1;
    w->log_lower = g.log_lower;
    w->log_upper = g.log_upper;
    w->log_density = g.log_density - LN2;
    return 0;
}

// Tails from the integral of the noncentral density over [0, x] (deep lower tail) or
// [x, inf); the other tail is the complement.
int nc_tail_integral(ChisqWork* w) {
    const double x = w->x;
    w->bessel_order = 0.5 * w->df - 1.0;
    w->half_order = 0.5 * w->bessel_order;
    w->sqrt_nc = std::sqrt(w->nc);
    IntegratorWork iw;
    if (w->lower_integral) {
        iw = integrator_scaled(INTEGRATE_INTERVAL, 0.0, w->tol, 10, chisq_nc_integrand, w);
        iw.b = x;
        iw.centre = 0.999 * x;
    } else {
        iw = integrator_scaled(INTEGRATE_HALF_LINE, x, w->tol, 10, chisq_nc_integrand, w);
        iw.centre = 1.0 + x > w->nc ? 1.0 + x : w->nc;
    }
    iw.step = 1.0;
    w->integrator = &iw;
    double result = 0.0;
    int st = integrate_trapezoid(&iw, &result);
    w->integrator = nullptr;
    if (st != 0 || !(result > 0.0)) return 1;
    double l = std::log(result) + iw.raised_exponent;
    if (l > 0.0) l = 0.0;
    store_log_tails(l, w->lower_integral != 0, &w->log_lower, &w->log_upper);
    return 0;
}

// Stirling's form of the gamma log density, a >= 10.
double log_gamma_density_stirling(double x, double a) {
    const double mu = (x - a) / a;
    double l, d;
    if (mu >= -0.5) {
        l = log_one_plus(mu);
        d = -log1p_minus(mu);
    } else {  // far below a, 1 + mu has lost the digits of x/a
        const double r = x / a;
        l = r > 0.0 ? std::log(r) : std::log(x) - std::log(a);
        d = mu - l;
    }
    return -a * d - l - HALF_LOG_TWO_PI - 0.5 * std::log(a) - stirling_correction(a);
}

// theta - sin(theta), by its series below 1/2 where the difference loses digits.
double theta_minus_sin(double t) {
    if (t >= 0.5) return t - std::sin(t);
    const double t2 = t * t;
    double term = t * t2 / 6.0, sum = term;
    for (int32_t n = 3; std::fabs(term) > 1e-18 * sum; n += 2) {
        term *= -t2 / ((n + 1.0) * (n + 2.0));
        sum += term;
    }
    return sum;
}

// a·b - c with the product kept exact (Dekker's product of the halves of a and b), for the
// differences of terms near X and Y that the contour's phase and factor need to full
// precision.
double product_minus(double a, double b, double c) {
    constexpr double SPLIT = 134217729.0;  // 2^27 + 1
    const double p = a * b;
    const double ta = SPLIT * a, ah = ta - (ta - a), al = a - ah;
    const double tb = SPLIT * b, bh = tb - (tb - b), bl = b - bh;
    const double e = ((ah * bh - p) + ah * bl + al * bh) + al * bl;
    return (p - c) + e;
}

// Above CHISQ_SERIES_MAX_NC, where the law is concentrated: the smaller tail as a contour
// integral whose cost does not grow with nc. With mu = df/2, X = nc/2, Y = x/2 and
// phi(s) = Y s + X/s - mu ln s,
//     S(x) = e^(-X-Y) (1/2 pi i) Int_H e^phi(s) ds/(1 - s)   (H crossing the positive axis in
//     (0, 1)), F(x) = the same with the opposite sign for a crossing above 1,
// H a loop from -inf below the cut of s^-mu round the origin and back above it. The path
// s = r(theta) e^(i theta), Y r - X/r = mu theta/sin theta, keeps phi real: it crosses at the
// saddle s0 = (mu + sqrt(mu^2 + 4XY))/(2Y) of phi, below 1 when the upper tail is the
// smaller, and e^phi falls like a normal curve of width 1/sqrt(Y s0 + X/s0) in theta on it.
// Near the median the pole at s = 1 comes within a width of the saddle; the path is then
// scaled to cross two widths (in s) from the pole, on the saddle's side, at the price of some
// e^2 in cancellation. The integrand is even in theta, and the trapezoid rule over it, from
// theta = 0 out until its terms are below 1e-2 tol of the sum, converges geometrically: its
// step is half the width, and small enough that the pole, |ln c| off the real axis, adds
// below e^-45 of the tail however much larger than the tail its residue is (the other tail).
// Everything is formed relative to the crossing point c: phi(s) - phi(c) and
// phi(c) - X - Y without the cancellation of terms of size X + Y. 0 with the tails, -1 where
// the law is not concentrated enough (the loop would reach round the origin), the nodes
// would be too many or a value leaves the range.
int nc_tail_contour(ChisqWork* w) {
    const double mu = 0.5 * w->df, X = 0.5 * w->nc, Y = 0.5 * w->x;
    const double xy4 = 4.0 * X * Y;
    if (!(xy4 < DBL_MAX_VALUE) || !(Y > 0.0)) return -1;
    const double R0 = std::sqrt(mu * mu + xy4);
    const double s0 = (mu + R0) / (2.0 * Y);
    const double width_s = s0 / std::sqrt(2.0 * X / s0 + mu);
    // (the points of the path must resolve the integrand's width about s = 1)
    if (!(width_s > CONTOUR_MIN_WIDTH)) return -1;
    const bool upper = s0 < 1.0;
    double c = s0;
    if (upper && c > 1.0 - CONTOUR_POLE_WIDTHS * width_s) c = 1.0 - CONTOUR_POLE_WIDTHS * width_s;
    if (!upper && c < 1.0 + CONTOUR_POLE_WIDTHS * width_s) c = 1.0 + CONTOUR_POLE_WIDTHS * width_s;
    if (!(c > 0.25 && c < DBL_MAX_VALUE)) return -1;
    const double spread = Y * c + X / c;
    if (!(spread >= CONTOUR_MIN_SPREAD && spread < DBL_MAX_VALUE)) return -1;
    const double width = 1.0 / std::sqrt(spread);
    const double log_c = std::log(c);
    const double yc = Y * c, x_c = X / c;
    // Y c - X = Y c - X exactly rounded; then Y - X/c = (Y c - X)/c and
    // Y c - X/c = (Y c - X) + X (c - 1)/c (c - 1 is exact), without the cancellation
    const double ycx = product_minus(Y, c, X);
    const double y_xc = ycx / c;
    const double g0 = ycx + X * ((c - 1.0) / c);
    // phi(1) - phi(c): how far the other tail's residue lies above this tail (in ln)
    const double above = (1.0 - c) * y_xc + mu * log_c;
    double h = 0.5 * width;
    const double h_pole = 2.0 * PI * std::fabs(log_c) / (above + 45.0);
    if (h_pole < h) h = h_pole;
    // (a tail of e^-L takes some sqrt(L) nodes; where more would be needed, so deep that
    // only the solver's bracketing points go there, the walk or the integral)
    if (!(CONTOUR_REACH_WIDTHS * width <= CONTOUR_MAX_NODES * h)) return -1;
    // the integrand at theta > 0
    auto value = [&](double t) {
        const double sn = std::sin(t), cs = std::cos(t);
        const double tms = theta_minus_sin(t);
        const double qm1 = tms / sn, q = 1.0 + qm1;
        const double rq = std::sqrt(mu * mu * q * q + xy4);
        const double rho_m1 = (mu * qm1 / (2.0 * Y)) * (1.0 + mu * (q + 1.0) / (rq + R0)) / s0;
        const double rho = 1.0 + rho_m1;
        const double sh = std::sin(0.5 * t);
        const double omc = 2.0 * sh * sh;
        const double qp = (t * omc - tms) / (sn * sn);
        const double rhop = (mu * qp / (2.0 * Y)) * (1.0 + mu * q / rq) / s0;
        const double re =
            yc * (rho_m1 - rho * omc) - x_c * (omc + rho_m1) / rho - mu * log_one_plus(rho_m1);
        // Im phi = sin·(Y c rho - X/(c rho)) - mu theta, as sin·(Y c - X/c) plus the part
        // that grows with rho - 1; on the saddle's path (c = s0) the two parts cancel
        // to within the rounding of the path
        const double im = sn * g0 + sn * rho_m1 * (yc + x_c / rho) - mu * t;
        const double e = std::exp(re);
        const double er = e * std::cos(im), ei = e * std::sin(im);
        // ds/dtheta = c (rho' + i rho) e^(i theta); 1 - s = (1 - c) - c (rho - 1 - rho (1 - cos))
        //             - i c rho sin
        const double nr = c * (rhop * cs - rho * sn), ni = c * (rhop * sn + rho * cs);
        const double dr = (1.0 - c) - c * (rho_m1 - rho * omc), di = -c * rho * sn;
        const double ar = er * nr - ei * ni, ai = er * ni + ei * nr;
        // Im(a/d) = (ai dr - ar di)/|d|^2
        return (ai * dr - ar * di) / (dr * dr + di * di);
    };
    double sum = 0.5 * c / (1.0 - c);
    int32_t quiet = 0;
    bool settled = false;
    for (int32_t m = 1; m <= CONTOUR_MAX_NODES; ++m) {
        const double t = m * h;
        if (t >= 3.0 || t > 2.0 * CONTOUR_REACH_WIDTHS * width) break;
        const double g = value(t);
        if (!std::isfinite(g)) return -1;
        sum += g;
        quiet = std::fabs(g) <= 1e-2 * w->tol * std::fabs(sum) ? quiet + 1 : 0;
        if (quiet >= 2 && t > 4.0 * width) {
            settled = true;
            break;
        }
    }
    if (!settled) return -1;
    const double v = (upper ? sum : -sum) * h / PI;
    if (!(v > 0.0)) return -1;
    double l = std::log(v) + ((c - 1.0) * y_xc - mu * log_c);
    if (!(l > -DBL_MAX_VALUE)) return -1;
    if (l > 0.0) l = 0.0;
    store_log_tails(l, !upper, &w->log_lower, &w->log_upper);
    return 0;
}

// Above CHISQ_SERIES_MAX_NC: the smaller tail as its own Poisson mixture, F = sum w_j P_j or
// S = sum w_j Q_j (P_j, Q_j the gamma tails at (y, k + j), y = x/2, k = df/2), summed in the
// direction in which its gamma tails only add: P_j = P_(j+1) + g_j downward from above the
// terms that matter, Q_(j+1) = Q_j + g_j upward from below them, g_j = y^(k+j) e^-y/
// Gamma(k+j+1). Nothing cancels (the series about a centre index cancels P(k + j0) against
// its corrections deep in the lower tail), and the first weight comes from the gamma density,
// free of the cancellation in j ln(lambda) - lambda - ln j! that costs digits at large
// lambda. The terms gather about j*, where j*(k + j*) = lambda·y (lambda in the bulk), some
// sqrt(j*) wide; the sum starts WIDE_START_WIDTHS such widths beyond it. Both remainders are
// bounded by geometric series, since the ratio of neighbouring terms only falls further out
// (g_a/P(a, y) rises and g_a/Q(a, y) falls with a). 0 with the tails; -1 when the walk would
// take more than WIDE_MAX_STEPS terms (there the integral is cheaper) or a bound fails; 1 on
// a failure of the gamma kernel.
// First index of that walk and its longest length.
void wide_walk(const ChisqWork* w, double* j_first, double* max_steps) {
    const double lambda = 0.5 * w->nc, y = 0.5 * w->x, k = 0.5 * w->df;
    const double j_star = 2.0 * lambda * y / (k + std::sqrt(k * k + 4.0 * lambda * y));
    const double width = std::sqrt(j_star + 1.0);
    double j = std::floor(w->lower_integral != 0 ? j_star + WIDE_START_WIDTHS * width
                                                 : j_star - WIDE_START_WIDTHS * width);
    if (j < 0.0) j = 0.0;
    *j_first = j;
    *max_steps = std::fabs(j_star - j) + WIDE_END_WIDTHS * width;
}

int nc_series_wide(ChisqWork* w) {
    const double lambda = 0.5 * w->nc, y = 0.5 * w->x, k = 0.5 * w->df;
    const double j_star = 2.0 * lambda * y / (k + std::sqrt(k * k + 4.0 * lambda * y));
    const bool lower = w->lower_integral != 0;
    double j = 0.0, max_steps = 0.0;
    wide_walk(w, &j, &max_steps);
    if (!(max_steps <= WIDE_MAX_STEPS)) return -1;

    GammaWork gw{};
    gw.mode = GAMMA_MODE_TAILS;
    gw.x = y;
    gw.shape = k + j;
    gw.tol = w->tol;
    if (gamma_compute(&gw) != 0) return 1;
    // The sum is formed as tail(first)·(1 + the g added since, relative to it), so the error
    // of the kernel's first tail touches only its own share; g and the weights come exact.
    const double log_tail0 = lower ? gw.log_lower : gw.log_upper;
    const double log_g0 = log_gamma_density_exact(y, k + j + 1.0);
    const double log_w0 = log_gamma_density_exact(lambda, j + 1.0);
    if (!(log_tail0 > -DBL_MAX_VALUE && log_g0 - log_tail0 < 700.0)) return -1;

    // Tail, g and weight relative to their values at the first index (times e^scale).
    const double tol = w->tol;
    double tail = 1.0, g = exp_or_raise(log_g0 - log_tail0), wt = 1.0, sum = 1.0;
    double scale = 0.0;
    // Bound on the terms beyond the first index, relative to the first term.
    double far_rest = 0.0;
    if (lower) {
        const double r = (lambda / (j + 1.0)) * (1.0 - g);
        if (!(r < 1.0)) return -1;
        far_rest = r / (1.0 - r);
    } else if (j > 0.0) {
        const double r = (j / lambda) * (1.0 - g * (k + j) / y);
        if (!(r < 1.0)) return -1;
        far_rest = r / (1.0 - r);
    }
    // Each step forms the ratio r of the next term to the last as a quotient n/d and stops
    // past j* once the geometric bound on the rest, t·r/(1 - r), is below tol·sum.
    bool settled = false;
    for (double steps = 0.0; steps <= max_steps; steps += 1.0) {
        double t, n = 1.0, d = 0.0;
        if (lower) {
            if (j == 0.0) {
                settled = true;
                break;
            }
            // (quotients, not products with 1/y and 1/lambda: their roundings would bias
            // thousands of steps the same way)
            g *= (k + j) / y;
            tail += g;
            wt *= j / lambda;
            j -= 1.0;
            t = wt * tail;
            sum += t;
            if (j <= j_star) {
                n = j * (tail + g * ((k + j) / y));
                d = lambda * tail;
            }
        } else {
            // one division gives both y/(k + j + 1) and lambda/(j + 1)
            const double q = 1.0 / ((k + j + 1.0) * (j + 1.0));
            tail += g;
            g *= y * (j + 1.0) * q;
            const double c = lambda * (k + j + 1.0) * q;
            wt *= c;
            j += 1.0;
            t = wt * tail;
            sum += t;
            if (j >= j_star) {
                n = lambda * (tail + g);
                d = (j + 1.0) * tail;
            }
        }
        if (n < d && t * n < (d - n) * tol * sum) {
            settled = true;
            break;
        }
        if (!mixture_keep_in_range(&tail, &g, &wt, &sum, &far_rest, &scale)) return -1;
    }
    if (!settled || !(far_rest < tol * sum)) return -1;
    double l = log_w0 + log_tail0 + scale + std::log(sum);
    if (l > 0.0) l = 0.0;
    store_log_tails(l, lower, &w->log_lower, &w->log_upper);
    return 0;
}

// Log tails at w->x for the lower-tail quantile's own search.
int search_eval(ChisqWork* w, double x, double* logit) {
    w->x = x;
    if (chisq_tail_log(w) != 0) return 1;
    *logit = w->log_lower - w->log_upper;
    return 0;
}

// The central search that gives the lower-tail quantile its start: the gamma kernel at
// (x/2, h), factors 0.7 and 1.5, then a secant in ln x on the logit. 0 with *out, or 1.
int central_start_search(ChisqWork* w, double x0, double h, double t1, double t2, double* out) {
    auto eval = [&](double x, double* lp, double* logit) {
        GammaWork g{};
        g.mode = GAMMA_MODE_TAILS;
        g.x = 0.5 * x;
        g.shape = h;
        g.tol = w->tol;
        if (gamma_compute(&g) != 0) return 1;
        *lp = g.log_lower;
        *logit = g.log_lower - g.log_upper;
        return 0;
    };
    double x2 = x0, lp = 0.0, l2 = 0.0;
    if (eval(x2, &lp, &l2) != 0) return 1;
    if (lp == t1) {
        *out = x2;
        return 0;
    }
    const bool above = lp > t1;
    double x1 = x2, l1 = l2;
    for (int32_t n = 0; n < 50; ++n) {
        x1 = x2;
        l1 = l2;
        x2 *= above ? 0.7 : 1.5;
        if (eval(x2, &lp, &l2) != 0) return 1;
        if (above ? lp <= t1 : lp >= t1) break;
    }
    for (int32_t n = 0; n < 70; ++n) {
        if (l2 == l1) return 1;
        double x_new = x2 * exp_or_raise(std::log(x1 / x2) * (t2 - l2) / (l1 - l2));
        if (!(x_new > 0.0 && x_new < DBL_MAX_VALUE)) return 1;
        double l_new = 0.0;
        if (eval(x_new, &lp, &l_new) != 0) return 1;
        double scale = std::fabs(x_new) > w->x_floor ? std::fabs(x_new) : w->x_floor;
        if (std::fabs(x2 - x_new) < SOLVE_MIN_TOL * scale) {
            *out = x_new;
            return 0;
        }
        x1 = x2;
        l1 = l2;
        x2 = x_new;
        l2 = l_new;
    }
    return 1;
}

// Quantile from the lower tail: Patnaik's central approximation as the start, then factors
// and a secant in ln x on the logit of the noncentral tails.
int lower_quantile(ChisqWork* w) {
    const double df = w->df, nc = w->nc, p = w->p_lower;
    if (!(df > MIN_DF && df <= 2147483647.0) || !(nc >= 0.0) || !(p > 0.0) || p > LOWER_P_MAX)
        return 1;
    const double t1 = std::log(p);
    const double t2 = std::log(p / (1.0 - p));

    const double c = 1.0 + nc / (df + nc);
    const double dfp = (df + nc) / c;
    w->df = dfp;

    const double h = 0.5 * dfp;
    const double q = p < 1.0 - p ? p : 1.0 - p;
    const double u = std::sqrt(-2.0 * std::log(q));
    double zh = u - (0.27061 * u + 2.30753) / ((0.04481 * u + 0.99229) * u + 1.0);
    if (p < 0.5) zh = -zh;
    const double t = 1.0 - 1.0 / (9.0 * h) + zh / std::sqrt(9.0 * h);
    double x0 = t > 0.0 ? h * t * t * t : 0.0;
    if (x0 <= 0.0) x0 = exp_or_raise((std::log(p) + std::log(h) + log_gamma(h)) / h);
    if (x0 <= 0.0) x0 = h;

    double central = 0.0;
    double start;
    if (central_start_search(w, x0, h, t1, t2, &central) == 0) {
        start = central * c;
    } else {
        start = std::fabs(1.0 - 0.222222222222222 * c + normal_quantile(p) * std::sqrt(2.0 * c));
    }
    w->df = df;
    w->grow = 1.5;
    w->shrink = 0.7;

    const double accept = std::fabs(t2) * SOLVE_MIN_TOL;
    double x2 = start, l2 = 0.0;
    if (search_eval(w, x2, &l2) != 0) return 1;
    if (std::fabs(t2 - l2) < accept || w->log_lower == t1) return 0;
    const bool above = w->log_lower > t1;
    double x1 = x2, l1 = l2;
    for (int32_t n = 0; n < 50; ++n) {
        x1 = x2;
        l1 = l2;
        x2 *= above ? w->shrink : w->grow;
        if (search_eval(w, x2, &l2) != 0) return 1;
        if (std::fabs(t2 - l2) < accept) return 0;
        if (above ? w->log_lower <= t1 : w->log_lower >= t1) break;
    }
    // Anchored at a far bracketing point the secant creeps by tiny steps while still off the
    // root, so a short step ends the search only when the step before it was short too.
    bool short_step = false;
    for (int32_t n = 0; n < 70; ++n) {
        if (l2 == l1) {  // stalled: done if it got there by a short step
            w->x = x2;
            return short_step ? 0 : 1;
        }
        double x_new = x2 * exp_or_raise(std::log(x1 / x2) * (t2 - l2) / (l1 - l2));
        double l_new = 0.0;
        if (search_eval(w, x_new, &l_new) != 0) return 1;
        if (std::fabs(t2 - l_new) < accept) return 0;
        double scale = std::fabs(x_new) > w->x_floor ? std::fabs(x_new) : w->x_floor;
        bool short_now = std::fabs(x2 - x_new) < SOLVE_MIN_TOL * scale;
        if (short_now && short_step) return 0;
        short_step = short_now;
        x1 = x2;
        l1 = l2;
        x2 = x_new;
        l2 = l_new;
    }
    return 1;
}

// From this df on the central quantile is the gamma kernel's (whose narrow laws start at a
// shape of 1e10).
constexpr double NARROW_DF = 2e10;

void solver_settings(QuantileSolverState* s) {
    s->target_kind = SOLVE_TARGET_LOG_UPPER;
    s->step_kind = SOLVE_STEP_GEOMETRIC;
    s->tol = SOLVE_MIN_TOL;
    s->logit_tol = 1e-13;
    s->x_min = 0.0;
}

// Central solve on a local record holding p_upper, df and tol. 0 with *x, or the solver's 1.
int central_solve(const ChisqWork* w, double* x) {
    ChisqWork central{};
    central.p_upper = w->p_upper;
    central.df = w->df;
    central.tol = w->tol;
    central.log_upper = std::log(w->p_upper);
    QuantileSolverState s{};
    solver_settings(&s);
    s.target_slot = &central.log_upper;
    s.user = &central;
    s.init = chisq_initial_guess;
    s.eval = chisq_solver_eval;
    int st = quantile_solver(&s);
    if (st == 0) *x = s.x;
    return st;
}

// Start of the noncentral quantile far into the lower tail: there F(x) is its first Poisson
// term, e^(-nc/2)·(x/2)^(df/2)/Gamma(df/2 + 1), solved for x at F = 1 - p.
int chisq_nc_lower_start(QuantileSolverState* s) {
    auto* w = static_cast<ChisqWork*>(s->user);
    const double h = 0.5 * w->df;
    double l = (log_one_plus(-w->p_upper) + 0.5 * w->nc + log_gamma(h + 1.0)) / h;
    if (l > 700.0) l = 700.0;
    s->start = 2.0 * exp_or_raise(l);
    s->grow = 5.0;
    s->shrink = 0.2;
    return 0;
}

// Noncentral solve on the record from the start that init proposes; *x is the solver's last
// point either way.
int noncentral_solve(ChisqWork* w, int (*init)(QuantileSolverState*), double* x) {
    QuantileSolverState s{};
    solver_settings(&s);
    w->log_upper = std::log(w->p_upper);
    s.target_slot = &w->log_upper;
    s.user = w;
    s.init = init;
    s.eval = chisq_nc_solver_eval;
    const int st = quantile_solver(&s);
    *x = s.x;
    return st;
}

// Quantile from the upper tail through the quantile solver.
int upper_quantile(ChisqWork* w) {
    const double p = w->p_upper;
    if (!(p > 0.0 && p < 1.0)) {
        w->x = MISSING_VALUE;
        return 1;
    }
    int st;
    double x = 0.0;
    if (w->nc == 0.0 && w->df >= NARROW_DF) {
        // Narrower than 1e-5 of the mean: the solver's tolerance of 1.05e-8 of x spans up to a
        // standard deviation; twice the gamma quantile of shape df/2, settled there on the
        // logit by Newton steps.
        GammaWork g{};
        g.mode = GAMMA_MODE_QUANTILE_UPPER;
        g.shape = 0.5 * w->df;
        g.p_upper = p;
        st = gamma_compute(&g);
        x = 2.0 * g.x;
    } else if (w->nc == 0.0) {
        st = central_solve(w, &x);
        // Twice the unit-scale gamma quantile of shape df/2, settled where the solver stopped
        // short of its tolerance (x/2 and 2x are exact), or below the normal doubles where the
        // solver does not reach.
        double half;
        if (st == 0) {
            gamma_settle_upper_quantile(0.5 * w->df, p, 0.5 * x, &half);
            x = 2.0 * half;
        } else if (gamma_upper_quantile_below_normal(0.5 * w->df, p, &half) == 0) {
            x = 2.0 * half;
            st = 0;
        }
    } else {
        st = noncentral_solve(w, chisq_nc_initial_guess, &x);
        // A quantile far into the lower tail (df well below 1), decades below the Patnaik
        // start: again from the leading term of F near 0, with wide factors.
        if (st != 0 && p > 0.5) st = noncentral_solve(w, chisq_nc_lower_start, &x);
    }
    w->x = st == 0 ? x : MISSING_VALUE;
    return st;
}

}  // namespace

double log_gamma_density_exact(double x, double a) {
    if (a >= 10.0) return log_gamma_density_stirling(x, a);
    return (a - 1.0) * std::log(x) - x - log_gamma(a);
}

bool chisq_nc_negligible(double x, double df, double nc) {
    return nc * (1.0 + x / df) < NC_NEGLIGIBLE;
}

// From this argument on the scaled Bessel factor is formed by its expansions.
constexpr double SCALED_BESSEL_MIN_Z = 1e4;

namespace {
// The density at a large order (8z < (2 nu)^2, so nu > 141) by the Debye expansion of
// I_nu(nu t), t = z/nu, s = sqrt(1 + t^2): its exponent nu (s + ln(t/(1 + s))) meets
// -z + (nu/2) ln(x/nc) - (sqrt(x) - sqrt(nc))^2/2 in
//     nu (ln u - u + 1) - (A - 2 nu)(u - 1)^2/(2u),   A = nu (1 + s), u = x/A
// (by x nc = A (A - 2 nu)), each part formed without cancellation:
//     ln f = that - ln(2 pi nu s)/2 + ln(sum_k u_k(1/s)/nu^k) - ln 2.
int nc_log_density_debye(double x, double nu, double nc, double* out) {
    constexpr double TWO_PI = 6.283185307179586;
    const double root = std::sqrt(nu * nu + x * nc);  // nu s
    const double a = nu + root;
    const double a_minus_2nu = x * nc / (root + nu);
    // x - A; above nu by (x^2 - 2 nu x - x nc)/((x - nu) + root), x - 2 nu - nc exact near 0
    const double x_minus_a =
        x > nu ? x * ((x - nc) - 2.0 * nu) / ((x - nu) + root) : x - a;
    const double e = x_minus_a / a;  // u - 1
    const double u = x / a;
    const double sv = root / nu;  // s
    const double p = 1.0 / sv, p_sq = p * p;
    double sum = 1.0, p_pow = 1.0, nu_pow = 1.0;
    const double* c = debye_coefficients;
    for (int32_t k = 1; k <= BESSEL_I_DEBYE_TERMS; ++k) {
        p_pow *= p;
        nu_pow *= nu;
        double v = c[k];
        for (int32_t j = k - 1; j >= 0; --j) v = v * p_sq + c[j];
        sum += v * p_pow / nu_pow;
        c += k + 1;
    }
    const double core = nu * log1p_minus(e) - a_minus_2nu * e * e / (2.0 * u);
    const double l = core - 0.5 * std::log(TWO_PI * root) + std::log(sum) - LN2;
    if (!std::isfinite(l)) return -1;
    *out = l;
    return 0;
}
}  // namespace

int chisq_nc_log_density_far(double x, double df, double nc, double* out) {
    constexpr double TWO_PI = 6.283185307179586;
    const double z = std::sqrt(x * nc);
    const double nu = 0.5 * df - 1.0;
    const double mu4 = 4.0 * nu * nu;
    if (!(x > 0.0 && nc > 0.0 && z < DBL_MAX_VALUE)) return -1;
    if (8.0 * z < mu4) {
        // a large order: where z or (nu/2) ln(x/nc) reach 1e4, whose roundings the old form
        // kept
        const double half_log_ratio = 0.5 * nu * std::fabs(std::log(x) - std::log(nc));
        if (nu >= 35.0 && (z >= SCALED_BESSEL_MIN_Z || half_log_ratio >= SCALED_BESSEL_MIN_Z))
            return nc_log_density_debye(x, nu, nc, out);
        return -1;
    }
    if (!(z >= SCALED_BESSEL_MIN_Z)) return -1;
    // I_nu(z) e^-z = (2 pi z)^-1/2 sum_k (-1)^k a_k(nu)/z^k (the e^-2z part of I_-nu lies far
    // below the last digit): the terms fall at least like 1/k!.
    double sum = 1.0, term = 1.0;
    bool settled = false;
    for (int32_t k = 1; k <= 60; ++k) {
        const double odd = 2.0 * k - 1.0;
        term *= -(mu4 - odd * odd) / (8.0 * k * z);
        sum += term;
        if (std::fabs(term) <= 1e-17 * std::fabs(sum)) {
            settled = true;
            break;
        }
    }
    if (!settled || !(sum > 0.0)) return -1;
    const double bessel = std::log(sum) - 0.5 * std::log(TWO_PI * z);
    const double diff = x - nc;
    const double d = diff / (std::sqrt(x) + std::sqrt(nc));  // sqrt(x) - sqrt(nc)
    const double log_ratio =
        std::fabs(diff) < 0.5 * nc ? log_one_plus(diff / nc) : std::log(x) - std::log(nc);
    *out = 0.5 * nu * log_ratio - 0.5 * d * d - LN2 + bessel;
    return 0;
}

// Below order 0 both terms of the recurrence are positive, so nothing cancels.
int chisq_log_bessel_i(double nu, double z, double* out) {
    if (nu >= 0.0) {
        BesselIWork b{};
        b.x = z;
        b.order = nu;
        b.output_form = BESSEL_I_OUTPUT_LOG;
        int st = bessel_i_log(&b);
        if (st != 0) return st;
        *out = b.result;
        return 0;
    }
    if (!(z > 0.0)) return 1;  // I_nu(0) is infinite for -1 < nu < 0
    BesselIWork b1{};
    b1.x = z;
    b1.order = nu + 1.0;
    b1.output_form = BESSEL_I_OUTPUT_LOG;
    int st = bessel_i_log(&b1);
    if (st != 0) return st;
    BesselIWork b2{};
    b2.x = z;
    b2.order = nu + 2.0;
    b2.output_form = BESSEL_I_OUTPUT_LOG;
    st = bessel_i_log(&b2);
    if (st != 0) return st;
    const double l1 = b1.result, l2 = b2.result;
    const double m = l1 > l2 ? l1 : l2;
    *out = m + std::log(exp_or_raise(l2 - m) + (2.0 * (nu + 1.0) / z) * exp_or_raise(l1 - m));
    return 0;
}


int chisq_nc_series(ChisqWork* w) {
    const double x = w->x, df = w->df, nc = w->nc;
    if (!(x >= 0.0) || !(df > 0.0) || !(nc >= 0.0)) return 1;
    const double lambda = 0.5 * nc, y = 0.5 * x, k = 0.5 * df;
    if (y == 0.0) return 1;

    // Centre index: below the Poisson mean, the more so the deeper x lies in the lower tail.
    double j0d = 0.0;
    if (lambda > 0.0) {
        const double m = k + lambda;
        const double f = pow_or_raise(y / m, 0.333333);
        const double g = (1.0 + lambda / m) * 0.11111111111 / m;
        const double e = -1.2 * (lambda / m) * (f - 1.0 + g) / std::sqrt(g);
        j0d = std::trunc(lambda / (1.0 + (0.5 / std::sqrt(lambda)) * (e > 1.0 ? e : 1.0)));
        if (!(j0d <= 2147483647.0)) return 1;
    }
    const int32_t j0 = truncate_to_i32(j0d);

    GammaWork gw{};
    gw.mode = GAMMA_MODE_TAILS;
    gw.x = y;
    gw.shape = k + j0;
    gw.tol = w->tol;
    if (gamma_compute(&gw) != 0) return 1;
    if (lambda == 0.0) {
        w->log_lower = gw.log_lower;
        w->log_upper = gw.log_upper;
        w->log_density = gw.log_density - LN2;
        return 0;
    }

    // g_j = y^(k+j) e^-y / Gamma(k+j+1), kept relative to e^s; the weights are exact.
    const double log_g0 = std::log(y / (k + j0)) + gw.log_density;
    if (!(std::fabs(log_g0) < 2147483647.0)) return 1;
    double s = truncate_to_i32(log_g0);
    const double log_w0 = j0 * std::log(lambda) - lambda - log_gamma(j0 + 1.0);
    if ((log_g0 - s) + log_w0 <= EXP_UNDERFLOW) return 1;

    double g_back = exp_or_raise(log_g0 - s), g_fwd = g_back;
    double w_back = exp_or_raise(log_w0), w_fwd = w_back;
    double cum_back = 0.0, cum_fwd = 0.0, t_back = 0.0, t_fwd = 0.0;
    int32_t j_back = j0, j_fwd = j0;
    int32_t count = 1;
    for (;;) {
        // P(k + j) = P(k + j0) + G_j below j0 and P(k + j0) - H_j above it. Once the backward
        // side has reached j = 0 its remainder is exactly zero.
        double term_back = 0.0;
        if (j_back > 0) {
            g_back *= (k + j_back) / y;
            cum_back += g_back;
            w_back *= j_back / lambda;
            --j_back;
            term_back = w_back * cum_back;
            t_back += term_back;
            ++count;
        }
        cum_fwd += g_fwd;
        w_fwd *= lambda / (j_fwd + 1.0);
        g_fwd *= y / (k + j_fwd + 1.0);
        ++j_fwd;
        double term_fwd = w_fwd * cum_fwd;
        t_fwd -= term_fwd;
        ++count;

        if (g_back > TERM_BIG || g_fwd > TERM_BIG) {
            const double h = std::log(cum_back > cum_fwd ? cum_back : cum_fwd);
            const double f = exp_or_raise(-h);
            g_back *= f;
            g_fwd *= f;
            cum_back *= f;
            cum_fwd *= f;
            t_back *= f;
            t_fwd *= f;
            term_back *= f;
            term_fwd *= f;
            s += h;
        }
        if (term_back + term_fwd < w->tol * std::fabs(t_back + t_fwd)) {
            if (count >= SERIES_MAX_COUNT) return -1;
            break;
        }
        if (count >= SERIES_MAX_COUNT) return -1;
    }

    const double total = t_back + t_fwd;
    const double d = std::fabs(total);
    const double l = d == 0.0 ? NUMERIC_LOG_ZERO : s + std::log(d);
    const double sigma = total > 0.0 ? 1.0 : -1.0;
    double lf = 0.0, ls = 0.0;
    if (log_shift(gw.log_lower, l, sigma, &lf) != 0) return 1;
    if (log_shift(gw.log_upper, l, -sigma, &ls) != 0) return 1;
    w->log_lower = lf;
    w->log_upper = ls;
    return 0;
}

int chisq_nc_integrand(double t, void* user, double* value) {
    auto* w = static_cast<ChisqWork*>(user);
    IntegratorWork* iw = w->integrator;
    iw->end_fail = 0;
    const double z = std::sqrt(w->nc * t);
    const double d = w->sqrt_nc - std::sqrt(t);
    const double l0 = w->half_order * (std::log(t) - std::log(w->nc)) - 0.5 * d * d;
    double lb = 0.0;
    int st = chisq_log_bessel_i(w->bessel_order, z, &lb);
    if (st != 0) return st;
    const double l = lb - z + l0;  // ln of twice the density
    // Twice the density was formed: the halving is exact.
    if (integrator_relative_value(iw, l, 1, value) != 0) return 1;
    *value *= 0.5;
    return 0;
}

int chisq_tail_log(ChisqWork* w) {
    const double x = w->x, df = w->df, nc = w->nc;
    if (!(x > 0.0) || !(df > 0.0) || !(nc >= 0.0)) return 1;
    if (!std::isfinite(x) || !std::isfinite(df) || !std::isfinite(nc)) return 1;
    // The central tails serve every df the handler accepts; the gamma kernel's small-shape
    // series is exact there.
    if (nc == 0.0 || chisq_nc_negligible(x, df, nc)) return central_tails(w);
    if (!(df >= MIN_DF)) return 1;
    const double sum = df + nc;
    const double e = (nc / sum + 1.0) * 0.2222222222222222 / sum;
    w->lower_integral = (std::sqrt(x / sum) - 1.0 + e) / std::sqrt(e) <= -2.0;
    if (nc <= CHISQ_SERIES_MAX_NC) {
        if (chisq_nc_series(w) == 0) return 0;
    } else {
        // The walk while it is short; the contour integral, whose cost does not grow with nc,
        // beyond that.
        double j_first = 0.0, steps = 0.0;
        wide_walk(w, &j_first, &steps);
        const bool walk_first = steps <= CONTOUR_WALK_STEPS;
        if (walk_first && nc_series_wide(w) == 0) return 0;
        if (nc_tail_contour(w) == 0) return 0;
        if (!walk_first && nc_series_wide(w) == 0) return 0;
    }
    return nc_tail_integral(w);
}

int chisq_solver_eval(QuantileSolverState* s) {
    auto* w = static_cast<ChisqWork*>(s->user);
    w->x = s->x;
    return chisq_tail_log(w);
}

int chisq_nc_solver_eval(QuantileSolverState* s) {
    auto* w = static_cast<ChisqWork*>(s->user);
    w->x = s->x;
    return chisq_tail_log(w);
}

int chisq_initial_guess(QuantileSolverState* s) {
    auto* w = static_cast<ChisqWork*>(s->user);
    const double df = w->df, p = w->p_upper;
    // Wilson-Hilferty: the cube root of x/df is nearly normal.
    const double z = normal_quantile(p);
    const double c = 0.2222222222222222 / df;
    const double t = 1.0 - c - z * std::sqrt(c);
    double start = t > 1e-8 ? df * t * t * t : 0.0;
    // Near 0 the lower tail is (x/2)^(df/2)/Gamma(df/2 + 1): start from that asymptote with
    // the lower-tail probability 1 - p.
    if (start <= 0.0) {
        start = 2.0 * exp_or_raise((log_one_plus(-p) + log_gamma(0.5 * df + 1.0)) / (0.5 * df));
    }
    if (start <= 0.0) start = df;
    w->grow = 1.5;
    w->shrink = 0.7;
    s->start = start;
    s->grow = df >= 0.5 ? 1.5 : 5.0;
    s->shrink = df >= 0.5 ? 0.7 : 0.2;
    return 0;
}

int chisq_nc_initial_guess(QuantileSolverState* s) {
    auto* w = static_cast<ChisqWork*>(s->user);
    const double df = w->df, nc = w->nc;
    // Patnaik: c times a central chi-square with (df + nc)/c degrees of freedom.
    const double c = 1.0 + nc / (df + nc);
    w->df = (df + nc) / c;
    double x = 0.0;
    double start;
    if (central_solve(w, &x) == 0) {
        w->x = x;
        start = c * x;
    } else {
        w->x = MISSING_VALUE;
        const double z = normal_quantile(w->p_upper);
        start = std::fabs(1.0 - 0.222222222222222 * c + z * std::sqrt(2.0 * c));
    }
    w->df = df;
    w->grow = 1.5;
    w->shrink = 0.7;
    if (nc > CHISQ_SERIES_MAX_NC) {
        // The law is some sqrt(2(df + 2nc))/(df + nc) wide relative to its mean, and the start
        // lies well within that of the quantile: factors of 1.5 would put the bracket's second
        // point hundreds of widths out (ln S near -25000 at nc = 1e6), where every tail costs
        // the most and the secant creeps back. Three widths bracket it.
        const double spread = std::sqrt(2.0 * (df + 2.0 * nc)) / (df + nc);
        if (3.0 * spread < 0.5) {
            w->grow = 1.0 + 3.0 * spread;
            w->shrink = 1.0 / w->grow;
        }
        // One Newton step in ln x on the logit ln F - ln S from Patnaik's start (some 1e-4
        // widths off at the median), whose slope x f (1/F + 1/S) comes with the density: the
        // solver's first point then meets its tolerance, where from Patnaik's start it takes
        // a bracketing point and two secant steps more.
        if (w->x != MISSING_VALUE && start > 0.0) {
            ChisqWork probe = *w;
            probe.x = start;
            double ld = 0.0;
            const double lx = std::log(start);
            if (chisq_tail_log(&probe) == 0 && nc_log_density(start, df, nc, &ld) == 0 &&
                probe.log_lower < 0.0 && probe.log_upper < 0.0 &&
                ld + lx - std::fmin(probe.log_lower, probe.log_upper) < 700.0) {
                const double p = w->p_upper;
                const double target = log_one_plus(-p) - std::log(p);
                const double slope = exp_or_raise(ld + lx - probe.log_lower) +
                                     exp_or_raise(ld + lx - probe.log_upper);
                double step = (target - (probe.log_lower - probe.log_upper)) / slope;
                if (step > spread) step = spread;
                if (step < -spread) step = -spread;
                if (slope > 0.0 && std::isfinite(step)) {
                    start *= exp_or_raise(step);
                    // What the step leaves is far below the step: a bracket of four steps
                    // crosses, and the secant between its ends lands close.
                    const double factor = 1.0 + 4.0 * std::fabs(step);
                    if (std::fabs(step) > 1e-9 && factor < w->grow) {
                        w->grow = factor;
                        w->shrink = 1.0 / factor;
                    }
                }
            }
        }
    }
    s->start = start;
    s->grow = w->grow;
    s->shrink = w->shrink;
    return 0;
}

int chisq_compute(ChisqWork* w) {
    const int32_t mode = w->mode;
    if (mode == 0 || (mode & ~0xF) != 0) return 1;
    if (!(w->tol >= CHISQ_MIN_TOL)) w->tol = CHISQ_MIN_TOL;
    const double x_floor = 2.225073858507202e-308 / w->tol;
    if (!(w->x_floor >= x_floor)) w->x_floor = x_floor;

    int st;
    if (mode & CHISQ_MODE_QUANTILE_UPPER) {
        st = upper_quantile(w);
    } else if (mode & CHISQ_MODE_QUANTILE_LOWER) {
        st = lower_quantile(w);
    } else {
        if ((mode & CHISQ_MODE_TAILS) && chisq_tail_log(w) != 0) return 1;
        if (mode & CHISQ_MODE_DENSITY) return log_density(w);
        return 0;
    }
    w->mode = mode;
    return st;
}
