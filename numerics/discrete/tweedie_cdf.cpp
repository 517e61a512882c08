// Tweedie distribution function and both tails at y: the gamma tails at p = 2, the saddlepoint
// limit at a tiny dispersion, the interpolation inside the window around 2, the
// Poisson-weighted sum of gamma distribution functions for 1 < p < 2, an integral of the
// density on the unit-variance scale (above p = 10 of the density by inversion), each small
// tail on its own side, and the Fourier inversion integral as the last resort, where a tail
// it cannot resolve is a failure rather than 0 or 1.
#include <cmath>
#include <complex>
#include <cstdint>

#include "frame/elementary_math.hpp"
#include "numerics/core/gamma.hpp"
#include "numerics/core/integrator.hpp"
#include "numerics/core/log1p_expm1.hpp"
#include "numerics/core/normal.hpp"
#include "numerics/core/smooth_sum.hpp"
#include "numerics/core/special.hpp"
#include "numerics/discrete/poisson.hpp"
#include "numerics/discrete/tweedie.hpp"
#include "platform/truncate.hpp"

namespace {

constexpr double GAMMA_POWER_TOL = 1.110223024625157e-15;
constexpr double LOG_ONE_PLUS_FLOOR = -0.9999999999999998;
constexpr double TINY_POINT = 2.225073858507202e-308;
constexpr double INTEGRAND_FLOOR = 2.2250738585072018e-307;
constexpr double INVERSION_FLOOR = 1.053671212772351e-8;  // 2^-26.5
constexpr double PI = 3.141592653589793;
constexpr double HALF_LOG_TWO_PI = 0.9189385332046728;
// A tail obtained as the complement of the other is trusted down to this size; below it the
// tail is integrated on its own side (1 - F keeps only the integral's absolute accuracy, some
// 1e-12: at 1e-6 that was 1e-6 of the tail, 1e-5 of a quantile in a heavy lower tail).
constexpr double COMPLEMENT_FLOOR = 1e-4;
// The saddlepoint limit answers where the squared coefficient of variation phi mu^(p-2),
// times (1 + p^2), lies below this: its relative error is of that order in both tails.
constexpr double SADDLEPOINT_REACH = 1e-6;
// Above this power the distribution function integrates the density by direct inversion.
constexpr double INVERSION_POWER = 10.0;
// Terms of the Poisson-gamma sum when the density series left no range: the Poisson mass
// beyond mean +- 12 sd + 20 is negligible; the count is capped all the same.
constexpr int64_t SUM_TERM_CAP = 200000;
// e^-750 lies below the least subnormal, 2^-1074 = e^-744.4.
constexpr double UNDERFLOW_EXPONENT = 750.0;

// ln(1 - prob), or NUMERIC_LOG_ZERO when prob is above 1 - 2^-52 (a wider edge than
// log_complement's, kept for this family's results).
double log_one_minus(double prob) {
    return -prob < LOG_ONE_PLUS_FLOOR ? NUMERIC_LOG_ZERO : log_one_plus(-prob);
}

// The upper tail from cdf and log_cdf already stored.
void tails_from_cdf(TweedieWork* w) {
    w->log_sf = log_one_minus(w->cdf);
    w->sf = exp_or_raise(w->log_sf);
}

struct SavedPoint {
    double y, mean, dispersion;
};

void restore(TweedieWork* w, const SavedPoint& s) {
    w->y = s.y;
    w->mean = s.mean;
    w->dispersion = s.dispersion;
    tweedie_set_derived(w);
}

// F by the inversion integral at the record's y and mean: 0, or 1 when the integral fails.
int cdf_by_inversion(TweedieWork* w) {
    if (w->y < INVERSION_FLOOR) {
        w->cdf = 0.0;
        w->log_cdf = NUMERIC_LOG_ZERO;
        return 0;
    }
    IntegratorWork* g = &w->integrator;
    *g = IntegratorWork{};
    g->kind = INTEGRATE_HALF_LINE;
    g->a = 0.0;
    g->stop_rule = 0;
    g->centre = 1.0 / w->y;
    g->step = w->dispersion;
    g->max_halvings = 20;
    g->tol = 1e-11;
    g->point_cap = 2000000;
    g->user = w;
    g->integrand = tweedie_inversion_integrand;
    double integral = 0.0;
    w->inversion_psi = w->dispersion / pow_or_raise(w->mean, 2.0 - w->power);
    const int st = integrate_trapezoid(g, &integral);
    w->inversion_psi = 0.0;
    if (!tweedie_spend(w, (static_cast<int64_t>(g->count_left) + g->count_right) / 4) || st != 0)
        return 1;
    // The integrand carries a positive tail of 2^-26.5 that is taken off here.
    w->cdf = std::fmin(1.0, std::fmax(0.0, (integral - INVERSION_FLOOR) / PI));
    // A clamped value is a tail the integral could not resolve, not a tail of 0 or 1.
    if (!(w->cdf > 0.0 && w->cdf < 1.0)) return 1;
    w->log_cdf = std::log(w->cdf);
    return 0;
}

// Half the unit deviance over mu^(2-p), d / (2 mu^(2-p)), at l = ln(y/mu), with a = 2 - p:
// (e^(al) - e^l)/(a - 1) - (e^(al) - 1)/a, summed as l^k/k! (1 + a + ... + a^(k-2)), k >= 2,
// where l is small and the closed form would cancel.
double scaled_half_deviance(double l, double a) {
    if (std::fabs(l) * std::fmax(1.0, std::fabs(a)) < 0.5) {
        double term = l;
        double h = 1.0;
        double ak = 1.0;
        double sum = 0.0;
        for (int32_t k = 2; k < 48; ++k) {
            term *= l / k;
            sum += term * h;
            ak *= a;
            h += ak;
        }
        return sum;
    }
    return exp_or_raise(l) * exp_minus_one((a - 1.0) * l) / (a - 1.0) -
           exp_minus_one(a * l) / a;
}

// Both log tails at y on the caller's scale from the saddlepoint (Lugannani-Rice) form, the
// limit of the distribution as phi mu^(p-2) -> 0. 0, or 1 when it cannot be formed.
int tails_saddlepoint(const TweedieWork* w, double* log_cdf, double* log_sf) {
    const double p = w->power;
    const double mu = w->mean;
    const double phi = w->dispersion;
    const double y = w->y;
    const double a = 2.0 - p;
    const double l = std::log(y / mu);
    const double half_w2 = pow_or_raise(mu, a) * scaled_half_deviance(l, a) / phi;  // d/(2 phi)
    if (!(half_w2 >= 0.0) || !std::isfinite(half_w2)) return 1;
    const double r = std::sqrt(2.0 * half_w2);
    const double sign = l < 0.0 ? -1.0 : 1.0;
    const double wv = sign * r;
    // Saddlepoint s = theta(y) - theta(mu) and u = s sqrt(phi y^p).
    const double s = pow_or_raise(mu, 1.0 - p) * exp_minus_one((1.0 - p) * l) / ((1.0 - p) * phi);
    const double u = s * std::sqrt(phi * pow_or_raise(y, p));
    if (r < 1e-7) {
        // At the mean: 1/2 less the skewness term.
        const double skew = p * std::sqrt(phi * pow_or_raise(mu, p - 2.0));
        const double sf = 0.5 - wv / 2.5066282746310002 - skew / (6.0 * 2.5066282746310002);
        *log_sf = std::log(sf);
        *log_cdf = std::log(1.0 - sf);
        return 0;
    }
    // The smaller tail as phi(w) (m(|w|) - 1/|w| + 1/|u|), m the Mills ratio.
    double m = 0.0;
    if (mills_ratio(r, &m) != 0) return 1;
    const double bracket = m - 1.0 / r + 1.0 / std::fabs(u);
    if (!(bracket > 0.0)) return 1;
    const double log_small = -half_w2 - HALF_LOG_TWO_PI + std::log(bracket);
    const double log_large = log_one_minus(exp_or_raise(log_small));
    if (sign > 0.0) {
        *log_sf = log_small;
        *log_cdf = log_large;
    } else {
        *log_cdf = log_small;
        *log_sf = log_large;
    }
    return 0;
}

// The Chernoff bound of the lower tail at the record's point below the mean lies beneath
// the least subnormal, for p > 2. With a = 2 - p, d / 2 = y^a / ((1-p) a) + y mu^(1-p) / (p-1)
// + mu^a / a, of which the middle term is positive: d / (2 phi) exceeds
// y^a / ((p-1)(p-2) phi) - mu^a / ((p-2) phi), taken in logs, which cannot overflow.
bool lower_tail_underflows(const TweedieWork* w) {
    const double p = w->power;
    const double log_scale = std::log(p - 1.0) + std::log(p - 2.0) + std::log(w->dispersion);
    const double log_first = (2.0 - p) * std::log(w->y) - log_scale;
    const double log_offset = (2.0 - p) * std::log(w->mean) - std::log(p - 2.0) -
                              std::log(w->dispersion);
    if (!(log_offset < 700.0)) return false;
    const double offset = log_offset < -700.0 ? 0.0 : std::exp(log_offset);
    return log_first > std::log(UNDERFLOW_EXPONENT + offset);
}


// Counts of the Poisson-gamma sum from which it is taken by Euler-Maclaurin rather than term
// by term, and the least count at which the sum's continuous form is used.
constexpr int64_t SMOOTH_TERMS_MIN = 200;
constexpr double SMOOTH_COUNT_MIN = 1000.0;
// Least Poisson mean for it (phi (2 - p) at most 1e-4 at a unit mean).
constexpr double SMOOTH_MEAN_MIN = 1e4;
// Widths of the gamma sigmoid in n (sqrt(x) / b about its cut n = x / b) beyond which G_n, or
// 1 - G_n, lies below 1e-26: the one-sided sums start there.
constexpr double CUT_REACH = 11.0;
// Poisson standard deviations from the mean beyond which the one-sided sums need not start.
constexpr double POISSON_REACH = 12.0;
// Slope of the log summand at the start above which the corrections would not converge fast.
constexpr double SMOOTH_SLOPE_MAX = 0.1;
// Change of the log summand along one panel at most, and the longest panel in widths: the
// 16-point rule integrates e^(-12 t), and a Gaussian over 3.5 standard deviations, to 1e-18.
constexpr double PANEL_LOG_CHANGE = 12.0;
constexpr double PANEL_WIDTHS = 3.5;
constexpr int32_t PANEL_CAP = 400;

// The Poisson-gamma sum's summand P(N = n) T_n(x) at real n, T the gamma lower tail G_n or
// the upper tail 1 - G_n of shape n b.
struct MixtureSide {
    TweedieWork* w;
    double lambda;
    double x;
    double b;
    bool upper;
};

// ln P(N = c + d) - ln P(N = c) of the Poisson mass's continuous form, z = c + 1, from
// Stirling's form of ln Gamma(z + d) - ln Gamma(z): no parts of the size of the count cancel.
double log_mass_ratio(double lambda, double z, double d) {
    const double e = d / z;
    return -d * log_one_plus((z + d - lambda) / lambda) - z * log1p_minus(e) +
           0.5 * log_one_plus(e) - (stirling_correction(z + d) - stirling_correction(z));
}

// ln T at the real count n: 0, 1 on a kernel failure, 2 when the work bound ran out.
int log_gamma_side(const MixtureSide* m, double n, double* out) {
    if (!tweedie_spend(m->w, TWEEDIE_UNITS_GAMMA_TERM)) return 2;
    GammaWork gw = {};
    gw.mode = GAMMA_MODE_TAILS;
    gw.x = m->x;
    gw.shape = n * m->b;
    gw.tol = 1e-14;
    if (gamma_compute(&gw) != 0) return 1;
    *out = m->upper ? gw.log_upper : gw.log_lower;
    return 0;
}

// ln of the sum of P(N = n) T_n over n = c, c + dir, c + 2 dir, ... where T_n is within 1e-26
// of 1 at c and falls to nothing away from it: by Euler-Maclaurin, the integral of the
// summand's continuous form phi(u) = f(c + dir u) / f(c) on Gauss-Legendre panels plus
// phi(0)/2 and the end corrections, phi's derivatives at 0 being those of the Poisson mass
// (the gamma tail's are of its distance from 1). Where c lies in the Poisson tail instead
// (tail_start), T_c need not be near 1: the sum must then exceed the summand at c by 1e20,
// so that the end terms (and the masses beyond c) do not matter. 0; 1 where this does not
// apply; 2 when the work bound ran out.
int one_sided_mixture_sum(const MixtureSide* m, int64_t c, double dir, bool tail_start,
                          double* log_sum) {
    const double cd = static_cast<double>(c);
    const double z = cd + 1.0;
    const double lambda = m->lambda;
    // ln lambda - psi(z) and the polygammas from their series at large z.
    const double iz = 1.0 / z, iz2 = iz * iz, iz3 = iz2 * iz, iz4 = iz2 * iz2;
    const double iz5 = iz4 * iz, iz6 = iz3 * iz3;
    double g[EM_DERIVATIVES + 1];
    g[0] = 0.0;
    g[1] = dir * (-log_one_plus((z - lambda) / lambda) + 0.5 * iz + iz2 / 12.0 - iz4 / 120.0);
    g[2] = -(iz + 0.5 * iz2 + iz3 / 6.0 - iz5 / 30.0);
    g[3] = dir * (iz2 + iz3 + 0.5 * iz4 - iz6 / 6.0);
    g[4] = -(2.0 * iz3 + 3.0 * iz4 + 2.0 * iz5);
    g[5] = dir * (6.0 * iz4 + 12.0 * iz5 + 10.0 * iz6);
    if (!tail_start && !(std::fabs(g[1]) <= SMOOTH_SLOPE_MAX)) return 1;
    double t0 = 0.0;
    int st = log_gamma_side(m, cd, &t0);
    if (st != 0) return st;
    auto log_phi = [&](double u, double* out) {
        double t = 0.0;
        const int s = log_gamma_side(m, cd + dir * u, &t);
        *out = log_mass_ratio(lambda, z, dir * u) + t - t0;
        return s;
    };
    // Curvatures of ln P (1 / n) and of ln T near its cut (b^2 / x): the narrower sets the width.
    const double curvature = iz + m->b * m->b / m->x;
    const double width = 1.0 / std::sqrt(curvature);
    const double panel_max = PANEL_WIDTHS * width;
    // Room below the start down to where the continuous form's series hold.
    const double room = dir > 0.0 ? INFINITY : cd - 0.5 * SMOOTH_COUNT_MIN;
    double integral = 0.0, u0 = 0.0, h0 = 0.0;
    double fall = -g[1];  // the fall of ln phi per count where a panel starts
    for (int32_t k = 0;; ++k) {
        // The panel over which ln phi, falling or rising at that slope, changes by the limit.
        const double a = std::fabs(fall);
        const double panel = std::fmin(
            panel_max, 2.0 * PANEL_LOG_CHANGE /
                           (a + std::sqrt(a * a + 2.0 * PANEL_LOG_CHANGE * curvature)));
        const double u1 = u0 + panel;
        if (u1 >= room || k > PANEL_CAP) return 1;
        const double mid = 0.5 * (u0 + u1), r = 0.5 * panel;
        double s = 0.0;
        for (const auto& nw : GAUSS_16) {
            double a = 0.0, bb = 0.0;
            if ((st = log_phi(mid - r * nw[0], &a)) != 0) return st;
            if ((st = log_phi(mid + r * nw[0], &bb)) != 0) return st;
            s += nw[1] * (std::exp(a) + std::exp(bb));
        }
        integral += r * s;
        double h1 = 0.0;
        if ((st = log_phi(u1, &h1)) != 0) return st;
        const double slope = (h0 - h1) / panel;  // at most the fall at u1, ln phi being concave
        if (!std::isfinite(integral)) return 1;
        if (slope > 0.0 && std::exp(h1) / slope <= 1e-18 * integral) break;
        fall = slope + 0.5 * panel * curvature;
        u0 = u1;
        h0 = h1;
    }
    const double correction = euler_maclaurin_correction(g);
    if (tail_start && !(integral > 1e20)) return 1;
    PoissonWork pw = {};
    pw.mode = POISSON_MODE_MASS;
    pw.mean = lambda;
    pw.k = static_cast<int32_t>(c);
    if (poisson_compute(&pw) != 0) return 1;
    *log_sum = pw.log_pmf + t0 + std::log(tail_start ? integral : integral + 0.5 + correction);
    return 0;
}

// The Poisson-gamma distribution function where its terms are many: F as the Poisson
// distribution function below the gamma sigmoid's reach and the one-sided sum from there up,
// S (where small) likewise from above. 0; 1 where this does not apply; 2 on the work bound.
int cdf_poisson_gamma_smooth(TweedieWork* w, double lambda, double x) {
    const double p = w->power;
    MixtureSide m = {w, lambda, x, (2.0 - p) / (p - 1.0), false};
    const double cut = x / m.b;
    const double spread = CUT_REACH * std::sqrt(x) / m.b;
    // Where the sigmoid is wider than the Poisson bulk (b < 1), its reach lies beyond the
    // bulk's: the sums start 12 Poisson standard deviations out (a mass e^-72 of the mode's).
    const double bulk = POISSON_REACH * std::sqrt(lambda);
    const bool lower_tail_start = cut - spread < lambda - bulk;
    const bool upper_tail_start = cut + spread > lambda + bulk;
    const double c1 = std::floor(lower_tail_start ? lambda - bulk : cut - spread);
    const double c2 = std::ceil(upper_tail_start ? lambda + bulk : cut + spread);
    if (!(c1 >= SMOOTH_COUNT_MIN && c2 < static_cast<double>(INT32_MAX))) return 1;
    PoissonWork pw = {};
    pw.mode = POISSON_MODE_TAILS;
    pw.mean = lambda;
    pw.k = static_cast<int32_t>(c1) - 1;
    if (poisson_compute(&pw) != 0) return 1;
    double sum = 0.0;
    int st = one_sided_mixture_sum(&m, static_cast<int64_t>(c1), 1.0, lower_tail_start, &sum);
    if (st != 0) return st;
    w->log_cdf = std::fmin(lower_tail_start ? sum : log_add_exp(pw.log_cdf, sum), 0.0);
    w->cdf = exp_or_raise(w->log_cdf);
    tails_from_cdf(w);
    if (w->log_sf < std::log(COMPLEMENT_FLOOR)) {
        m.upper = true;
        PoissonWork pu = {};
        pu.mode = POISSON_MODE_TAILS;
        pu.mean = lambda;
        pu.k = static_cast<int32_t>(c2);
        if (poisson_compute(&pu) != 0) return 1;
        st = one_sided_mixture_sum(&m, static_cast<int64_t>(c2), -1.0, upper_tail_start, &sum);
        if (st != 0) return st;
        w->log_sf = std::fmin(upper_tail_start ? sum : log_add_exp(pu.log_sf, sum), 0.0);
        w->sf = exp_or_raise(w->log_sf);
    }
    return 0;
}

// Sum over n of P(N = n) G_n(x) on the standardized record. 0, or 1 on a kernel failure.
int cdf_poisson_gamma(TweedieWork* w) {
    const double p = w->power;
    const double mu = w->mean;
    const double phi = w->dispersion;
    const double lambda = pow_or_raise(mu, 2.0 - p) / (phi * (2.0 - p));
    const double x = w->y / (phi * (p - 1.0) * pow_or_raise(mu, p - 1.0));
    int64_t first = w->series_first;
    int64_t last = w->series_last;
    if (first < 1 || last < first) {
        // The series took its small-dispersion limit and kept no range: every count whose
        // Poisson mass matters.
        const double spread = 12.0 * std::sqrt(lambda) + 20.0;
        const double lo = std::floor(lambda - spread);
        first = lo < 1.0 ? 1 : static_cast<int64_t>(lo);
        const double hi = std::ceil(lambda + spread);
        last = hi > static_cast<double>(first + SUM_TERM_CAP)
                   ? first + SUM_TERM_CAP
                   : static_cast<int64_t>(hi);
    }
    if (last - first >= SMOOTH_TERMS_MIN && lambda >= SMOOTH_MEAN_MIN) {
        // Many terms: a sum whose cost does not grow with their count, where it applies.
        const int st = cdf_poisson_gamma_smooth(w, lambda, x);
        if (st != 1) return st == 0 ? 0 : 1;
    }
    if (last - first > SUM_TERM_CAP) last = first + SUM_TERM_CAP;
    if (last > INT32_MAX) return 1;
    double s = NUMERIC_LOG_ZERO;
    double upper = NUMERIC_LOG_ZERO;  // the same sum of the gamma upper tails
    {
        PoissonWork pw = {};
        pw.mode = POISSON_MODE_TAILS;
        pw.mean = lambda;
        pw.k = static_cast<int32_t>(first - 1);
        if (poisson_compute(&pw) != 0) return 1;
        s = pw.log_cdf;
    }
    for (int64_t n = first; n <= last; ++n) {
        if (!tweedie_spend(w, TWEEDIE_UNITS_GAMMA_TERM)) return 1;
        PoissonWork pw = {};
        pw.mode = POISSON_MODE_MASS;
        pw.mean = lambda;
        pw.k = static_cast<int32_t>(n);
        if (poisson_compute(&pw) != 0) return 1;
        GammaWork gw = {};
        gw.mode = GAMMA_MODE_TAILS;
        gw.x = x;
        gw.shape = static_cast<double>(n) * (2.0 - p) / (p - 1.0);
        gw.tol = 1e-12;
        if (gamma_compute(&gw) != 0) return 1;
        s = log_add_exp(s, pw.log_pmf + gw.log_lower);
        upper = log_add_exp(upper, pw.log_pmf + gw.log_upper);
    }
    w->log_cdf = std::fmin(s, 0.0);
    w->cdf = exp_or_raise(w->log_cdf);
    tails_from_cdf(w);
    if (w->log_sf < std::log(COMPLEMENT_FLOOR)) {
        // Far in the upper tail 1 - F is no tail: the counts above the kept range, whose
        // gamma sums lie beyond y all but surely, and the gamma upper tails within it.
        PoissonWork pw = {};
        pw.mode = POISSON_MODE_TAILS;
        pw.mean = lambda;
        pw.k = static_cast<int32_t>(last);
        if (poisson_compute(&pw) != 0) return 1;
        w->log_sf = std::fmin(log_add_exp(upper, pw.log_sf), 0.0);
        w->sf = exp_or_raise(w->log_sf);
    }
    return 0;
}

// One integral of the density on the standardized record: over [0, y] (lower) or [y, inf),
// the upper one centred a dispersion beyond y, or with near_centre one standard deviation
// (1 on this scale). 0 with ln of the integral in *log_integral, or 1.
int integrate_density(TweedieWork* w, bool lower, double h, double* log_integral,
                      bool near_centre = false) {
    const double p = w->power;
    IntegratorWork* g = &w->integrator;
    const double tol = (p < 2.08 && h > 6.0) ? 1e-9 : 1e-12;
    if (lower) {
        *g = integrator_scaled(INTEGRATE_INTERVAL, 0.0, tol, 30, tweedie_density_integrand, w);
        g->b = w->y;
        g->centre = w->y / 2.0;
    } else {
        *g = integrator_scaled(INTEGRATE_HALF_LINE, w->y, tol, 30, tweedie_density_integrand, w);
        g->centre = std::fmax(w->mean, w->y + (near_centre ? 1.0 : w->dispersion));
    }
    g->step = std::fmin(5.0, std::fmax(0.1, pow_or_raise(w->mean, p) * w->dispersion));
    double integral = 0.0;
    // Above 2 the points that go to the alternating series are evaluated together with the
    // ones the integrator asks for next (their sums are chains that one alone leaves waiting).
    TweedieDensityAhead ahead;
    ahead.count = 0;
    ahead.first = 0;
    ahead.has_next = 0;
    TweedieDensityAhead* const saved_ahead = w->density_ahead;
    w->density_ahead =
        p > 2.0 && w->work_left != nullptr && w->no_density_ahead == 0 ? &ahead : nullptr;
    const int st = integrate_trapezoid(g, &integral);
    w->density_ahead = saved_ahead;
    // Points that fall on an end of the range call no density and are not counted there;
    // they are counted here, all the points at a few ns each.
    if (!tweedie_spend(w, (static_cast<int64_t>(g->count_left) + g->count_right) / 4) || st != 0)
        return 1;
    *log_integral = std::fmin(0.0, std::log(integral) + g->raised_exponent);
    return 0;
}

// Below the mean the Chernoff bound exp(-d(y, mu) / (2 phi)) of F lies under the floor
// at which a complement is trusted (d / (2 phi) does not change with the scale).
bool lower_tail_small(const TweedieWork* w) {
    TweedieWork t = *w;
    t.flags = 0;
    return tweedie_deviance(&t) == 0 &&
           t.deviance / (2.0 * t.dispersion) > -std::log(COMPLEMENT_FLOOR);
}

// Both tails on the standardized record from the integral of the density over [0, y] (and
// the mass at zero below 2), S as 1 - F: where F is small the upper integral holds no digit
// of it, and from a point far below the bulk it crawls and fails (at p = 2.1, phi = 1 and
// y = 1e-5 some 20 ms, where this takes 0.05). 0, or 1 where the integral fails.
int cdf_from_lower_integral(TweedieWork* w, double h) {
    const double p = w->power;
    double l = 0.0;
    if (integrate_density(w, true, h, &l) != 0) return 1;
    w->log_cdf = p < 2.0 ? log_add_exp(l, -pow_or_raise(w->mean, 2.0 - p) /
                                                (w->dispersion * (2.0 - p)))
                         : l;
    w->cdf = exp_or_raise(w->log_cdf);
    tails_from_cdf(w);
    return 0;
}

// The transformed variable of the integrator's points (kinds half line and interval).
double integrator_point(const IntegratorWork* g, double t) {
    if (g->kind == INTEGRATE_HALF_LINE) return g->a + t;
    return (g->a + g->b * t) / (1.0 + t);
}

// The integrator's next points after x (up to TWEEDIE_AHEAD_POINTS of them, into next), as its
// passes step: the transformed variable times the pass's factor, from the centre or a side's
// first point (found among the candidates of the pass under way) or the point last predicted.
// Their count: 0 where none is known, fewer where one would lie on an end of the range. A
// wrong guess only costs the evaluation.
int32_t predict_next_points(const IntegratorWork* g, TweedieDensityAhead* ahead, double x,
                            double* next) {
    double t = 0.0;
    double factor = 0.0;
    if (ahead->has_next && x == ahead->next_x) {
        t = ahead->next_t;
        factor = ahead->factor;
    } else {
        ahead->has_next = 0;
        if (g->kind != INTEGRATE_HALF_LINE && g->kind != INTEGRATE_INTERVAL) return 0;
        const double c = g->centre;
        if (g->halvings == 0) {
            // The centre, then the first pass at spacing h: right side, then left.
            const double h = g->step;
            if (x == integrator_point(g, c)) {
                t = c;
                factor = exp_or_raise(h);
            } else if (x == integrator_point(g, c * exp_or_raise(h))) {
                factor = exp_or_raise(h);
                t = c * factor;
            } else if (x == integrator_point(g, c * exp_or_raise(-h))) {
                factor = exp_or_raise(-h);
                t = c * factor;
            } else {
                return 0;
            }
        } else {
            // A refinement pass: the midpoints from centre e^(+-offset) by e^(+-spacing).
            const double offset = g->pass_offset;
            const double spacing = g->pass_spacing;
            const double right = c * exp_or_raise(offset);
            const double left = c * exp_or_raise(-offset);
            if (x == integrator_point(g, right)) {
                t = right;
                factor = exp_or_raise(spacing);
            } else if (x == integrator_point(g, left)) {
                t = left;
                factor = exp_or_raise(-spacing);
            } else {
                return 0;
            }
        }
    }
    ahead->has_next = 0;
    int32_t n = 0;
    for (; n < TWEEDIE_AHEAD_POINTS; ++n) {
        t = t * factor;
        if (!(t <= INTEGRATE_LIMIT)) break;
        const double xn = integrator_point(g, t);
        if (xn == g->a || (g->kind == INTEGRATE_INTERVAL && xn == g->b)) break;
        if (n == 0) {
            ahead->has_next = 1;
            ahead->next_t = t;
            ahead->next_x = xn;
            ahead->factor = factor;
        }
        next[n] = xn;
    }
    return n;
}

// F(y) from the Laplace transform E e^(-sY) = exp(lambda ((1 + b s)^alpha - 1)), lambda =
// mu^(2-p) / ((2-p) phi), b = (p-1) phi mu^(p-1), inverted as L(s)/s along Talbot's contour
// s = r theta (cot theta + i), r = 2n / (5y), with n nodes (Abate and Valko's fixed form).
// In s = r z the points depend on y only through ln(b r), so y may lie below the doubles.
// ln(1 + b r z) is taken as ln(b r) + ln(z + 1/(b r)) where b r >= 1, else as log1p; the
// power's expm1 from its real and imaginary parts, with no cancellation near z = 0.
// With upper set, S(y) from (1 - L(s))/s the same way, 1 - L as -expm1 of the exponent: no
// cancellation where S is small, whose rounding is then some e^(2n/5) 1e-16 of mu / y.
double contour_cdf(double lambda, double alpha, double log_br, int32_t n, bool upper = false) {
    using C = std::complex<double>;
    const double br = std::exp(std::fmin(log_br, 700.0));
    const double inv_br = std::exp(-std::fmax(log_br, -700.0));
    auto transform = [&](C z) {  // L(r z)
        C l;
        if (log_br >= 0.0) {
            l = log_br + std::log(z + inv_br);
        } else {
            const C w = br * z;
            const double re = 0.5 * std::log1p(2.0 * w.real() + std::norm(w));
            l = C(re, std::atan2(w.imag(), 1.0 + w.real()));
        }
        const C e = alpha * l;
        const double half = std::sin(0.5 * e.imag());
        const C em1(std::expm1(e.real()) * std::cos(e.imag()) - 2.0 * half * half,
                    std::exp(e.real()) * std::sin(e.imag()));
        if (!upper) return std::exp(lambda * em1);
        const C u = lambda * em1;
        const double half_u = std::sin(0.5 * u.imag());
        return -C(std::expm1(u.real()) * std::cos(u.imag()) - 2.0 * half_u * half_u,
                  std::exp(u.real()) * std::sin(u.imag()));
    };
    const double rt = 0.4 * n;  // r y
    double sum = 0.5 * std::exp(rt) * transform(C(1.0, 0.0)).real();
    for (int32_t k = 1; k < n; ++k) {
        const double theta = k * PI / n;
        const double cot = std::cos(theta) / std::sin(theta);
        const C z(theta * cot, theta);
        const double sigma = theta + (theta * cot - 1.0) * cot;
        sum += (std::exp(rt * z) * transform(z) / z * C(1.0, sigma)).real();
    }
    return sum / n;
}

// Both tails from F at the record's power by the contour, on the standardized values y_s
// below mu_s: true where served (the tail fields set), false where the contour declines.
bool lower_tails_at_power(TweedieWork* w, double y_s, double mu_s, double phi_s) {
    if (!(y_s < mu_s) ||
        tweedie_lower_cdf_by_contour(w->power, mu_s, phi_s, std::log(y_s), &w->log_cdf) != 0)
        return false;
    w->cdf = exp_or_raise(w->log_cdf);
    tails_from_cdf(w);
    return true;
}

}  // namespace

