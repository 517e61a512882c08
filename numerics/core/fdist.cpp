#include "numerics/core/fdist.hpp"

#include <cmath>

#include "frame/elementary_math.hpp"
#include "frame/host_records.hpp"
#include "numerics/core/beta.hpp"
#include "numerics/core/chisq.hpp"
#include "numerics/core/gamma.hpp"
#include "numerics/core/log1p_expm1.hpp"
#include "numerics/core/normal.hpp"
#include "numerics/core/special.hpp"
#include "platform/truncate.hpp"

namespace {

constexpr double MAX_DF = 2147483647.0;
constexpr double EXP_UNDERFLOW = -708.3964185;
constexpr double EXP_OVERFLOW = 709.782712893384;
constexpr int32_t SERIES_MAX_TERMS = 1000;
constexpr int32_t DENSITY_MAX_TERMS = 1001;
constexpr double DENSITY_TERMS_LIMIT = 200001.0;
constexpr double EPS16 = 1.110223024625157e-16;
constexpr double LOWER_P_MAX = 0.9999999894632878;
// Longest walk of the lower tail's own mixture at nc <= 500 (at most from above the Poisson
// mean down to 0), and of either tail's above it: beyond that the integral, whose cost does not
// grow with nc, is the cheaper.
constexpr double LOWER_SUM_MAX_TERMS = 2000.0;
constexpr double WIDE_MAX_STEPS = 2500.0;
constexpr double PI = 3.141592653589793;
// The contour integral above FDIST_SERIES_MAX_NC: least width of its integrand in s about 1
// (relative), least distance of the branch point from the circle in the integrand's widths,
// and the walk of the mixture up to which the walk is the cheaper.
constexpr double F_CONTOUR_MIN_WIDTH = 1e-12;
constexpr double F_CONTOUR_BRANCH_WIDTHS = 12.0;
constexpr double F_CONTOUR_WALK_STEPS = 600.0;

// A power-law start this much farther out than the cube-root one replaces it.
constexpr double FAR_START_FACTOR = 1e8;
// Denominator degrees of freedom above which the power-law start keeps its - r.
constexpr double FAR_START_EXACT_DF2 = 1e6;
// Twice the relative effect of a noncentrality below which it changes nothing.
constexpr double NC_NEGLIGIBLE = 2e-17;

bool valid_df(double df) { return df > FDIST_MIN_DF && df < INFINITY; }

// ln(1 + t)/t, 1 - t/2 where that is exact.
double log_one_plus_ratio(double t) { return t < 1e-8 ? 1.0 - 0.5 * t : log_one_plus(t) / t; }

// Central tails for one degree of freedom beyond 2^31 - 1 and far above the other, by the
// beta kernel's gamma form, whose variable v = M'·(-ln(1 - y)) is formed from x, df1 and df2
// (y itself can underflow or round away the digits that v keeps). 0, or 1 out of its reach.
int central_tails_gamma_form(FdistWork* w) {
    const double x = w->x, d1 = w->df1, d2 = w->df2;
    const double a = 0.5 * d1, b = 0.5 * d2;
    int st;
    if (d2 >= d1) {
        // F(x) = I_y(a, b), -ln(1 - y) = ln(1 + x df1/df2).
        const double v = x * a * (1.0 + (a - 1.0) / d2) * log_one_plus_ratio(x * (d1 / d2));
        st = beta_gamma_form_tails(a, b, v, &w->log_lower, &w->log_upper);
    } else {
        // S(x) = I_(1-y)(b, a), -ln y = ln(1 + df2/(df1 x)).
        const double v = (b / x) * (1.0 + (b - 1.0) / d1) * log_one_plus_ratio((d2 / d1) / x);
        st = beta_gamma_form_tails(b, a, v, &w->log_upper, &w->log_lower);
    }
    if (st != 0) return 1;
    return fdist_log_density(x, d1, d2, 0.0, &w->log_density);
}

// Central tails from the beta kernel, on the side of the median where the beta point is small.
int central_tails(FdistWork* w) {
    const double x = w->x, d1 = w->df1, d2 = w->df2;
    if (std::fmax(d1, d2) > MAX_DF && central_tails_gamma_form(w) == 0) return 0;
    const double r = d2 / d1, d = x + r;
    BetaWork b{};
    b.mode = BETA_MODE_TAILS;
    b.tol = w->tol;
    const bool flip = x > r;
    if (flip) {
        b.x = r / d;
        b.a = 0.5 * d2;
        b.b = 0.5 * d1;
    } else {
        b.x = x / d;
        b.a = 0.5 * d1;
        b.b = 0.5 * d2;
    }
    if (beta_compute(&b) != 0) return 1;
    w->log_lower = flip ? b.log_upper : b.log_lower;
    w->log_upper = flip ? b.log_lower : b.log_upper;
    w->log_density = b.log_density + (std::log(r) - 2.0 * std::log(d));
    return 0;
}

// The beta point y = df1 x/(df2 + df1 x) and t = 1 - y, each by the form that avoids
// cancellation.
void beta_point(const FdistWork* w, double* y, double* t) {
    const double x = w->x, d1 = w->df1, d2 = w->df2;
    if (d1 < d2) {
        const double e = x * d1 / d2;
        *y = e / (1.0 + e);
        *t = 1.0 / (1.0 + e);
    } else {
        const double r = d2 / d1;
        *y = x / (x + r);
        *t = r / (x + r);
    }
}

// ln g = ln(y^aj (1-y)^b/(aj B(aj, b))) and the beta kernel's record at (aj, b), on the side
// where its point is the smaller of y and t = 1 - y (flip: the mirrored law at t).
double beta_term_setup(double y, double t, double aj, double b, bool flip, double tol,
                       BetaWork* bw) {
    *bw = BetaWork{};
    bw->mode = BETA_MODE_TAILS;
    bw->tol = tol;
    if (flip) {
        bw->x = t;
        bw->a = b;
        bw->b = aj;
        return log_one_plus(-t) * aj + std::log(t) * b - std::log(aj) - log_beta(b, aj);
    }
    bw->x = y;
    bw->a = aj;
    bw->b = b;
    return std::log(y) * aj + log_one_plus(-y) * b - std::log(aj) - log_beta(aj, b);
}

// Noncentral tails by the Poisson-weighted series of beta tails about j0 = [1.16 nc/2],
// I_y(a + j + 1, b) = I_y(a + j, b) - g_j. 0, or 1 when the integral is to be used.
int nc_series(FdistWork* w) {
    const double a = 0.5 * w->df1, b = 0.5 * w->df2, lambda = 0.5 * w->nc;
    double y, t;
    beta_point(w, &y, &t);
    if (!(y > 0.0 && t > 0.0)) return 1;
    const double j0d = std::trunc(1.16 * lambda);
    if (!(j0d <= 2147483647.0)) return 1;
    const int32_t j0 = truncate_to_i32(j0d);
    const double aj = a + j0;

    BetaWork bw;
    const bool flip = y > t;
    double log_g = beta_term_setup(y, t, aj, b, flip, w->tol, &bw);
    // A term beyond the double range (far in a tail of a large df2) is carried relative to
    // e^scale; the terms of the series stay within a few hundred orders of it.
    double scale = 0.0;
    if (!(log_g >= EXP_UNDERFLOW && log_g <= EXP_OVERFLOW)) {
        if (!std::isfinite(log_g)) return 1;
        scale = log_g;
    }
    if (beta_compute(&bw) != 0) return 1;
    const double log_i0 = flip ? bw.log_upper : bw.log_lower;
    const double log_c0 = flip ? bw.log_lower : bw.log_upper;

    const double log_w0 = j0 * std::log(lambda) - lambda - log_gamma(j0 + 1.0);
    if (log_w0 < EXP_UNDERFLOW) return 1;

    const double tol = w->tol;
    double g_back = exp_or_raise(log_g - scale), g_fwd = g_back;
    double w_back = exp_or_raise(log_w0), w_fwd = w_back;
    double cum_back = 0.0, cum_fwd = 0.0, total = 0.0;
    double term_back = 0.0, term_fwd = 0.0;
    int32_t j_back = j0, j_fwd = j0;
    bool back_on = j0 > 0, fwd_on = true;
    int32_t terms = 0;
    bool settled = false;
    while (terms < SERIES_MAX_TERMS) {
        if (back_on) {
            g_back *= (a + j_back) / ((a + b + j_back - 1.0) * y);
            cum_back += g_back;
            w_back *= j_back / lambda;
            --j_back;
            term_back = w_back * cum_back;
            total += term_back;
            ++terms;
            // At j = 0 the backward side is complete: its remainder is zero.
            if (j_back == 0) term_back = 0.0;
            back_on = j_back > 0 && std::fabs(term_back) > tol * std::fabs(total);
        }
        if (fwd_on && terms < SERIES_MAX_TERMS) {
            w_fwd *= lambda / (j_fwd + 1.0);
            cum_fwd += g_fwd;
            term_fwd = -w_fwd * cum_fwd;
            total += term_fwd;
            g_fwd *= (a + b + j_fwd) * y / (a + j_fwd + 1.0);
            ++j_fwd;
            ++terms;
            fwd_on = std::fabs(term_fwd) > tol * std::fabs(total);
        }
        if (tol * std::fabs(total) >= std::fabs(term_back) + std::fabs(term_fwd)) {
            settled = true;
            break;
        }
        // Each side has stopped on its own test: the last terms are each within tol·|T|.
        if (!back_on && !fwd_on) {
            settled = true;
            break;
        }
    }
    if (!settled || total == 0.0) return 1;

    const double sigma = total > 0.0 ? 1.0 : -1.0;
    const double log_t = std::log(std::fabs(total)) + scale;
    double lf = 0.0, ls = 0.0;
    if (log_shift(log_i0, log_t, sigma, &lf) != 0) return 1;
    if (log_shift(log_c0, log_t, -sigma, &ls) != 0) return 1;
    w->log_lower = lf;
    w->log_upper = ls;
    return 0;
}

// About the length of nc_mixture_sum's walk: 2·(9 sqrt(j*) + 10), j* its peak index.
double mixture_walk_steps(const FdistWork* w, double y) {
    const double a = 0.5 * w->df1, b = 0.5 * w->df2, c = 0.5 * w->nc * y;
    const double j_star = 0.5 * ((c - a) + std::sqrt((c - a) * (c - a) + 4.0 * c * (a + b)));
    return 2.0 * (9.0 * std::sqrt(j_star + 1.0) + 10.0);
}

// A tail as its own Poisson mixture, F = sum_j w_j I_j or S = sum_j w_j C_j (I_j = I_y(a + j, b),
// C_j = 1 - I_j, g_j = y^(a+j) (1-y)^b/((a+j) B(a+j, b))), summed in the direction in which it
// only adds: I_j = I_(j+1) + g_j from the top down, C_(j+1) = C_j + g_j from the bottom up. The
// series about j0 forms F as I_y(a + j0, b) plus corrections, whose terms, some 1/y apart,
// leave the double range far in the lower tail (the quantiles near 0 of a small df1), and above
// nc = 500 its walk from 1.16·lambda down to the peak costs more than the integral. The terms
// peak at j*, where j*(a + j*) = lambda·y·(a + b + j*), some sqrt(j*) wide; the sum starts 9
// widths beyond it. Its remainders are bounded by geometric series through the ratio of
// neighbouring terms, (lambda/(j + 1))·I_(j+1)/I_j upward and (j/lambda)·I_(j-1)/I_j downward
// (C likewise), whose second factors are monotone in j by I_j/g_j = 2F1(a + b, 1; a + 1; y)
// and C_j/g_j = ((a + j)/b)·2F1(a + b + j, 1; b + 1; 1 - y): for C always, for I when b >= 1;
// for b < 1, I_(j+1)/I_j is at most y, and the lower sum runs down to j = 0, where nothing
// remains. Where the top's bound reaches 1 it moves above the Poisson mean (ratio at most
// lambda/(j + 1)). (A start far beyond the terms that matter begins from logs of thousands,
// whose roundings would reach the tail.) 0 with the tails; 1 out of reach or beyond max_steps.
int nc_mixture_sum(FdistWork* w, double y, double t, bool lower, double max_steps) {
    if (!(y > 0.0 && t > 0.0)) return 1;
    const double a = 0.5 * w->df1, b = 0.5 * w->df2, lambda = 0.5 * w->nc;
    const double c = lambda * y;
    const double j_star = 0.5 * ((c - a) + std::sqrt((c - a) * (c - a) + 4.0 * c * (a + b)));
    const double width = 9.0 * std::sqrt(j_star + 1.0) + 10.0;
    const bool flip = y > t;
    double log_g = 0.0, log_tail = 0.0;
    // ln g_j and ln I_j (or ln C_j), by the beta kernel on the side where its point is small
    auto first_terms = [&](double j) {
        BetaWork bw;
        log_g = beta_term_setup(y, t, a + j, b, flip, w->tol, &bw);
        if (beta_compute(&bw) != 0) return false;
        log_tail = flip == lower ? bw.log_upper : bw.log_lower;
        return log_tail > -DBL_MAX_VALUE && log_g - log_tail < 700.0;
    };
    // the first index and the bound on the ratio of the terms beyond it
    // the lower sum for b < 1 has no bound below the peak: it runs to j = 0
    const bool to_zero = lower && b < 1.0;
    auto walk = [&](double j) { return to_zero ? j : j - j_star + width; };
    double j, r;
    if (lower) {
        j = std::floor(j_star + width);
        if (!(walk(j) <= max_steps) || !first_terms(j)) return 1;
        r = (lambda / (j + 1.0)) * (b >= 1.0 ? 1.0 - exp_or_raise(log_g - log_tail) : y);
        if (!(r < 1.0)) {
            j = std::floor(lambda + 9.0 * std::sqrt(lambda) + 10.0);
            if (!(walk(j) <= max_steps) || !first_terms(j)) return 1;
            r = lambda / (j + 1.0);
        }
    } else {
        j = std::floor(j_star - width);
        if (j < 0.0) j = 0.0;
        if (!(j_star - j + width <= max_steps) || !first_terms(j)) return 1;
        const double g_below = exp_or_raise(log_g - log_tail) * (a + j) / ((a + b + j - 1.0) * y);
        r = j > 0.0 ? (j / lambda) * (1.0 - g_below) : 0.0;
        if (!(r < 1.0)) return 1;
    }
    const double log_w = log_gamma_density_exact(lambda, j + 1.0);

    // The tail, g and the weight relative to their values at the first index (times e^scale).
    const double tol = w->tol;
    double tail = 1.0, g = exp_or_raise(log_g - log_tail), wt = 1.0, sum = 1.0, scale = 0.0;
    double far_rest = r / (1.0 - r);
    bool settled = false;
    for (double steps = 0.0; steps <= max_steps; steps += 1.0) {
        // the ratio of the next term to the last, as n/d
        double term, n = 1.0, d = 0.0;
        if (lower) {
            if (j == 0.0) {
                settled = true;
                break;
            }
            g *= (a + j) / ((a + b + j - 1.0) * y);
            tail += g;
            wt *= j / lambda;
            j -= 1.0;
            term = wt * tail;
            sum += term;
            if (!to_zero && j <= j_star) {
                n = j * (tail + g * ((a + j) / ((a + b + j - 1.0) * y)));
                d = lambda * tail;
            }
        } else {
            tail += g;
            g *= (a + b + j) * y / (a + j + 1.0);
            wt *= lambda / (j + 1.0);
            j += 1.0;
            term = wt * tail;
            sum += term;
            if (j >= j_star) {
                n = lambda * (tail + g);
                d = (j + 1.0) * tail;
            }
        }
        if (n < d && term * n < (d - n) * tol * sum) {
            settled = true;
            break;
        }
        if (!mixture_keep_in_range(&tail, &g, &wt, &sum, &far_rest, &scale)) return 1;
    }
    if (!settled || !(far_rest < tol * sum) || !std::isfinite(sum)) return 1;
    double l = log_w + log_tail + scale + std::log(sum);
    if (l > 0.0) l = 0.0;
    store_log_tails(l, lower, &w->log_lower, &w->log_upper);
    return 0;
}

// The circle of the noncentral F contours: X = nc/2, mu = df1/2, b = df2/2, kappa = x df1/df2,
// the radius c and, on it, beta = kappa c/w0, w0 = 1 + kappa (1 - c), and the width of the
// normal curve in theta.
struct ContourCircle {
    double X, mu, b, kappa, k1;
    double c, one_c, w0, beta, x_c, width, g2;
};

// kappa and the saddle of phi on the real axis, the positive root of
// kappa (mu + b) s^2 + (X kappa - mu (1 + kappa)) s - X (1 + kappa). False where out of range.
bool contour_saddle(double x, double d1, double d2, double nc, ContourCircle* k, double* s0) {
    k->X = 0.5 * nc;
    k->mu = 0.5 * d1;
    k->b = 0.5 * d2;
    k->kappa = d1 < d2 ? x * d1 / d2 : x / (d2 / d1);
    if (!(k->kappa > 0.0 && k->kappa < 1e300)) return false;
    const double X = k->X, mu = k->mu, kappa = k->kappa;
    k->k1 = 1.0 + kappa;
    const double qa = kappa * (mu + k->b), qb = X * kappa - mu * k->k1, qc = X * k->k1;
    const double disc = std::sqrt(qb * qb + 4.0 * qa * qc);
    if (!(disc < DBL_MAX_VALUE)) return false;
    *s0 = qb >= 0.0 ? 2.0 * qc / (qb + disc) : (disc - qb) / (2.0 * qa);
    return true;
}

// The circle of radius c: false where c is out of range, the curve too narrow to sum or the
// branch point 1 + 1/kappa fewer than F_CONTOUR_BRANCH_WIDTHS widths off the real axis.
bool contour_circle(double c, ContourCircle* k) {
    if (!(c > 0.25 && c < 4.0)) return false;
    k->c = c;
    k->one_c = 1.0 - c;  // exact
    k->w0 = 1.0 + k->kappa * k->one_c;
    if (!(k->w0 > 0.0)) return false;
    const double beta = k->kappa * c / k->w0;
    k->beta = beta;
    k->x_c = k->X / c;
    const double spread = k->x_c + k->b * beta * (1.0 + beta);
    if (!(spread >= 100.0 && spread < DBL_MAX_VALUE)) return false;
    k->width = 1.0 / std::sqrt(spread);
    const double z = 1.0 / (2.0 * beta * (1.0 + beta));
    const double branch = log_one_plus(z + std::sqrt(z * (2.0 + z)));
    if (!(branch >= F_CONTOUR_BRANCH_WIDTHS * k->width)) return false;
    k->g2 = 2.0 * beta * (1.0 + beta);
    return true;
}

// At angle t on the circle: sin, cos, 1 - cos and e^(phi - phi(c)) as er + i ei.
inline void contour_phase(const ContourCircle& k, double t, double* sn, double* cs, double* omc,
                          double* er, double* ei) {
    *sn = std::sin(t);
    *cs = std::cos(t);
    const double sh = std::sin(0.5 * t);
    *omc = 2.0 * sh * sh;
    const double re = -k.x_c * *omc - 0.5 * k.b * log_one_plus(k.g2 * *omc);
    const double im =
        -k.x_c * *sn - k.mu * t + k.b * std::atan2(k.beta * *sn, 1.0 + k.beta * *omc);
    const double e = std::exp(re);
    *er = e * std::cos(im);
    *ei = e * std::sin(im);
}

// The trapezoid rule in the angle over half the circle, of a curve symmetric about 0 whose
// node at 0 is `centre`: nodes at m h (the coarse rule) and at (m - 1/2) h, until both fall
// below 1e-2 tol of the sum. The rule's error falls geometrically in 1/h: the fine one's is
// about the square of the coarse one's, which the two show (beside roundings that reach some
// 1e-13 of the sum in the phase, near X/c + b beta times the angle), so their agreement to
// sqrt(tol) is enough. The fine sum in *fine; false where it does not settle or agree.
template <class Value>
bool contour_trapezoid(const Value& value, double centre, double h, double width, double tol,
                       double* fine) {
    double coarse = centre, mid = 0.0;
    int32_t quiet = 0;
    bool settled = false;
    for (int32_t m = 1; m <= 1000; ++m) {
        const double t = m * h;
        if (t >= 3.0 || t > 20.0 * width) break;
        const double gm = value(t - 0.5 * h), g = value(t);
        if (!std::isfinite(g) || !std::isfinite(gm)) return false;
        coarse += g;
        mid += gm;
        quiet = std::fabs(g) + std::fabs(gm) <= 1e-2 * tol * std::fabs(coarse) ? quiet + 1 : 0;
        if (quiet >= 2 && t > 4.0 * width) {
            settled = true;
            break;
        }
    }
    if (!settled) return false;
    *fine = 0.5 * (coarse + mid);
    return std::fabs(coarse - *fine) <= std::sqrt(tol) * std::fabs(*fine);
}

// Above FDIST_SERIES_MAX_NC with a denominator sharp enough: the smaller tail as a contour
// integral whose cost does not grow with nc. The chi-square numerator's upper tail at
// y = kappa V (kappa = df1 x/df2, V = chi^2(df2)/2 of shape b = df2/2) is its contour integral
// e^(-X-y) (1/2 pi i) Int e^(y s + X/s) s^-mu ds/(1 - s), X = nc/2, mu = df1/2 (see the
// chi-square kernel); the mean over V of e^(-y (1 - s)) is (1 + kappa (1 - s))^-b, so
//     S(x) = e^-X (1/2 pi i) Int_|s|=c e^phi(s) ds/(1 - s),
//     phi(s) = X/s - mu ln s - b ln(1 + kappa (1 - s)),
// on a circle of radius c in (0, 1), and F(x) the same with the opposite sign for c between 1
// and the branch point 1 + 1/kappa. c is the saddle of phi on the real axis (the positive root
// of kappa (mu + b) s^2 + (X kappa - mu (1 + kappa)) s - X (1 + kappa)), held two widths from
// the pole at 1 as in the chi-square kernel. On the circle, with beta = kappa c/w0 and
// w0 = 1 + kappa (1 - c),
//     phi - phi(c) = -(X/c)(1 - cos) - (b/2) ln(1 + 2 beta (1 + beta)(1 - cos))
//                    - i ((X/c) sin + mu theta - b atan2(beta sin, 1 + beta (1 - cos))),
// a normal curve in theta of width 1/sqrt(X/c + b beta (1 + beta)) while the branch point,
// acosh(1 + 1/(2 beta (1 + beta))) off the real axis, lies many widths away: where it does
// not (a denominator spread wider than the numerator's: small df2) the moment series of
// nc_tail_moments serves, else the integral over the numerator. The trapezoid rule in theta
// is checked against the one of half its step (its nodes reused). For a non-integer mu the
// loop runs from -inf below the cut of s^-mu round the circle and back: the rays add below
// e^-X c^-mu (1 + kappa + kappa c)^-b/(pi mu), which is held below tol of the tail. 0 with
// the tails, -1 where it does not serve.
int nc_tail_contour(FdistWork* w) {
    ContourCircle k{};
    double s0 = 0.0;
    if (!contour_saddle(w->x, w->df1, w->df2, w->nc, &k, &s0)) return -1;
    const double X = k.X, mu = k.mu, b = k.b, kappa = k.kappa, k1 = k.k1;
    const double ws = 1.0 + kappa * (1.0 - s0);
    if (!(s0 > 0.0 && ws > 0.0)) return -1;
    const double curv = 2.0 * X / (s0 * s0 * s0) + mu / (s0 * s0) + b * (kappa / ws) * (kappa / ws);
    const double width_s = 1.0 / std::sqrt(curv);
    if (!(width_s > F_CONTOUR_MIN_WIDTH)) return -1;
    const bool upper = s0 < 1.0;
    double c = s0;
    if (upper && c > 1.0 - 2.0 * width_s) c = 1.0 - 2.0 * width_s;
    if (!upper && c < 1.0 + 2.0 * width_s) c = 1.0 + 2.0 * width_s;
    if (!contour_circle(c, &k)) return -1;
    const double one_c = k.one_c, width = k.width;
    const double log_c = std::log(c);
    // phi(1) - phi(c)
    const double above = -X * one_c / c + mu * log_c + b * log_one_plus(kappa * one_c);
    double h = 0.5 * width;
    const double h_pole = 2.0 * PI * std::fabs(log_c) / (above + 45.0);
    if (h_pole < h) h = h_pole;
    if (!(10.0 * width <= 1000.0 * h)) return -1;
    auto value = [&](double t) {
        double sn, cs, omc, er, ei;
        contour_phase(k, t, &sn, &cs, &omc, &er, &ei);
        // ds/dtheta = i c e^(i theta); 1 - s = (1 - c) + c (1 - cos) - i c sin
        const double nr = -c * sn, ni = c * cs;
        const double dr = one_c + c * omc, di = -c * sn;
        const double ar = er * nr - ei * ni, ai = er * ni + ei * nr;
        return (ai * dr - ar * di) / (dr * dr + di * di);
    };
    const double tol = w->tol;
    double fine = 0.0;
    if (!contour_trapezoid(value, 0.5 * c / one_c, h, width, tol, &fine)) return -1;
    const double v = (upper ? fine : -fine) * h / PI;
    if (!(v > 0.0)) return -1;
    double l = std::log(v) - above;
    if (!(l > -DBL_MAX_VALUE)) return -1;
    if (mu != std::floor(mu)) {
        const double log_rays = -X - mu * log_c - b * std::log(k1 + kappa * c) - std::log(PI * mu);
        if (!(log_rays < l + std::log(tol) - 3.0)) return -1;
    }
    if (l > 0.0) l = 0.0;
    store_log_tails(l, !upper, &w->log_lower, &w->log_upper);
    return 0;
}

// ln f(x) by the contour of nc_tail_contour differentiated in x: d phi/d kappa =
// -b (1 - s)/w(s), w(s) = 1 + kappa (1 - s), cancels the pole at 1, so
//     f(x) = mu e^-X (1/2 pi i) Int_|s|=c e^phi(s) ds/w(s),
// on a circle of any radius below the branch point 1 + 1/kappa: the saddle c of phi itself.
// On the circle c e^(i theta)/w = (c/w0) e^(i theta)/(1 + beta (1 - cos) - i beta sin); the
// trapezoid rule in theta and its checks are those of the tails. For a non-integer mu the rays
// along the cut add at most mu e^-X c^-mu (1 + kappa + kappa c)^-b/(pi kappa b). 0 with *out,
// -1 where it does not serve.
int nc_density_contour(double x, double d1, double d2, double nc, double tol, double* out) {
    ContourCircle k{};
    double c = 0.0;
    if (!contour_saddle(x, d1, d2, nc, &k, &c) || !contour_circle(c, &k)) return -1;
    const double X = k.X, mu = k.mu, b = k.b, kappa = k.kappa, k1 = k.k1;
    const double one_c = k.one_c, beta = k.beta, width = k.width;
    const double h = 0.5 * width;
    // Re of e^(phi - phi(c)) e^(i theta)/(1 + beta (1 - cos) - i beta sin)
    auto value = [&](double t) {
        double sn, cs, omc, er, ei;
        contour_phase(k, t, &sn, &cs, &omc, &er, &ei);
        const double nr = er * cs - ei * sn, ni = er * sn + ei * cs;
        const double dr = 1.0 + beta * omc, di = -beta * sn;
        return (nr * dr + ni * di) / (dr * dr + di * di);
    };
    double fine = 0.0;
    if (!contour_trapezoid(value, 0.5, h, width, tol, &fine)) return -1;
    const double v = fine * h / PI;
    if (!(v > 0.0)) return -1;
    const double log_c = std::log(c);
    // mu e^(-X + phi(c)) c/w0, with -X + X/c as X (1 - c)/c (each term is of the size of nc)
    const double log_w0 = log_one_plus(kappa * one_c);
    const double front =
        std::log(mu) + X * one_c / c - mu * log_c - b * log_w0 + log_c - log_w0;
    const double l = front + std::log(v);
    if (!std::isfinite(l)) return -1;
    if (mu != std::floor(mu)) {
        const double log_rays = std::log(mu) - X - mu * log_c - b * std::log(k1 + kappa * c) -
                                std::log(PI * kappa * b);
        if (!(log_rays < l + std::log(tol) - 3.0)) return -1;
    }
    *out = l;
    return 0;
}

// Tails from the integral over the numerator chi-square variable; the other tail is the
// complement.
bool nc_log_integrand(const FdistWork* w, double t, double* l);

// Peak of the integrand in s = ln t, t·f(t) with f the integrand, and its width there (1 over
// the square root of minus the curvature), by Newton's method on central differences started
// at the numerator's mean df1 + nc, its steps held to 16 of the numerator's spreads w0 (or,
// with widen, that limit doubled after each step that meets it, or climbs a convex stretch, in
// the direction of the last).
// False when an evaluation fails or no peak is found.
bool nc_integrand_peak(const FdistWork* w, bool widen, double* centre, double* width) {
    const double m = w->df1 + w->nc;
    double w0 = std::sqrt(2.0 * (w->df1 + 2.0 * w->nc)) / m;
    if (w0 > 1.0) w0 = 1.0;
    if (w0 < 1e-6) w0 = 1e-6;
    const double eps = w0 / 8.0;
    auto value = [&](double s, double* v) {
        double l;
        if (!nc_log_integrand(w, std::exp(s), &l)) return false;
        *v = s + l;
        return std::isfinite(*v);
    };
    double s = std::log(m), d2 = 0.0;
    double limit = 16.0 * w0, last_clipped = 0.0;
    for (int32_t i = 0; i < 40; ++i) {
        double lm, l0, lp;
        if (!value(s - eps, &lm) || !value(s, &l0) || !value(s + eps, &lp)) return false;
        const double d1 = (lp - lm) / (2.0 * eps);
        d2 = (lp - 2.0 * l0 + lm) / (eps * eps);
        double step = d2 < 0.0 ? -d1 / d2 : (d1 > 0.0 ? 4.0 * w0 : -4.0 * w0);
        double clipped = 0.0;
        if (widen && !(d2 < 0.0)) {
            // uphill out of a convex stretch by a quarter of the limit, which grows likewise
            step = d1 > 0.0 ? 0.25 * limit : -0.25 * limit;
            clipped = d1 > 0.0 ? 1.0 : -1.0;
        }
        if (step > limit) {
            step = limit;
            clipped = 1.0;
        }
        if (step < -limit) {
            step = -limit;
            clipped = -1.0;
        }
        s += step;
        if (!(s > -745.0 && s < 709.0)) return false;
        if (d2 < 0.0 && std::fabs(step) < 0.05 * eps) {
            *centre = std::exp(s);
            *width = 1.0 / std::sqrt(-d2);
            return true;
        }
        if (widen && clipped != 0.0 && clipped == last_clipped) limit *= 2.0;
        last_clipped = clipped;
    }
    return false;
}

int nc_tail_integral(FdistWork* w) {
    if (w->nc == 0.0) return 1;
    w->gamma_scale = w->df2 / (2.0 * w->x * w->df1);
    w->bessel_order = 0.5 * w->df1 - 1.0;
    w->half_order = 0.5 * w->bessel_order;
    w->half_df2 = 0.5 * w->df2;
    w->sqrt_nc = std::sqrt(w->nc);
    w->log_nc = std::log(w->nc);
    IntegratorWork iw = integrator_scaled(INTEGRATE_HALF_LINE, 0.0, 1.110223024625157e-15, 10,
                                          fdist_nc_integrand, w);
    iw.centre = w->half_df2;
    iw.step = 0.5 / std::sqrt(w->half_df2);
    // Centred where the integrand peaks, with a first spacing no wider than the peak: from
    // df2/2 a large noncentrality's peak, some sqrt(nc) wide near df1 + nc, costs a march out
    // to it and many halvings.
    // A concentrated law's far tail (a point hundreds of its spreads out, where the quantile
    // search's expansions by 1.5 reach) peaks beyond the reach of 40 steps of 16 spreads: the
    // march out from df2/2 then ran into the point cap after some 1e5 evaluations.
    double centre, width;
    if (nc_integrand_peak(w, false, &centre, &width) ||
        nc_integrand_peak(w, true, &centre, &width)) {
        iw.centre = centre;
        if (width < iw.step) iw.step = width;
    }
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

// Cube-root normal start for the quantile at the standard normal point z: a root of the
// quadratic in v = (x df1/(df1 + nc))^(1/3); the smaller one (when positive) below the median.
double start_value(const FdistWork* w, double z, bool below_median) {
    const double d1 = w->df1, d2 = w->df2, nc = w->nc;
    const double s = d1 + nc;
    const double c = 0.2222222222222222 * (d1 + 2.0 * nc) / (s * s);
    const double b = 0.2222222222222222 / d2;
    const double e = 1.0 - b;
    if (e == 0.0) return MISSING_VALUE;  // df2 = 2/9: the approximation has no quadratic
    const double f = (1.0 - c) / e;
    const double h = 2.0 * f + b * z * z / (e * e);
    const double disc = h * h - 4.0 * (f * f - z * z * c / e);
    if (!(disc >= 0.0)) return h / 2.0;
    const double root = std::sqrt(disc);
    double v = (h + root) / 2.0;
    const double smaller = (h - root) / 2.0;
    if (smaller > 0.0 && below_median) v = smaller;
    return v * v * v * s / d1;
}

// Log tails at x for the own search.
int search_eval(FdistWork* w, double x, double* logit) {
    w->x = x;
    if (fdist_tail_log(w) != 0) return 1;
    *logit = w->log_lower - w->log_upper;
    return 0;
}

// Both degrees of freedom so large that ln X is normal to double resolution after the
// skewness term: the Cornish-Fisher quantile of ln X from its cumulants
//     k1 = psi(a) - ln a - psi(b) + ln b,  k2 = psi_1(a) + psi_1(b),
//     k3 = psi_2(a) - psi_2(b),  k4 = psi_3(a) + psi_3(b)
// (a = df1/2, b = df2/2; psi_n the polygamma functions, taken by their leading terms, exact
// for shapes beyond 2^30), where the terms beyond the skewness one stay below 2^-56. There the
// law can span a few ulps of 1 or less, which a search by factors of x cannot resolve.
// True with the quantile, false out of that reach.
bool lognormal_quantile(const FdistWork* w, double p, double* x) {
    if (!(std::fmin(w->df1, w->df2) > MAX_DF) || w->nc != 0.0) return false;
    const double a = 0.5 * w->df1, b = 0.5 * w->df2;
    const double ia = 1.0 / a, ib = 1.0 / b;
    const double k1 = -0.5 * ia - ia * ia / 12.0 + 0.5 * ib + ib * ib / 12.0;
    const double k2 = ia + 0.5 * ia * ia + ib + 0.5 * ib * ib;
    const double sigma = std::sqrt(k2);
    // The standardized cumulants k3/k2^1.5 and k4/k2^2 in units of the smaller shape m (their
    // powers of 1/a and 1/b underflow for shapes near 1e300).
    const double m = std::fmin(a, b), ra = m / a, rb = m / b, rs = ra + rb;
    const double g1 = (rb * rb - ra * ra) / (rs * std::sqrt(rs)) / std::sqrt(m);
    const double g2 = 2.0 * (ra * ra * ra + rb * rb * rb) / (rs * rs) / m;
    const double z = -normal_quantile(p);
    const double az = std::fabs(z);
    const double rest = sigma * (std::fabs(g2) * (az * az * az + 3.0 * az) / 24.0 +
                                 g1 * g1 * (2.0 * az * az * az + 5.0 * az) / 36.0);
    if (!(rest <= 1.3877787807814457e-17)) return false;  // 2^-56
    *x = std::exp(k1 + sigma * (z + g1 * (z * z - 1.0) / 6.0));
    return true;
}

// Near 0 the lower tail is F(x) ~ e^(-nc/2) y^a/(a B(a, b)), y = x df1/df2, a = df1/2,
// b = df2/2 (the first term of the noncentral mixture): solved for x with the lower-tail
// probability 1 - p_upper.
int near_zero_guess(QuantileSolverState* s) {
    auto* w = static_cast<FdistWork*>(s->user);
    const double a = 0.5 * w->df1, b = 0.5 * w->df2;
    const double log_y =
        (log_one_plus(-w->p_upper) + 0.5 * w->nc + std::log(a) + log_beta(a, b)) / a;
    const double log_x = log_y + std::log(w->df2 / w->df1);
    if (!(log_x > -708.0 && log_x < 0.0)) return 1;
    s->start = exp_or_raise(log_x);
    s->grow = 1.5;
    s->shrink = 0.7;
    return 0;
}

// The central quantile as (df2/df1)·y/(1 - y) from the beta quantile y of (df1/2, df2/2), with
// 1 - y taken as the quantile of (df2/2, df1/2) where y lies above 1/2: at small degrees of
// freedom (F(1, 0.1), whose median is near 3e4) the law spans more decades than the solver's
// search in x can bracket.
int central_from_beta(FdistWork* w) {
    w->x = MISSING_VALUE;
    const double a = 0.5 * w->df1, b = 0.5 * w->df2;
    double y = 0.0, z = 0.0;
    const bool have_y = beta_quantile_point(BETA_MODE_QUANTILE_UPPER, a, b, w->p_upper, &y);
    if (!have_y || y > 0.5) {
        if (!beta_quantile_point(BETA_MODE_QUANTILE_LOWER, b, a, w->p_upper, &z)) return 1;
        y = 1.0 - z;
    } else {
        z = 1.0 - y;
    }
    w->x = (w->df2 / w->df1) * (y / z);
    if (!(w->x > 0.0) || !std::isfinite(w->x)) {
        w->x = MISSING_VALUE;
        return 1;
    }
    return 0;
}

int upper_quantile(FdistWork* w) {
    const double p = w->p_upper;
    if (!(p > 0.0 && p < 1.0)) {
        w->x = MISSING_VALUE;
        return 1;
    }
    if (lognormal_quantile(w, p, &w->x)) return 0;
    QuantileSolverState s{};
    s.target_kind = SOLVE_TARGET_LOG_UPPER;
    s.step_kind = SOLVE_STEP_GEOMETRIC;
    s.tol = SOLVE_MIN_TOL;
    s.logit_tol = 1e-13;
    s.x_min = 0.0;
    w->log_upper = std::log(p);
    s.target_slot = &w->log_upper;
    s.user = w;
    s.init = fdist_initial_guess;
    s.eval = fdist_solver_eval;
    int st = quantile_solver(&s);
    if (st != 0 && p > 0.5) {
        // A quantile far below the cube-root start (a small df1 near p = 1) lies beyond the
        // solver's contractions: again from the lower tail's leading term.
        QuantileSolverState again{};
        again.target_kind = s.target_kind;
        again.step_kind = s.step_kind;
        again.tol = s.tol;
        again.logit_tol = s.logit_tol;
        again.x_min = s.x_min;
        w->log_upper = std::log(p);
        again.target_slot = &w->log_upper;
        again.user = w;
        again.init = near_zero_guess;
        again.eval = fdist_solver_eval;
        st = quantile_solver(&again);
        if (st == 0 || (!s.clamped && again.clamped)) s = again;
    }
    if (st != 0 && w->nc == 0.0 && central_from_beta(w) == 0) return 0;
    // A far lower tail read through ln S, which rounds to 0 there: again on ln F (the root of
    // SQUANTILE('F', 0.99999999999844857, 15, 157825428.94, 142259.46), whose ln F falls by 8
    // within 0.6 % of x, was overshot 90-fold from a point where ln S was -0).
    if (st != 0) st = quantile_solver_other_tail(&s, &w->log_lower);
    w->x = st == 0 ? s.x : MISSING_VALUE;
    return st;
}

}  // namespace

namespace {
// Noncentral tails for a degree of freedom beyond 2^31 - 1 where a limit is exact to double
// resolution: 0 or 1 from that limit, or -1 where none reaches.
// - df1 huge: the noncentrality moves the numerator's mean by nc/df1 relatively and its spread
//   less; against the law's own spread sigma of ln x, nc/df1 below 2^-62 sigma changes nothing.
// - df2 huge: X -> chi'^2(df1, nc)/df1; its relative error, about (df1 x)^2/(4 df2) in the
//   upper tail and df1^2/(4 df2) in the lower, held below 2^-58 (for df1 up to 2^31 - 1).
int huge_df_nc_tails(FdistWork* w) {
    const double x = w->x, d1 = w->df1, d2 = w->df2, nc = w->nc;
    const double sigma = std::sqrt(2.0 / d1 + 2.0 / d2);
    if (nc / d1 <= 2.168404344971009e-19 * std::fmin(sigma, 1.0)) return central_tails(w);
    const double c = x * d1;
    const double reach = c + d1 + nc + 10.0;
    // (the noncentral chi-square kernel serves df1 up to 2^31 - 1)
    if (d1 <= MAX_DF && reach * reach / d2 <= 3.469446951953614e-18) {
        ChisqWork cw{};
        cw.mode = CHISQ_MODE_TAILS;
        cw.x = c;
        cw.df = d1;
        cw.nc = nc;
        cw.tol = w->tol;
        if (chisq_compute(&cw) != 0) return 1;
        w->log_lower = cw.log_lower;
        w->log_upper = cw.log_upper;
        return 0;
    }
    return -1;
}
}  // namespace

namespace {
// Noncentralities at or below this never reach the limit form below (what it neglects, of
// order (4/nc)^2, is then above double resolution for every df2 the tails accept). Above it
// the integral is refused: its Bessel factor ln I(z), z near nc, carries a rounding of some
// z·2^-53 into the log of the integrand (tails off by 1e-7 at nc = 1e10, by orders of
// magnitude at 1e18).
constexpr double HUGE_NC_MIN = 1e9;
// ln 2^-56: the relative error of the smaller tail that the limit form may leave.
constexpr double LOG_HUGE_NC_REL_ERROR = -38.816242111356935;

// u = m df2/(2 df1 x) with the binary exponents kept apart, so that no intermediate product
// leaves the double range; ln u into *log_u. False when u itself lies outside the normal range.
bool huge_nc_gamma_point(double m, double d1, double d2, double x, double* u, double* log_u) {
    int em, e2, e1, ex;
    const double fm = std::frexp(m, &em), f2 = std::frexp(d2, &e2);
    const double f1 = std::frexp(d1, &e1), fx = std::frexp(x, &ex);
    const double q = (fm * f2) / (2.0 * f1 * fx);
    const int32_t e = em + e2 - e1 - ex;
    *log_u = std::log(q) + e * 0.6931471805599453;
    if (!(*log_u > -707.0 && *log_u < 709.0)) return false;
    *u = std::ldexp(q, e);
    return true;
}

// The limit form's and the moment series' tails: P(b, u) and Q(b, u) (logs log_p, log_q)
// corrected by -/+ u g(u) s (log_g = ln(u g(u))). -1 where a correction exceeds half its tail.
int store_corrected_tails(FdistWork* w, double log_p, double log_q, double log_g, double s) {
    const double rp = s * exp_or_raise(log_g - log_p), rq = -s * exp_or_raise(log_g - log_q);
    if (!(rp > -0.5 && rq > -0.5)) return -1;
    w->log_upper = log_p + log_one_plus(rp);
    w->log_lower = log_q + log_one_plus(rq);
    if (w->log_upper > 0.0) w->log_upper = 0.0;
    if (w->log_lower > 0.0) w->log_lower = 0.0;
    return 0;
}

// Noncentral tails for a noncentrality so large that the numerator chi-square is within a
// relative spread sqrt(v) of its mean m = df1 + nc, v = 2(df1 + 2nc)/m^2: with N = m(1 + e)
// and D the central chi-square on df2, S(x) = E P(b, u(1 + e)) and F(x) = E Q(b, u(1 + e)),
// b = df2/2, u = m df2/(2 df1 x). Expanded in the moments of ln(1 + e), the limit
// P(b, u), Q(b, u) misses
//     c1 = (v/2)·(b - 1 - u)·g,   g = u·f(u) (f the gamma density of shape b),
// which is added, and terms of order v^2 that carry g times a polynomial of degree three in
// b - u and u: below 2 v^2 A^3 g, A = 1 + |b - u| + u. The form is taken when that bound,
// relative to the smaller tail, is below 2^-56 (and v A^2 below 2^-20, so that the orders
// beyond shrink). 0 with the tails, 1 on a failure of the gamma kernel, -1 out of that reach.
int huge_nc_limit_tails(FdistWork* w) {
    const double x = w->x, d1 = w->df1, d2 = w->df2, nc = w->nc;
    const double m = d1 + nc;
    const double v = 2.0 * ((d1 + 2.0 * nc) / m) / m;
    const double b = 0.5 * d2;
    double u = 0.0, log_u = 0.0;
    double log_p, log_q, log_g;
    if (huge_nc_gamma_point(m, d1, d2, x, &u, &log_u)) {
        GammaWork g{};
        g.mode = GAMMA_MODE_TAILS;
        g.x = u;
        g.shape = b;
        g.tol = w->tol;
        if (gamma_compute(&g) != 0) return 1;
        log_p = g.log_lower;
        log_q = g.log_upper;
        log_g = log_u + g.log_density;
    } else {
        if (!(log_u <= -707.0)) return -1;
        // Deep in the upper tail, u below 1e-307: P(b, u) = u^b/Gamma(b + 1) to double
        // resolution, Q = 1 and g/P = b.
        u = 0.0;
        log_p = b * log_u - log_gamma(b + 1.0);
        log_q = 0.0;
        log_g = log_p + std::log(b);
        if (!(log_p < 0.0 && std::isfinite(log_p))) return -1;
    }
    const double big = 1.0 + std::fabs(b - u) + u;
    if (!(v * big * big <= 9.5367431640625e-07)) return -1;  // 2^-20
    const double log_min = std::fmin(log_p, log_q);
    const double log_rest = std::log(2.0 * v * v * big * big * big) + (log_g - log_min);
    if (!(log_rest <= LOG_HUGE_NC_REL_ERROR && log_g - log_min < 700.0)) return -1;
    return store_corrected_tails(w, log_p, log_q, log_g, 0.5 * v * (b - 1.0 - u));
}

// Most terms of the moment series.
constexpr int32_t MOMENT_MAX_TERMS = 80;

// The point u of the moment series (the denominator's gamma point at x) and ln u; false
// where the series' terms, falling like (sd (u + |b - 1 - u|))^k over a factorial with sd^2 =
// 2 (df1 + 2 nc)/m^2, would not fall fast enough.
bool moment_series_point(double x, double d1, double d2, double nc, double* u, double* log_u) {
    const double m = d1 + nc;
    const double b = 0.5 * d2;
    if (!huge_nc_gamma_point(m, d1, d2, x, u, log_u)) return false;
    const double v = 2.0 * ((d1 + 2.0 * nc) / m) / m;
    const double big = 1.0 + std::fabs(b - 1.0 - *u) + *u;
    return v * big * big <= 16.0;
}

// B_j = (2/m)^(j-1) (df1 + j nc)/m for j = 2 ... last (B_0 = B_1 = 0), the cumulants of
// N = m (1 + e) as they enter the moments' recurrence.
void cumulant_weights(double m, double d1, double nc, int32_t last, double* b_j) {
    b_j[0] = 0.0;
    b_j[1] = 0.0;
    const double two_m = 2.0 / m;
    double power = 1.0 / m;  // (2/m)^(j-1)/m
    for (int32_t j = 2; j <= last; ++j) {
        power *= two_m;
        b_j[j] = power * (d1 + j * nc);
    }
}

// A_k = M_k/k! from n A_n = sum_(i=0)^(n-2) B_(n-i) A_i.
inline void next_moment(const double* b_j, double* a_k, int32_t k) {
    double s = 0.0;
    for (int32_t i = 0; i <= k - 2; ++i) s += b_j[k - i] * a_k[i];
    a_k[k] = s / k;
}

// c_(j+1) = (b - 1 - j - u) c_j - j u c_(j-1), and its bound in absolute values: the pairs
// (c_prev, c) and (e_prev, e) move on by one.
inline void next_derivative_factor(double j, double b, double u, double* c_prev, double* c,
                                   double* e_prev, double* e) {
    const double c_next = (b - 1.0 - j - u) * *c - j * u * *c_prev;
    const double e_next = std::fabs(b - 1.0 - j - u) * *e + j * u * *e_prev;
    *c_prev = *c;
    *c = c_next;
    *e_prev = *e;
    *e = e_next;
}

// Noncentral tails where the numerator is far narrower than the denominator (a small df2 against
// a large nc), the whole of the limit form's expansion: with N = m(1 + e) (m = df1 + nc),
// b = df2/2 and u = m df2/(2 df1 x), S(x) = E P(b, u(1 + e)) and F(x) = E Q(b, u(1 + e)). The
// Taylor series of P(b, .) about u, averaged through the moments M_k = E e^k, gives
//     S(x) = P(b, u) + u g(u) sum_(k>=2) c_(k-1) A_k,   F(x) = Q(b, u) - u g(u) sum_(k>=2) ...,
// with g the gamma density, c_j = u^j g^(j)(u)/g(u) from u g' = (b - 1 - u) g,
//     c_(j+1) = (b - 1 - j - u) c_j - j u c_(j-1),   c_0 = 1,
// and A_k = M_k/k! from the cumulants of N, 2^(j-1) (j-1)! (df1 + j nc),
//     n A_n = sum_(k=0)^(n-2) B_(n-k) A_k,   B_j = (2/m)^(j-1) (df1 + j nc)/m,   A_0 = 1, A_1 = 0.
// One gamma tail and some tens of products, whatever nc. The series in e has radius 1 (the
// branch of P at 0); N strays that far from its mean with a probability near e^-(m/32), and
// the moments up to the orders used are those of its bulk. The terms fall like
// (sd·(u + |b - u|))^k over a factorial, sd = sqrt(M_2), so the form is taken where that
// product is at most 4, the terms fall below 2^-60 of the smaller tail within
// MOMENT_MAX_TERMS, and the same sum in absolute values (which bounds the rounding of the
// recurrences) stays within 16 times it. 0 with the tails, -1 where it does not serve.
int nc_tail_moments(FdistWork* w) {
    const double d1 = w->df1, nc = w->nc;
    const double m = d1 + nc;
    const double b = 0.5 * w->df2;
    double u = 0.0, log_u = 0.0;
    if (!moment_series_point(w->x, d1, w->df2, nc, &u, &log_u)) return -1;
    GammaWork g{};
    g.mode = GAMMA_MODE_TAILS;
    g.x = u;
    g.shape = b;
    g.tol = w->tol;
    if (gamma_compute(&g) != 0) return -1;
    const double log_p = g.log_lower, log_q = g.log_upper;
    const double log_g = log_u + g.log_density;  // ln(u g(u))
    const double log_min = std::fmin(log_p, log_q);
    if (!(log_min > -DBL_MAX_VALUE && log_g - log_min < 700.0 && log_g > -DBL_MAX_VALUE))
        return -1;
    // the smaller tail over u g(u): the scale of the terms that matter
    const double reach = exp_or_raise(log_min - log_g);
    const double small = 8.673617379884035e-19 * reach;  // 2^-60

    double a_k[MOMENT_MAX_TERMS + 1], b_j[MOMENT_MAX_TERMS + 1];
    a_k[0] = 1.0;
    a_k[1] = 0.0;
    cumulant_weights(m, d1, nc, MOMENT_MAX_TERMS, b_j);
    double c_prev = 1.0, c = b - 1.0 - u;                  // c_(k-2), c_(k-1)
    double e_prev = 1.0, e = std::fabs(b - 1.0 - u);       // their bounds in absolute values
    double sum = 0.0, bound = 0.0;
    int32_t quiet = 0;
    bool settled = false;
    for (int32_t k = 2; k <= MOMENT_MAX_TERMS; ++k) {
        next_moment(b_j, a_k, k);
        const double term = c * a_k[k];
        sum += term;
        bound += e * std::fabs(a_k[k]);
        if (!std::isfinite(sum) || !std::isfinite(bound)) return -1;
        quiet = std::fabs(term) <= small ? quiet + 1 : 0;
        if (quiet >= 3) {
            settled = true;
            break;
        }
        // c_k and its bound from c_(k-1) and c_(k-2)
        next_derivative_factor(k - 1.0, b, u, &c_prev, &c, &e_prev, &e);
    }
    if (!settled) return -1;
    // the cancellation of the terms, against the smaller tail
    if (!(bound <= 16.0 * reach)) return -1;
    return store_corrected_tails(w, log_p, log_q, log_g, sum);
}

// Poisson index scale y nc/2 from which the density's mixture (some 20 sqrt of it terms) costs
// more than the moment series (some 20 us).
constexpr double DENSITY_MOMENTS_MIN_G = 7e5;

// ln f(x) where the numerator is far narrower than the denominator, by the moment series of
// nc_tail_moments differentiated in u: f(x) = (u/x) E (1 + e) g(u(1 + e)), and with
// g(u(1 + e)) = g(u) sum_j c_j e^j/j!,
//     f(x) = (u/x) g(u) sum_(j>=0) c_j (A_j + (j + 1) A_(j+1)),
// held to the same reach and checks (terms below 2^-60 of the sum, their absolute sum within
// 16 times it). 0 with *out, -1 where it does not serve.
int nc_density_moments(double x, double d1, double d2, double nc, double* out) {
    const double m = d1 + nc;
    const double b = 0.5 * d2;
    double u = 0.0, log_u = 0.0;
    if (!moment_series_point(x, d1, d2, nc, &u, &log_u)) return -1;
    double log_g = 0.0;
    if (gamma_log_density(u, b, &log_g) != 0 || !(log_g > -DBL_MAX_VALUE)) return -1;

    double a_k[MOMENT_MAX_TERMS + 2], b_j[MOMENT_MAX_TERMS + 2];
    a_k[0] = 1.0;
    a_k[1] = 0.0;
    cumulant_weights(m, d1, nc, MOMENT_MAX_TERMS + 1, b_j);
    double c_prev = 1.0, c = b - 1.0 - u;                  // c_(j-1), c_j
    double e_prev = 1.0, e = std::fabs(b - 1.0 - u);       // their bounds in absolute values
    double sum = 1.0, bound = 1.0;
    int32_t quiet = 0;
    bool settled = false;
    for (int32_t j = 1; j <= MOMENT_MAX_TERMS; ++j) {
        next_moment(b_j, a_k, j + 1);
        const double aj = a_k[j] + (j + 1.0) * a_k[j + 1];
        const double term = c * aj;
        sum += term;
        bound += e * std::fabs(aj);
        if (!std::isfinite(sum) || !std::isfinite(bound)) return -1;
        quiet = std::fabs(term) <= 8.673617379884035e-19 * std::fabs(sum) ? quiet + 1 : 0;  // 2^-60
        if (quiet >= 3) {
            settled = true;
            break;
        }
        next_derivative_factor(j, b, u, &c_prev, &c, &e_prev, &e);
    }
    if (!settled || !(sum > 0.0) || !(bound <= 16.0 * sum)) return -1;
    *out = (log_u - std::log(x)) + log_g + std::log(sum);
    return 0;
}

// Below this df2 the cube-root start knows nothing of the denominator's spread.
constexpr double WIDE_START_MAX_DF2 = 0.5;
// ln of the distance from the limit form's start beyond which the cube-root start is dropped:
// some 15 expansions by 1.5.
constexpr double WIDE_START_MAX_LOG_RATIO = 6.0;

// Start of the upper-tail quantile for p_upper > 1/2 where the denominator is spread far wider
// than the numerator (df2 below 1/2, nc above 500). There S(x) = E P(b, u(1 + e)) is P(b, u)
// to within the numerator's spread (see nc_tail_moments), so the quantile lies near
// x = m df2/(2 df1 u) with u the gamma point of P(b, u) = p_upper. The cube-root start can lie
// decades below it (each expansion of the search a far lower tail by the integral over the
// numerator, milliseconds apiece) or be no start at all; it is replaced where it lies more than
// e^6 from that point or is not a positive number.
void wide_denominator_start(const FdistWork* w, double* start) {
    if (!(w->df2 < WIDE_START_MAX_DF2 && w->nc > FDIST_SERIES_MAX_NC)) return;
    const double old = *start;
    GammaWork g{};
    g.mode = GAMMA_MODE_QUANTILE_UPPER;
    g.shape = 0.5 * w->df2;
    g.p_upper = 1.0 - w->p_upper;  // exact for p_upper above 1/2
    if (gamma_compute(&g) != 0 || !(g.x > 0.0)) return;
    const double x = (w->df1 + w->nc) * (w->df2 / w->df1) / (2.0 * g.x);
    if (!(x > 0.0 && x < DBL_MAX_VALUE)) return;
    if (old > 0.0 && old < DBL_MAX_VALUE &&
        !(std::fabs(std::log(x / old)) > WIDE_START_MAX_LOG_RATIO))
        return;
    *start = x;
}
}  // namespace

namespace {
// Poisson index scale y nc/2 beyond which the density's mixture cannot settle within its cap
// of 200001 terms: they span some 12 to 17 sqrt of it.
constexpr double DENSITY_MIXTURE_MAX_G = 3e8;

// ln f(x) by tilting the numerator N = chi'^2(df1, nc) by e^(-tN), t = df2/(2 df1 x): with
// b = df2/2, f(x) = t^b/(x Gamma(b)) E[N^b e^(-tN)], and e^(-tN) turns N into
// chi'^2(df1, mu)/q, q = 1 + 2t, mu = nc/q, times (q^-(df1/2) e^(-nc t/q)), so
//     f(x) = t^b/(x Gamma(b)) q^-(df1/2 + b) e^(-nc t/q) E[chi'^2(df1, mu)^b].
// With M = df1 + mu the moment is M^b (1 + e1 + ...), e1 = b(b - 1)(df1 + 2 mu)/M^2 (the
// variance term); with y = t M (so that y - nc t/q = t df1 and the terms of the size of b ln y
// meet in the gamma density of shape b at y),
//     ln f = ln g_b(y) + ln y + t df1 - (df1/2 + b) ln q - ln x + ln(1 + e1).
// Taken where the orders left out, below e1^2 + 8 |b|^3 (df1 + 3 mu)/M^3, are within 2^-55 of
// max(1, |ln f|): a numerator far sharper than b^2 (nc above some 1e20), the far lower side of
// x included, where ln f reaches -nc/2. 0 with *out, 1 out of that reach.
int nc_density_tilted(double x, double d1, double d2, double nc, double* out) {
    const double b = 0.5 * d2;
    const double inv_t = 2.0 * d1 * x / d2;  // 1/t
    if (!(inv_t > 0.0 && inv_t < DBL_MAX_VALUE)) return 1;
    const double t = 1.0 / inv_t;
    if (!(t < DBL_MAX_VALUE)) return 1;
    const double log_q = log_one_plus(2.0 * t);
    const double mu = nc * (inv_t / (inv_t + 2.0));  // nc/q
    const double m = d1 + mu;
    const double y = t * d1 + nc / (inv_t + 2.0);  // t M
    if (!(y > 0.0 && y < DBL_MAX_VALUE)) return 1;
    const double e1 = b * (b - 1.0) * ((d1 + 2.0 * mu) / m) / m;
    if (!(std::fabs(e1) <= 0.25)) return 1;
    const double rest =
        e1 * e1 + 8.0 * std::fabs(b * b * b) * ((d1 + 3.0 * mu) / m) / m / m;
    const double l = log_gamma_density_exact(y, b) + std::log(y) + t * d1 -
                     (0.5 * d1 + b) * log_q - std::log(x) + log_one_plus(e1);
    if (!std::isfinite(l)) return 1;
    if (!(rest <= 2.7755575615628914e-17 * std::fmax(1.0, std::fabs(l)))) return 1;  // 2^-55
    *out = l;
    return 0;
}
}  // namespace

namespace {
// ln Gamma(z) - ((z - 1/2) ln z - z + ln sqrt(2 pi)).
double stirling_rest(double z) {
    if (z >= 15.0) return stirling_correction(z);
    return log_gamma(z) - ((z - 0.5) * std::log(z) - z + 0.9189385332046728);
}

// The central log density for a degree of freedom beyond 2^31 - 1, where the law spans a few
// ulps of 1 or less and the beta point y = e/(1 + e) has rounded away what decides the
// density. With a = df1/2, b = df2/2, p = a/(a + b), q = b/(a + b) and u = (x - 1)/(1 + p(x - 1)),
// Stirling's form of the three Gamma functions leaves
//     ln f = -a D(q u) - b D(-p u) + (ln(a q) - ln 2 pi)/2 - ln x
//            + st(a + b) - st(a) - st(b),   D(e) = e - ln(1 + e),
// (st the Stirling remainders), two terms of one sign, the first order of each cancelled
// exactly (a q = b p); away from x = 1, 1 + q u = x/m and 1 - p u = 1/m, m = p x + q.
double central_log_density_huge_df(double x, double d1, double d2) {
    const double a = 0.5 * d1, b = 0.5 * d2;
    const double s = a + b;
    const double p = a / s, q = b / s;
    const double e = x - 1.0;
    const double m = p * x + q;  // 1 + p e as two positive terms
    const double u = e / m;
    // away from x = 1 by 1 + q u = x/m and 1 - p u = 1/m, free of the rounding of u
    const double log_m = std::log(m), log_x = std::log(x);
    const double qu = q * u, pu = p * u;
    const double dq = std::fabs(qu) < 0.1 ? -log1p_minus(qu) : qu - (log_x - log_m);
    const double dp = std::fabs(pu) < 0.1 ? -log1p_minus(-pu) : -pu + log_m;
    return -a * dq - b * dp + 0.5 * (std::log(a * q) - 1.8378770664093453) - log_x +
           (stirling_rest(s) - stirling_rest(a) - stirling_rest(b));
}
}  // namespace

bool fdist_nc_negligible(double df1, double df2, double nc) {
    return nc * (1.0 + (df1 + df2) / df1) < NC_NEGLIGIBLE;
}

int fdist_tail_log(FdistWork* w) {
    const double x = w->x, d1 = w->df1, d2 = w->df2, nc = w->nc;
    if (!valid_df(d1) || !valid_df(d2) || !(nc >= 0.0) || !(x >= 0.0)) return 1;
    if (!std::isfinite(x) || !std::isfinite(nc)) return 1;
    if (x == 0.0) {
        w->log_lower = -DBL_MAX_VALUE;
        w->log_upper = 0.0;
        w->log_density = d1 < 2.0 ? DBL_MAX_VALUE : (d1 > 2.0 ? -DBL_MAX_VALUE : 0.0);
        return 0;
    }
    if (nc == 0.0 || fdist_nc_negligible(d1, d2, nc)) return central_tails(w);
    if (std::fmax(d1, d2) > MAX_DF) {
        const int st = huge_df_nc_tails(w);
        if (st >= 0) return st;
    }

    if (nc > HUGE_NC_MIN) {
        const int st = huge_nc_limit_tails(w);
        if (st >= 0) return st;
    }

    // A crude standardized value of the cube root of the point decides which tail the
    // integral computes.
    const double s = d1 + nc;
    const double g = pow_or_raise(x * d1 / s, 0.3333333333333);
    const double bp = 0.2222222222222222 / d2;
    const double ap = 0.222222222222222 * (d1 + 2.0 * nc) / (s * s);
    w->lower_integral = ((1.0 - bp) * g - 1.0 + ap) / std::sqrt(ap + g * g * bp) <= -2.0;
    // A denominator far sharper than the numerator (a large df2 against nc) makes the
    // integrand's gamma factor a step that the integral over the numerator cannot resolve (its
    // tails come out wrong by orders of magnitude): the series, else a failure.
    const bool sharp_denominator =
        100.0 * std::sqrt(2.0 / d2) < std::sqrt(2.0 * (d1 + 2.0 * nc)) / (d1 + nc);
    if (nc > FDIST_SERIES_MAX_NC) {
        // The smaller tail's own mixture where its walk is cheaper than the integral.
        double y, t;
        beta_point(w, &y, &t);
        const bool walk_first = mixture_walk_steps(w, y) <= F_CONTOUR_WALK_STEPS;
        if (walk_first && nc_mixture_sum(w, y, t, w->lower_integral, WIDE_MAX_STEPS) == 0)
            return 0;
        if (nc_tail_contour(w) == 0) return 0;
        // A denominator spread wider than the numerator (the contour's branch point too near):
        // the moment series, one gamma tail, before the long walk or the integral.
        if (!sharp_denominator && nc_tail_moments(w) == 0) return 0;
        if (!walk_first && nc_mixture_sum(w, y, t, w->lower_integral, WIDE_MAX_STEPS) == 0)
            return 0;
    }
    if (nc <= FDIST_SERIES_MAX_NC || sharp_denominator) {
        if (nc_series(w) == 0) return 0;
        // Far in the lower tail (the quantiles near 0 of a small df1): its own mixture; far in
        // the upper tail, where the series' beta term leaves the double range (a large df2 at
        // p near 1e-300), likewise (the integral over the numerator, whose gamma factor is
        // there a step far narrower than its spacing, crawled to its point cap and failed).
        if (nc <= FDIST_SERIES_MAX_NC) {
            double y, t;
            beta_point(w, &y, &t);
            if (w->lower_integral && nc_mixture_sum(w, y, t, true, LOWER_SUM_MAX_TERMS) == 0)
                return 0;
            if (!w->lower_integral && nc_mixture_sum(w, y, t, false, LOWER_SUM_MAX_TERMS) == 0)
                return 0;
        }
    }
    if (nc > HUGE_NC_MIN || (sharp_denominator && nc > FDIST_SERIES_MAX_NC)) return 1;
    // Beyond 2^31 - 1 degrees of freedom the integral's steps cannot resolve the concentrated
    // law (calls of up to seconds that fail): the tails fail at once instead.
    if (std::fmax(d1, d2) > MAX_DF) return 1;
    return nc_tail_integral(w);
}

namespace {
// ln of twice the integrand at t; false on a Bessel or gamma failure.
bool nc_log_integrand(const FdistWork* w, double t, double* l) {
    const double z = std::sqrt(w->nc * t);
    double lb = 0.0;
    if (chisq_log_bessel_i(w->bessel_order, z, &lb) != 0) return false;
    GammaWork g{};
    g.mode = GAMMA_MODE_TAILS;
    const double u = t * w->gamma_scale;
    g.x = u < DBL_MAX_VALUE ? u : DBL_MAX_VALUE;
    g.shape = w->half_df2;
    g.tol = 1e-13;
    if (gamma_compute(&g) != 0) return false;
    const double h = w->lower_integral ? g.log_upper : g.log_lower;
    const double d = w->sqrt_nc - std::sqrt(t);
    *l = lb - z + (std::log(t) - w->log_nc) * w->half_order - 0.5 * d * d + h;
    return true;
}
}  // namespace

int fdist_nc_integrand(double t, void* user, double* value) {
    auto* w = static_cast<FdistWork*>(user);
    IntegratorWork* iw = w->integrator;
    iw->end_fail = 0;
    double l;
    if (!nc_log_integrand(w, t, &l)) return 1;
    // Twice the density was formed: the halving is exact.
    if (integrator_relative_value(iw, l, 0, value) != 0) return 1;
    *value *= 0.5;
    return 0;
}

int fdist_log_density(double x, double df1, double df2, double nc, double* out) {
    if (!(x >= 0.0) || !(df1 > 0.0) || !(df2 > 0.0) || !(nc >= 0.0)) return 1;
    const double e = x * df1 / df2;
    double jac, y, t;  // ln dy/dx, the beta point and 1 - y
    if (df1 < df2) {
        jac = std::log(df1 / df2) - 2.0 * log_one_plus(e);
        y = e < DBL_MAX_VALUE ? e / (1.0 + e) : 1.0;
        t = 1.0 / (1.0 + e);
    } else {
        jac = -log_one_plus(e) - std::log(x + df2 / df1);
        const double q = x == 0.0 ? DBL_MAX_VALUE : (df2 / df1) / x;
        y = x == 0.0 ? 0.0 : 1.0 / (q + 1.0);
        t = q < DBL_MAX_VALUE ? q / (q + 1.0) : 1.0;
    }
    // Past the middle 1 - y has lost the digits of t, so the beta density is taken at t with
    // the shapes exchanged: the same density, with ln(1 - y) exact to the last digit.
    const bool mirror = y > 0.5;
    auto beta_density = [&](double p, double q, double* v) {
        return mirror ? beta_log_density(t, q, p, v) : beta_log_density(y, p, q, v);
    };
    const double a = 0.5 * df1, c = 0.5 * df2;
    if (nc == 0.0 || fdist_nc_negligible(df1, df2, nc)) {
        if (std::fmax(df1, df2) > MAX_DF && x > 0.0 && x < DBL_MAX_VALUE) {
            const double l = central_log_density_huge_df(x, df1, df2);
            if (std::isfinite(l)) {
                *out = l;
                return 0;
            }
        }
        double v = 0.0;
        if (beta_density(a, c, &v) != 0) return 1;
        *out = is_missing_value_bits(v) ? MISSING_VALUE : v + jac;
        return 0;
    }

    // Where the mixture below would run to some 20 sqrt(y nc/2) terms or past its cap: for a
    // numerator far narrower than a wide denominator (small df2) the moment series, else, above
    // nc = 500, the contour, whose cost is flat in nc.
    if (0.5 * y * nc >= DENSITY_MOMENTS_MIN_G) {
        if (nc_density_moments(x, df1, df2, nc, out) == 0) return 0;
        if (nc > FDIST_SERIES_MAX_NC &&
            nc_density_contour(x, df1, df2, nc, FDIST_MIN_TOL, out) == 0)
            return 0;
    }

    // Beyond the mixture's reach (a huge nc): the tilted numerator, else a failure at once;
    // likewise where the mixture runs past its cap.
    if (0.5 * y * nc > DENSITY_MIXTURE_MAX_G) return nc_density_tilted(x, df1, df2, nc, out);
    auto beyond_cap = [&] { return nc_density_tilted(x, df1, df2, nc, out); };

    // Poisson mixture of beta densities about its largest term r0, where the ratio
    // g(c + h + r)/(r(r + h)) of neighbouring terms falls through 1:
    // r^2 + (h - g) r - g(c + h) = 0. (The centre (a + c)g - a + l^2, l = (h + g)/2, lies
    // far below the largest term once g is large, and the terms above it then overflow.)
    const double g = y * nc / 2.0, h = a - 1.0;
    const double l = (h - g) / 2.0;
    const double m = g * (c + h) + l * l;
    double r0 = 0.0;
    if (m > 0.0) {
        r0 = std::trunc(std::sqrt(m) - l);
        if (r0 < 0.0) r0 = 0.0;
    }
    double log_w = 0.0, log_b = 0.0;
    if (gamma_log_density(nc / 2.0, 1.0 + r0, &log_w) != 0) return 1;
    if (beta_density(a + r0, c, &log_b) != 0) return 1;
    if (is_missing_value_bits(log_b)) {
        *out = MISSING_VALUE;
        return 0;
    }
    double sum = 1.0, rest = 0.0, term = 1.0;
    int32_t terms = 1;
    // The terms that matter span some 9 standard deviations of the Poisson index on either
    // side of r0, sqrt(g), or up to sqrt(r0) where a large df2 moves r0 towards sqrt(g c):
    // the cap grows with them (a fixed 1001 refuses every nc above ~5e3). Beyond 200001 terms
    // (nc above about 5e7) the sum is refused: every loop stays bounded.
    double cap = DENSITY_MAX_TERMS + 20.0 * std::sqrt(std::fmax(g, r0));
    if (!(cap <= DENSITY_TERMS_LIMIT)) cap = DENSITY_TERMS_LIMIT;
    for (double n = r0; n >= 1.0; n -= 1.0) {
        term *= n * (h + n) / ((c + h + n) * g);
        if (term < EPS16 * sum) break;
        sum += term;
        rest += term;
        if (++terms > cap) return beyond_cap();
    }
    term = 1.0;
    for (double r = r0 + 1.0;; r += 1.0) {
        term *= g * (c + h + r) / (r * (r + h));
        sum += term;
        rest += term;
        if (++terms > cap) return beyond_cap();
        if (!(term > EPS16 * sum)) break;
    }
    *out = log_w + log_b + jac + log_one_plus(rest);
    return 0;
}

int fdist_solver_eval(QuantileSolverState* s) {
    auto* w = static_cast<FdistWork*>(s->user);
    w->x = s->x;
    return fdist_tail_log(w);
}

int fdist_initial_guess(QuantileSolverState* s) {
    auto* w = static_cast<FdistWork*>(s->user);
    const double z = normal_quantile(w->p_upper);
    s->start = start_value(w, z, 1.0 - w->p_upper <= 0.5);
    // Far in the upper tail the cube-root start can lie more than the solver's expansions
    // short of the quantile. There S(x) ~ t^b/(b B(a, b)) with t = r/(x + r), r = df2/df1,
    // a = df1/2 (raised by nc/2 for the noncentral mixture) and b = df2/2; solved for x, it
    // replaces the start when it lies much farther out.
    if (w->p_upper < 0.5) {
        const double a = 0.5 * (w->df1 + w->nc), b = 0.5 * w->df2;
        const double log_t = (std::log(w->p_upper) + std::log(b) + log_beta(a, b)) / b;
        double lx = std::log(w->df2 / w->df1) - log_t;
        if (lx > EXP_OVERFLOW) lx = EXP_OVERFLOW;
        double far = exp_or_raise(lx);
        // x = r (1/t - 1): for a df2 beyond 1e6, t lies near 1 and the - r is all of it (r/t
        // starts some 1e8 times too far out for a df2 near 2^31 - 1, 60 contractions away).
        if (w->df2 > FAR_START_EXACT_DF2) far = (w->df2 / w->df1) * exp_minus_one(-log_t);
        if (far > FAR_START_FACTOR * s->start) s->start = far;
    }
    if (w->p_upper > 0.5) wide_denominator_start(w, &s->start);
    w->grow = 1.5;
    w->shrink = 0.7;
    if (std::fmax(w->df1, w->df2) > MAX_DF) {
        // Degrees of freedom beyond 2^31 - 1 concentrate the law about 1 within a spread of
        // ln x of sqrt(2/df1' + 2/df2), df1' = (df1 + nc)^2/(df1 + 2nc): the bracket grows by
        // about three of them, where factors of 1.5 would swamp the secant with far logits.
        const double s1 = w->df1 + w->nc;
        const double spread = std::sqrt(2.0 * (w->df1 + 2.0 * w->nc) / (s1 * s1) + 2.0 / w->df2);
        if (3.0 * spread < 0.5) {
            w->grow = 1.0 + 3.0 * spread;
            w->shrink = 1.0 / w->grow;
        }
    }
    s->grow = w->grow;
    s->shrink = w->shrink;
    return 0;
}

int fdist_quantile_direct(FdistWork* w) {
    const double p = w->p_lower;
    if (!valid_df(w->df1) || !valid_df(w->df2) || !(w->nc >= 0.0)) return 1;
    if (!(p > 0.0) || p > LOWER_P_MAX) return 1;
    const double t1 = std::log(p);
    const double t2 = std::log(p / (1.0 - p));
    const double z = normal_quantile(p);
    const double start = start_value(w, z, p <= 0.5);
    w->grow = 1.5;
    w->shrink = 0.7;

    double x2 = start, l2 = 0.0;
    if (search_eval(w, x2, &l2) != 0) return 1;
    if (w->log_lower == t1) return 0;
    const bool above = w->log_lower > t1;
    double x1 = x2, l1 = l2;
    for (int32_t n = 0; n < 50; ++n) {
        x1 = x2;
        l1 = l2;
        x2 *= above ? 0.7 : 1.5;
        if (search_eval(w, x2, &l2) != 0) return 1;
        if (above ? w->log_lower <= t1 : w->log_lower >= t1) break;
    }
    // Secant anchored at the newer point. Its other point may be a far bracketing point, from
    // which it creeps by tiny steps while still off the root, so a short step ends the search
    // only when the step before it was short too.
    bool short_step = false;
    for (int32_t n = 0; n < 70; ++n) {
        if (l2 == l1) {  // stalled: done if it got there by a short step
            w->x = x2;
            return short_step ? 0 : 1;
        }
        const double x_new = x2 * exp_or_raise(std::log(x1 / x2) * (t2 - l2) / (l1 - l2));
        double l_new = 0.0;
        if (search_eval(w, x_new, &l_new) != 0) return 1;
        const double scale = std::fabs(x_new) > w->abs_tol ? std::fabs(x_new) : w->abs_tol;
        const bool short_now = scale * w->rel_tol > std::fabs(x2 - x_new);
        if (short_now && short_step) return 0;
        short_step = short_now;
        x1 = x2;
        l1 = l2;
        x2 = x_new;
        l2 = l_new;
    }
    return 1;
}

int fdist_compute(FdistWork* w) {
    const int32_t mode = w->mode;
    if (mode == 0 || (mode & ~0xF) != 0) return 1;
    if (!(w->tol >= FDIST_MIN_TOL)) w->tol = FDIST_MIN_TOL;
    w->abs_tol = EPS16;
    if (!(w->rel_tol >= FDIST_MIN_REL_TOL)) w->rel_tol = FDIST_MIN_REL_TOL;

    int st;
    if (mode & FDIST_MODE_QUANTILE_UPPER) {
        st = upper_quantile(w);
    } else if (mode & FDIST_MODE_QUANTILE_LOWER) {
        st = fdist_quantile_direct(w);
    } else {
        if ((mode & FDIST_MODE_TAILS) && fdist_tail_log(w) != 0) return 1;
        if (mode & FDIST_MODE_DENSITY) {
            return fdist_log_density(w->x, w->df1, w->df2, w->nc, &w->log_density);
        }
        return 0;
    }
    w->mode = mode;
    return st;
}