int tweedie_window_lower_tails(TweedieWork* w) {
    const double p = w->power;
    const double y = w->y;
    const double window = w->window == 0.0 ? 0.08 : w->window;
    // Only where the driver would come to the window's tails: no status of its checks, not
    // the gamma, not the saddlepoint limit.
    if (w->lower_tail_sought == 0 || !(y > TINY_POINT) || !(w->mean > 0.0) ||
        !(w->dispersion > 0.0) || std::fabs(2.0 - p) < GAMMA_POWER_TOL ||
        !(std::fabs(2.0 - p) < window - 2.220446049250314e-16) ||
        !(std::log(w->dispersion) + (p - 2.0) * std::log(y) <= 709.782712893384) ||
        tweedie_tails_by_saddlepoint(w))
        return 1;
    const double s = 1.0 / std::sqrt(w->dispersion * pow_or_raise(w->mean, p));
    const double phi_s = w->dispersion * pow_or_raise(s, 2.0 - p);
    return lower_tails_at_power(w, y * s, w->mean * s, phi_s) ? 0 : 1;
}

int tweedie_lower_cdf_by_contour(double p, double mu, double phi, double log_y, double* log_cdf) {
    const double lambda = pow_or_raise(mu, 2.0 - p) / ((2.0 - p) * phi);
    const double alpha = (2.0 - p) / (1.0 - p);
    const double log_b = std::log(p - 1.0) + std::log(phi) + (p - 1.0) * std::log(mu);
    // Rounding grows as e^(2n/5) while the error of the rule falls as 10^(-0.6 n): 24 nodes
    // keep some 1e-12 of F, 30 check them.
    const double f1 = contour_cdf(lambda, alpha, log_b + std::log(0.4 * 24) - log_y, 24);
    const double f2 = contour_cdf(lambda, alpha, log_b + std::log(0.4 * 30) - log_y, 30);
    if (!(f1 > 0.0 && f2 > 0.0 && f1 <= 1.0) || std::fabs(f1 - f2) > 1e-10 * f2) return 1;
    *log_cdf = std::log(f2);
    return 0;
}

int tweedie_upper_sf_by_contour(double p, double mu, double phi, double log_y, double* log_sf,
                                double agree) {
    const double lambda = pow_or_raise(mu, 2.0 - p) / ((2.0 - p) * phi);
    const double alpha = (2.0 - p) / (1.0 - p);
    const double log_b = std::log(p - 1.0) + std::log(phi) + (p - 1.0) * std::log(mu);
    const double s1 = contour_cdf(lambda, alpha, log_b + std::log(0.4 * 24) - log_y, 24, true);
    const double s2 = contour_cdf(lambda, alpha, log_b + std::log(0.4 * 30) - log_y, 30, true);
    if (!(s1 > 0.0 && s2 > 0.0 && s1 <= 1.0) || std::fabs(s1 - s2) > agree * s2) return 1;
    *log_sf = std::log(s2);
    return 0;
}

int tweedie_saddlepoint_tails(const TweedieWork* w, double* log_cdf, double* log_sf) {
    return tails_saddlepoint(w, log_cdf, log_sf);
}

bool tweedie_tails_by_saddlepoint(const TweedieWork* w) {
    const double p = w->power;
    return w->y != 0.0 && std::fabs(2.0 - p) >= GAMMA_POWER_TOL && p >= 1.01 &&
           (1.0 + p * p) * w->dispersion * pow_or_raise(w->mean, p - 2.0) < SADDLEPOINT_REACH;
}

int tweedie_density_integrand(double t, void* user, double* value) {
    TweedieWork* w = static_cast<TweedieWork*>(user);
    if (!tweedie_spend(w, TWEEDIE_UNITS_DENSITY)) return 1;
    double a = NUMERIC_LOG_ZERO;
    int status = 0;
    TweedieDensityAhead* const ahead = w->density_ahead;
    double next[TWEEDIE_AHEAD_POINTS];
    const int32_t predicted =
        ahead != nullptr ? predict_next_points(&w->integrator, ahead, t, next) : 0;
    if (ahead != nullptr && ahead->first < ahead->count && ahead->x[ahead->first] == t &&
        *w->work_left >= ahead->units[ahead->first]) {
        // Evaluated with a point before: its work is taken now, where it would have been.
        const int32_t i = ahead->first++;
        *w->work_left -= ahead->units[i];
        status = ahead->status[i];
        tweedie_keep_caches(w, &ahead->record[i]);
        a = ahead->record[i].log_density;
    } else if (t > INTEGRAND_FLOOR) {
        if (ahead != nullptr) ahead->count = 0;
        TweedieWork c = *w;
        c.y = t;
        c.flags = TWEEDIE_DENSITY;
        c.inside_distribution = 1;
        c.density_ahead = nullptr;
        int32_t n = 0;
        while (n < predicted && next[n] > INTEGRAND_FLOOR) ++n;
        if (n > 0) {
            // The next points beside this one, each on a work counter of its own.
            ahead->first = 0;
            int64_t left[TWEEDIE_AHEAD_POINTS];
            int status_more[TWEEDIE_AHEAD_POINTS];
            for (int32_t i = 0; i < n; ++i) left[i] = TWEEDIE_WORK_BUDGET;
            const int32_t m = tweedie_compute_density_group(&c, next, n, ahead->record, left,
                                                            &status, status_more);
            for (int32_t i = 0; i < m; ++i) {
                ahead->record[i].work_left = w->work_left;
                ahead->x[i] = next[i];
                ahead->status[i] = status_more[i];
                ahead->units[i] = TWEEDIE_WORK_BUDGET - left[i];
            }
            ahead->count = m;
        } else {
            status = tweedie_compute(&c);
        }
        tweedie_keep_caches(w, &c);
        a = c.log_density;
    }
    int32_t& e = w->integrator.raised_exponent;
    if (a > e) {
        if (std::fabs(a) > 2147483647.0) return 1;
        e = truncate_to_i32(a);
    }
    *value = exp_or_raise(a - e);
    return status;
}

int tweedie_cdf(TweedieWork* w) {
    const double p = w->power;
    const SavedPoint saved = {w->y, w->mean, w->dispersion};

    if (w->y == 0.0) {
        if (p < 2.0) {
            w->cdf = w->density;
            w->log_cdf = w->log_density;
            if (-w->cdf < LOG_ONE_PLUS_FLOOR) return TWEEDIE_CDF_FAILED;
            w->log_sf = log_one_plus(-w->cdf);
            w->sf = 1.0 - w->cdf;
        } else {
            w->cdf = 0.0;
            w->log_cdf = NUMERIC_LOG_ZERO;
            w->sf = 1.0;
            w->log_sf = 0.0;
        }
        return 0;
    }

    if (std::fabs(2.0 - p) < GAMMA_POWER_TOL) {
        GammaWork gw = {};
        gw.mode = GAMMA_MODE_TAILS;
        gw.x = w->y / (w->mean * w->dispersion);
        gw.shape = 1.0 / w->dispersion;
        gw.tol = 1e-14;
        if (gamma_compute(&gw) != 0) return TWEEDIE_CDF_FAILED;
        w->log_cdf = std::fmin(gw.log_lower, 0.0);
        w->log_sf = std::fmin(gw.log_upper, 0.0);
        w->cdf = exp_or_raise(w->log_cdf);
        w->sf = exp_or_raise(w->log_sf);
        return 0;
    }

    // Tiny dispersion: within rounding of the saddlepoint limit, where the integrals below
    // lose the tails (the density is a spike of width sqrt(phi mu^p) around the mean).
    if (tweedie_tails_by_saddlepoint(w)) {
        if (tails_saddlepoint(w, &w->log_cdf, &w->log_sf) != 0) return TWEEDIE_CDF_FAILED;
        w->cdf = exp_or_raise(w->log_cdf);
        w->sf = exp_or_raise(w->log_sf);
        return 0;
    }

    // Unit-variance scale: Y s with s = (phi mu^p)^(-1/2) is Tweedie with the same power.
    const double s = 1.0 / std::sqrt(w->dispersion * pow_or_raise(w->mean, p));
    const double phi_s = w->dispersion * pow_or_raise(s, 2.0 - p);
    const double y_s = w->y * s;
    const double mu_s = w->mean * s;
    const double h = y_s != 0.0 ? phi_s / pow_or_raise(y_s, 2.0 - p) : phi_s;
    w->y = y_s;
    w->mean = mu_s;
    w->dispersion = phi_s;
    w->unit_dispersion = h;
    w->alpha = (2.0 - p) / (1.0 - p);
    if (p < 2.0) w->zero_mass = exp_or_raise(-1.0 / ((2.0 - p) * h));

    if (std::fabs(2.0 - p) < w->window - 2.220446049250314e-16) {
        // In a lower tail that a search reads, the line in p through 2 and the window's end
        // misses F (by 1e-3 of it at p = 2.001, phi = 1 and y = 2e-11, where the tail thins
        // from the exponential's to a twentieth of it at 2.01; by 40% at p = 1.995, mu = 3.7e5,
        // phi = 4.7 and F = 4e-7), and far down is refused: F at p itself.
        if (w->lower_tail_sought != 0 && lower_tails_at_power(w, y_s, mu_s, phi_s)) {
            restore(w, saved);
            return 0;
        }
        const int st = tweedie_near_two(w);
        restore(w, saved);
        return st;
    }

    // The sum gives F alone, from the term range that the density phase's series kept; where
    // the grids stop short of phi' near 2, above the mean (where S may lie below the rounding
    // of 1 - F) the integrals give both tails, as they did there before.
    if (p < 2.0 && w->method != TWEEDIE_METHOD_GRID &&
        (!tweedie_wide_dispersion(w) ||
         (w->method == TWEEDIE_METHOD_SERIES_BELOW && y_s <= mu_s))) {
        const int st = cdf_poisson_gamma(w);
        restore(w, saved);
        return st != 0 ? TWEEDIE_CDF_FAILED : 0;
    }

    // Below the mean F(y) <= exp(-d(y, mu) / (2 phi)) (the Chernoff bound, whose optimum for
    // a dispersion family is the deviance): where that underflows, F is 0 and S is 1 in
    // double. A search that reads S alone takes that without the integrals, which work hard
    // for every such point and fail at many (a start many decades below the bulk meets them
    // by the dozen). ln F is then given as the log of 0, as the failed integrals give it.
    // (Above power 10, where every point costs an inversion table read and the search's
    // work is shared out as before, the integrals run as they did.)
    if (w->upper_tail_only != 0 && w->flags == TWEEDIE_TAILS && p > 2.0 &&
        p <= INVERSION_POWER && y_s < mu_s && lower_tail_underflows(w)) {
        w->cdf = 0.0;
        w->log_cdf = NUMERIC_LOG_ZERO;
        restore(w, saved);
        tails_from_cdf(w);
        return 0;
    }

    // Above power 10 the density comes from the inversion at each point, not from the
    // small-dispersion fit, whose error in the log density reaches 1e-4.
    const uint8_t saved_table = w->use_inversion_table;
    if (p > INVERSION_POWER) w->use_inversion_table = 1;

    if (y_s < TINY_POINT) {
        if (p < 2.0) {
            w->log_cdf = -pow_or_raise(mu_s, 2.0 - p) / (phi_s * (2.0 - p));
            w->cdf = exp_or_raise(w->log_cdf);
        } else {
            w->cdf = 0.0;
            w->log_cdf = NUMERIC_LOG_ZERO;
        }
        w->use_inversion_table = saved_table;
        restore(w, saved);
        tails_from_cdf(w);
        return 0;
    }

    if (w->lower_tail_sought != 0 && y_s < mu_s && lower_tail_small(w) &&
        cdf_from_lower_integral(w, h) == 0) {
        w->use_inversion_table = saved_table;
        restore(w, saved);
        return 0;
    }

    // The shorter integral first: below the mean with a small dispersion, the lower one.
    const bool lower_first = y_s < mu_s && phi_s < 1.0;
    bool from_lower = lower_first;
    double l = 0.0;
    int st = integrate_density(w, from_lower, h, &l);
    if (st != 0) {
        from_lower = !from_lower;
        st = integrate_density(w, from_lower, h, &l);
    }
    if (st == 0) {
        const double zero_log = p < 2.0 ? -pow_or_raise(mu_s, 2.0 - p) / (phi_s * (2.0 - p))
                                        : NUMERIC_LOG_ZERO;
        if (from_lower) {
            w->log_cdf = l;
            if (p < 2.0) w->log_cdf = log_add_exp(l, zero_log);
            w->log_sf = log_one_minus(exp_or_raise(w->log_cdf));
        } else {
            w->log_sf = l;
            w->log_cdf = log_one_minus(exp_or_raise(l));
        }
        // A tail left as the complement of one near 1 keeps no relative accuracy: integrate
        // its own side as well when it is small.
        const double complement = from_lower ? w->log_sf : w->log_cdf;
        if (complement < std::log(COMPLEMENT_FLOOR)) {
            double other = 0.0;
            int other_st = integrate_density(w, !from_lower, h, &other);
            // Above 2 the standardized dispersion is (phi mu^(p-2))^(p/2): beyond 1 the upper
            // integral's centre lies that many standard deviations past y, where the density
            // underflows or phi' overflows and the integral fails at its first point. S would
            // then keep 1 - F, whose absolute accuracy is no relative one in a far tail: the
            // integral again, centred one standard deviation past y.
            if (other_st != 0 && from_lower && p > 2.0 && w->dispersion > 1.0 &&
                tweedie_spend(w, 0))
                other_st = integrate_density(w, false, h, &other, true);
            if (other_st == 0) {
                if (from_lower) {
                    w->log_sf = other;
                } else {
                    w->log_cdf = p < 2.0 ? log_add_exp(other, zero_log) : other;
                }
            } else if (!tweedie_spend(w, 0)) {
                // Cut short by the work bound: the complement is no tail, and no answer.
                w->use_inversion_table = saved_table;
                restore(w, saved);
                return TWEEDIE_CDF_FAILED;
            }
        }
        w->sf = exp_or_raise(w->log_sf);
        w->cdf = exp_or_raise(w->log_cdf);
        w->use_inversion_table = saved_table;
        restore(w, saved);
        return 0;
    }

    // Both integrals failed: the inversion, standardized and then on the caller's scale.
    w->use_inversion_table = saved_table;
    st = cdf_by_inversion(w);
    restore(w, saved);
    if (st != 0 && cdf_by_inversion(w) != 0) return TWEEDIE_CDF_FAILED;
    tails_from_cdf(w);
    return 0;
}
