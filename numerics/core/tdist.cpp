#include "numerics/core/tdist.hpp"

#include <cmath>

#include "frame/elementary_math.hpp"
#include "frame/host_records.hpp"
#include "numerics/core/beta.hpp"
#include "numerics/core/gamma.hpp"
#include "numerics/core/grid_sum.hpp"
#include "numerics/core/log1p_expm1.hpp"
#include "numerics/core/normal.hpp"
#include "numerics/core/special.hpp"
#include "platform/truncate.hpp"

namespace {

constexpr double LN2 = 0.6931471805599453;
constexpr double HALF_LOG_TWO_PI = 0.9189385332046728;
constexpr double SQRT2 = 1.4142135623730951;
constexpr double EPS16 = 1.110223024625157e-16;
constexpr double SERIES_TOL = 2e-15;
// The normal limit of the tails and of the central density: from this df on, where
// |x|³ <= ratio·df (the second order, of relative size x⁶/df², is then below 1e-16).
constexpr double NORMAL_LIMIT_MIN_DF = 1e15;
constexpr double NORMAL_LIMIT_MAX_RATIO = 1e-8;
// Tolerance of the density integral: its relative test is this to the power 3/4.
constexpr double DENSITY_TOL = SERIES_TOL;
constexpr double SERIES_MIN_SUM = 1.053671212772351e-8;
constexpr double EXP_OVERFLOW = 709.782712893384;
// Cancellation in the density series beyond which the integral takes over.
constexpr double CANCEL_LIMIT = 1e3;
// A power-law start this much farther out than the Cornish-Fisher one replaces it.
constexpr double FAR_START_FACTOR = 1e8;
// |delta| from which the quantile starts from the chi-square quantile (delta² > df).
constexpr double CHI_START_DELTA = 100.0;
// Least df for that start (the gamma quantile's search is slow at the smallest shapes).
constexpr double CHI_START_MIN_DF = 0.5;
// Expansion factor from that start above the median: 70 expansions still reach 30 times it.
constexpr double CHI_START_FACTOR = 1.05;
// The correction of that start is taken while it moves the start by less than this; its
// expansion factor is 1 plus this many times the relative size of its last term, and at least
// the floor.
constexpr double CHI_STEP_MAX = 1e-2;
// ... and where the terms of order e^(-delta²/2) that the expansion leaves out are negligible.
constexpr double CHI_STEP_MIN_DELTA = 10.0;
constexpr double CHI_STEP_FACTOR = 8.0;
constexpr double CHI_STEP_FLOOR = 1e-7;
// Expansion factor from the start on the other side of 0 from delta: 1 plus this many times
// the start's relative error estimate.
constexpr double OPPOSITE_START_FACTOR = 8.0;
// From this df the Cornish-Fisher start (delta² <= df) is close enough for the last retry's
// fine expansions, from the size of its last term, where they stay below 1 + CF_CLOSE_MAX.
constexpr double CF_CLOSE_MIN_DF = 1e3;
constexpr double CF_CLOSE_MAX = 0.05;
// x²/df beyond which the central tails take the beta function's leading term.
constexpr double FAR_RATIO = 1e200;
constexpr int32_t SEARCH_BRACKET_STEPS = 50;
constexpr int32_t SEARCH_SECANT_STEPS = 70;
// Upward steps of the density series. Beyond the centre index the terms fall faster than
// geometrically, so a few thousand steps end every sum whose terms stay in range; the cap only
// bounds a sum whose factors have left the double range.
constexpr int32_t SERIES_UP_STEPS = 1000000;

// e^d - 1 - d without cancellation.
double expm1_minus(double d) {
    if (std::fabs(d) > 0.5) return std::expm1(d) - d;
    double term = d * d / 2.0, sum = term;
    for (int32_t k = 3; k < 30; ++k) {
        term *= d / k;
        sum += term;
        if (std::fabs(term) <= 1e-17 * std::fabs(sum)) break;
    }
    return sum;
}

bool top_bits_missing(double v) {
    uint64_t bits = __builtin_bit_cast(uint64_t, v);
    return (bits >> 48) == 0xFFFF;
}

// Standard deviation, once per record.
void fill_moments(TdistWork* w) {
    if (w->moments_set) return;
    w->moments_set = 1;
    const double c = w->df / 2.0;
    const double d = w->nc;
    if (!(w->df > TDIST_MOMENTS_MIN_DF)) {
        w->sd = MISSING_VALUE;
        return;
    }
    if (d == 0.0) {
        w->sd = std::sqrt(c / (c - 1.0));
        return;
    }
    double mean = d * exp_or_raise(0.5 * std::log(c) + log_gamma(c - 0.5) - log_gamma(c));
    double var = c / (c - 1.0) * (d * d + 1.0) - mean * mean;
    w->sd = var < EPS16 ? MISSING_VALUE : std::sqrt(var);
}

void fill_work_fields(TdistWork* w) {
    const double x = w->x, df = w->df;
    w->abs_x = std::fabs(x);
    w->x_squared = x * x;
    w->x2_over_df = w->x_squared / df;
    w->scaled_x = SQRT2 * x / std::sqrt(df);
    w->half_df = df / 2.0;
    w->half_df_m1 = df / 2.0 - 1.0;
    w->lgamma_half_df = log_gamma(df / 2.0);
}

// Central tails through the beta kernel on the orientation that keeps its point below 1/2.
int central_tails(TdistWork* w) {
    const double g = w->x2_over_df;
    BetaWork b{};
    b.mode = BETA_MODE_TAILS;
    b.tol = w->tol;
    double m;
    if (!(g <= FAR_RATIO)) {
        // Far out (x² may overflow, y = df/(df + x²) underflow): I_y(a, 1/2) =
        // y^a/(a B(a, 1/2))·(1 + O(a·y)), and a·y is far below the double resolution.
        const double a = w->half_df;
        const double ln_y = std::log(w->df) - 2.0 * std::log(w->abs_x);
        m = a * ln_y - std::log(a) - log_beta(a, 0.5) - LN2;
    } else if (g > 1.0) {
        b.x = 1.0 / (1.0 + g);
        b.a = w->half_df;
        b.b = 0.5;
        if (beta_compute(&b) != 0) return 1;
        m = b.log_lower - LN2;
    } else {
        b.x = g / (1.0 + g);
        b.a = 0.5;
        b.b = w->half_df;
        if (beta_compute(&b) != 0) return 1;
        m = b.log_upper - LN2;
    }
    // m = ln P(T > |x|)
    store_log_tails(m, !(w->x > 0.0), &w->log_lower, &w->log_upper);
    return 0;
}

// The noncentral integrals over the gamma variable t of the denominator, taken in
// tau = k²·t with k = max(1, |sqrt(2/df)·x|), so that the peak stays inside the double range
// however far out x lies, and centred where the integrand peaks with a first spacing of its
// width there: their cost does not grow with delta or |x|. In s = ln tau the log integrand,
// with the change of variable's factor tau, is
//     G(s) = power·s - tau/k² + psi(z),  z = sqrt(tau)·unit - delta,
// psi(z) = -z²/2 for the density, ln Phi(z) or ln(1 - Phi(z)) for the tails.
enum PsiKind : int32_t { PSI_DENSITY = 0, PSI_LOWER = 1, PSI_UPPER = 2 };

struct PeakedIntegrand {
    IntegratorWork* integrator;
    double power;   // exponent of tau in G: df/2 for the tails, df/2 + 1/2 for the density
    double inv_k2;  // 1/k²
    double unit;    // sqrt(2/df)·x/k, in [-1, 1]
    double delta;
    double log_shift, shift;  // ln tau_c and tau_c: the gamma factor is taken relative to it
    double offset;  // subtracted from the log integrand: the integral's logarithm is then
                    // about 2, where the integrator's relative test on it means what it says
    int32_t kind;   // PsiKind
    int32_t budget;       // points the integral may take (0: no limit)
    int32_t evaluations;  // points taken so far
};

// psi(z) and, with slopes, its first two derivatives; false when the normal tails fail.
bool psi_at(int32_t kind, double z, bool slopes, double* v, double* d1, double* d2) {
    if (kind == PSI_DENSITY) {
        *v = -0.5 * z * z;
        *d1 = -z;
        *d2 = -1.0;
        return true;
    }
    double lf, ls, ld;
    if (normal_log_tails(z, &lf, &ls, &ld) != 0) return false;
    *v = kind == PSI_LOWER ? lf : ls;
    if (!slopes) return true;
    // Far out the ratio of density to tail is the Mills asymptote; phi has underflowed there.
    const double u = kind == PSI_LOWER ? -z : z;  // the tail is 1 - Phi(u)
    double m;                                      // phi(u)/(1 - Phi(u))
    if (u > 1e6) {
        m = u + 1.0 / u;
    } else if (u < -40.0) {
        m = 0.0;
    } else {
        m = exp_or_raise(ld - (kind == PSI_LOWER ? lf : ls));
    }
    const double dm = m * (m - u);  // dm/du
    if (kind == PSI_LOWER) {
        *d1 = m;     // d ln Phi(z)/dz = m(-z)
        *d2 = -dm;
    } else {
        *d1 = -m;
        *d2 = -dm;
    }
    return true;
}

// G'(s) and G''(s); false when the normal tails fail.
bool peak_slopes(const PeakedIntegrand* p, double s, double* g1, double* g2) {
    const double tau = std::exp(s);
    const double r = std::exp(0.5 * s) * p->unit;  // dz/ds = r/2
    double v, d1, d2;
    if (!psi_at(p->kind, r - p->delta, true, &v, &d1, &d2)) return false;
    *g1 = p->power - tau * p->inv_k2 + 0.5 * r * d1;
    *g2 = -tau * p->inv_k2 + 0.25 * r * d1 + 0.25 * r * r * d2;
    return std::isfinite(*g1) && std::isfinite(*g2);
}

// The peak s* of G and the curvature there: G' falls from power > 0 far left to -infinity
// far right. Bracket by doubling steps, then Newton kept inside the bracket (bisection when
// it leaves it). False when no finite peak is found.
bool find_peak(const PeakedIntegrand* p, double* s_peak, double* width) {
    double g1, g2;
    double s = 0.0;
    if (!peak_slopes(p, s, &g1, &g2)) return false;
    double lo, hi;
    const double dir = g1 > 0.0 ? 1.0 : -1.0;
    double step = 1.0, prev = s;
    for (int32_t i = 0;; ++i) {
        if (i > 40) return false;
        prev = s;
        s += dir * step;
        step *= 2.0;
        if (!(s > -1400.0 && s < 1400.0)) return false;
        if (!peak_slopes(p, s, &g1, &g2)) return false;
        if (dir > 0.0 ? g1 <= 0.0 : g1 > 0.0) break;
    }
    lo = dir > 0.0 ? prev : s;
    hi = dir > 0.0 ? s : prev;
    s = 0.5 * (lo + hi);
    for (int32_t i = 0; i < 100; ++i) {
        if (!peak_slopes(p, s, &g1, &g2)) return false;
        if (g1 > 0.0) lo = s; else hi = s;
        double next = g2 < 0.0 ? s - g1 / g2 : 0.5 * (lo + hi);
        if (!(next > lo && next < hi)) next = 0.5 * (lo + hi);
        const bool settled = std::fabs(next - s) < 1e-10 * (1.0 + std::fabs(s)) ||
                             hi - lo < 1e-12 * (1.0 + std::fabs(s));
        s = next;
        if (settled) break;
    }
    if (!peak_slopes(p, s, &g1, &g2)) return false;
    *s_peak = s;
    *width = g2 < 0.0 ? 1.0 / std::sqrt(-g2) : 1.0;
    return true;
}

// The integrand in tau (the integrator's kind 2 supplies the factor tau), scaled to the
// integrator's raised exponent.
// ln of the integrand at tau; false when the normal tails fail.
bool peaked_log_value(const PeakedIntegrand* p, double tau, double* l) {
    double v, d1, d2;
    if (!psi_at(p->kind, std::sqrt(tau) * p->unit - p->delta, false, &v, &d1, &d2)) return false;
    // ln(tau/tau_c) from the ratio itself: the difference of two logarithms would carry their
    // rounding, multiplied by df/2, into every point.
    const double ln_ratio =
        p->shift > 0.0 ? log_one_plus((tau - p->shift) / p->shift) : std::log(tau);
    *l = ln_ratio * (p->power - 1.0) - (tau - p->shift) * p->inv_k2 + v - p->offset;
    return true;
}

int peaked_integrand(double tau, void* user, double* value) {
    auto* p = static_cast<PeakedIntegrand*>(user);
    if (p->budget > 0 && ++p->evaluations > p->budget) return 1;
    IntegratorWork* iw = p->integrator;
    iw->end_fail = 0;
    double l;
    if (!peaked_log_value(p, tau, &l)) return 1;
    return integrator_relative_value(iw, l, 0, value);
}

// The integrand of the integral over the gamma variable placed at its peak: the peak s* and
// the width there, the offset taken off the log integrand and the constant added back to the
// integral's logarithm.
struct PeakedSetup {
    PeakedIntegrand p;
    double s_peak, width, peak, constant;
};

bool peaked_setup(double x, double df, double delta, double power, double k_power, int32_t kind,
                  PeakedSetup* out) {
    double lk = 0.0;
    double* log_k = &lk;
    // sqrt(2/df)·x in logarithms: for |x| near the largest double it overflows.
    const double ln_sx = std::log(std::fabs(x)) + 0.5 * LN2 - 0.5 * std::log(df);
    const double sign = x < 0.0 ? -1.0 : 1.0;
    // The integrator record is set up by the integral (integrator_scaled); the peak search
    // reads none.
    PeakedIntegrand p{};
    p.power = power;
    p.delta = delta;
    p.kind = kind;
    if (ln_sx > 0.0) {
        *log_k = ln_sx;
        p.unit = sign;
        p.inv_k2 = exp_or_raise(-2.0 * ln_sx);
    } else {
        *log_k = 0.0;
        p.unit = sign * std::exp(ln_sx);
        p.inv_k2 = 1.0;
    }
    double s_peak, width;
    if (!find_peak(&p, &s_peak, &width)) return false;
    const double peak = std::exp(s_peak);
    // For large df the gamma factor's logarithm and ln Gamma(df/2) are both huge: the
    // integrand is taken relative to its value at tau_c = peak, and the constant left over,
    // e ln t_c - t_c - ln Gamma(h) + (2e - k_power) ln k with e = power - 1, h = df/2 and
    // t_c = tau_c/k², comes from Stirling's series in the form that keeps its digits.
    const double h = 0.5 * df, e = power - 1.0;
    double constant = -log_gamma(h) - k_power * lk;
    if (h > 50.0) {
        p.log_shift = s_peak;
        p.shift = peak;
        const double ln_tc = s_peak - 2.0 * lk;
        const double tc = std::exp(ln_tc);
        const double ratio = tc / h;
        // e ln(t_c/h) - (t_c - h) as h (ln(1 + r) - r) + (e - h) ln(1 + r), r = t_c/h - 1,
        // near the bulk: the two terms of the first form are of the size h r and cancel to
        // h r²/2, which at df 1e8 would leave 5e-13 of their rounding.
        const double near_bulk =
            ratio > 0.5 && ratio < 2.0
                ? h * log1p_minus((tc - h) / h) + (e - h) * log_one_plus((tc - h) / h)
                : e * (ln_tc - std::log(h)) - (tc - h);
        constant = near_bulk + (e - h + 0.5) * std::log(h) - HALF_LOG_TWO_PI -
                   stirling_correction(h) + (2.0 * e - k_power) * lk;
    }
    // Laplace's estimate of the integral's logarithm, ln(tau* f(tau*) width sqrt(2 pi)), sets
    // the offset.
    double at_peak;
    if (!peaked_log_value(&p, peak, &at_peak)) return false;
    p.offset = at_peak + s_peak + std::log(width * 2.5066282746310002) - 2.0;
    out->p = p;
    out->s_peak = s_peak;
    out->width = width;
    out->peak = peak;
    out->constant = constant;
    return true;
}

// ln of the integral of exp(G) over s, divided by Gamma(df/2) and by k^k_power (the power of
// k that the change from t to tau leaves). False when the peak or the integral fails, or when
// it would take more than budget points (0: no limit).
bool peaked_log_integral(double x, double df, double delta, double power, double k_power,
                         int32_t kind, double tol, int32_t point_cap, int32_t budget,
                         bool* over_budget, double* log_integral) {
    PeakedSetup set;
    if (!peaked_setup(x, df, delta, power, k_power, kind, &set)) return false;
    PeakedIntegrand p = set.p;
    p.budget = budget;
    const double peak = set.peak, width = set.width, constant = set.constant;
    // The two sides of the peak can have very different widths (a sharp edge where the normal
    // tail cuts off, a slow power of tau on the other side), so each side is integrated on its
    // own: [0, tau*] with points that crowd geometrically towards tau*, and [tau*, inf).
    const double near = width < 0.5 ? width : 0.5;  // a width from the peak, relative
    double parts[2];
    for (int32_t side = 0; side < 2; ++side) {
        IntegratorWork iw = integrator_scaled(side == 0 ? INTEGRATE_INTERVAL : INTEGRATE_HALF_LINE,
                                              side == 0 ? 0.0 : peak, tol, 20, peaked_integrand,
                                              &p);
        p.integrator = &iw;
        if (side == 0) {
            iw.b = peak;
            iw.centre = peak * (1.0 - near);
        } else {
            iw.centre = peak * (1.0 + near);
        }
        iw.step = 1.0;
        iw.option = INTEGRATE_TOL_THREE_QUARTERS;
        iw.point_cap = point_cap < 0 ? 0 : point_cap;
        iw.exponent = -100000;
        double result = 0.0;
        if (integrate_trapezoid(&iw, &result) != 0 || !(result > 0.0)) {
            if (over_budget) *over_budget = budget > 0 && p.evaluations > budget;
            return false;
        }
        parts[side] = std::log(result) + iw.raised_exponent;
    }
    const double top = parts[0] > parts[1] ? parts[0] : parts[1];
    *log_integral = top + std::log(exp_or_raise(parts[0] - top) + exp_or_raise(parts[1] - top)) +
                    p.offset + constant;
    return std::isfinite(*log_integral);
}

// Poisson-weighted beta series of the noncentral tails for delta > 0 and x > 0, with
// lambda = delta²/2, u = x²/(df + x²), y = df/(df + x²), h = df/2 and the weights
// p_j = e^-lambda lambda^j/j!, q_j = delta/sqrt(2) e^-lambda lambda^j/Gamma(j + 3/2):
//     S(x) = 1/2 sum_j [p_j I_y(h, j + 1/2) + q_j I_y(h, j + 1)],
//     F(x) = Phi(-delta) + 1/2 sum_j [p_j I_u(j + 1/2, h) + q_j I_u(j + 1, h)].
// Every term is positive. Each incomplete beta follows from its neighbour by the term
// D(b) = u^b y^h/(b B(b, h)) = I_u(b, h) - I_u(b + 1, h), D(b + 1) = D(b) u (h + b)/(b + 1),
// summed in the direction in which the betas grow: S upward from j = 0, F downward from an
// index past the Poisson bulk. The tail away from delta is summed, the other is its
// complement. False (the integral takes over) where the sum would be long, a scaled term
// leaves the double range, or the truncation bound is not met.
// The rounding of the recurrences grows with the number of terms (about lambda) and with h:
// beyond these the integral is the more accurate.
constexpr double SERIES_MAX_LAMBDA = 72.0;  // delta up to 12
constexpr double SERIES_MAX_DF = 200.0;
constexpr int32_t SERIES_MAX_TERMS = 3000;
constexpr double SERIES_TRUNCATION = 1e-17;  // relative bound on the terms left out
constexpr double LN_HALF = -0.6931471805599453;

// ln I_u(b, h) and ln I_y(h, b), on the orientation that keeps the kernel's point below 1/2.
bool beta_pair(double u, double y, double b, double h, double tol, double* ln_iu,
               double* ln_iy) {
    BetaWork bw{};
    bw.mode = BETA_MODE_TAILS;
    bw.tol = tol;
    if (u <= 0.5) {
        bw.x = u;
        bw.a = b;
        bw.b = h;
        if (beta_compute(&bw) != 0) return false;
        *ln_iu = bw.log_lower;
        *ln_iy = bw.log_upper;
    } else {
        bw.x = y;
        bw.a = h;
        bw.b = b;
        if (beta_compute(&bw) != 0) return false;
        *ln_iu = bw.log_upper;
        *ln_iy = bw.log_lower;
    }
    return std::isfinite(*ln_iu) && std::isfinite(*ln_iy);
}

// ln(lambda^(a-1) e^-lambda/Gamma(a)), the gamma density at lambda: for large shapes from
// Stirling's series about a, where (a - 1) ln lambda, lambda and ln Gamma(a) would cancel:
// a (ln(1 + z) - z) - ln(1 + z) - ln sqrt(2 pi a) - correction(a), z = (lambda - a)/a.
bool log_poisson_weight(double lambda, double a, double* out) {
    if (a < 15.0) return gamma_log_density(lambda, a, out) == 0;
    const double z = (lambda - a) / a;
    *out = a * log1p_minus(z) - log_one_plus(z) - HALF_LOG_TWO_PI - 0.5 * std::log(a) -
           stirling_correction(a);
    return std::isfinite(*out);
}

bool series_tails(TdistWork* w) {
    const double x = w->x, d = w->nc, df = w->df;
    const double lambda = 0.5 * d * d;
    if (!(x > 0.0) || !(d > 0.0) || !(lambda <= SERIES_MAX_LAMBDA) || !(df <= SERIES_MAX_DF))
        return false;
    const double h = 0.5 * df;
    const double r = df / x / x;  // df/x²
    if (!(r > 1e-300 && r < 1e300)) return false;
    const double ln_u = -log_one_plus(r), ln_y = -log_one_plus(1.0 / r);
    const double u = 1.0 / (1.0 + r), y = r / (1.0 + r);
    // ln D(b) directly.
    auto ln_term = [&](double b) { return b * ln_u + h * ln_y - std::log(b) - log_beta(b, h); };
    const bool upper = !(x < d);
    w->lower_integral = upper ? 0 : 1;
    double tail;
    if (upper) {
        // Upward from j = 0, everything relative to I_y(h, 1/2).
        double ln_iu, ln_ih;
        if (!beta_pair(u, y, 0.5, h, w->tol, &ln_iu, &ln_ih)) return false;
        const double ii_ln = h * ln_y;  // I_y(h, 1) = y^h
        double ih = 1.0;
        double ii = std::exp(ii_ln - ln_ih);
        double dh = std::exp(ln_term(0.5) - ln_ih);
        double di = std::exp(ln_term(1.0) - ln_ih);
        double pw = 1.0, qw = d * 0.7978845608028654;  // e^lambda p_0, e^lambda q_0
        if (!std::isfinite(ii) || !std::isfinite(dh) || !std::isfinite(di)) return false;
        double sum = pw * ih + qw * ii;
        bool ended = false;
        for (int32_t j = 0; j < SERIES_MAX_TERMS; ++j) {
            const double bh = j + 0.5, bi = j + 1.0;
            ih += dh;
            ii += di;
            dh *= u * (h + bh) / (bh + 1.0);
            di *= u * (h + bi) / (bi + 1.0);
            pw *= lambda / (j + 1.0);
            qw *= lambda / (j + 1.5);
            const double term = pw * ih + qw * ii;
            sum += term;
            if (!std::isfinite(sum)) return false;
            // Past the Poisson mode the weights fall by rho per step at least, and the terms
            // D grow by at most R' = max(1, R) per step, R their ratio now (it falls with b
            // for h > 1 and stays below u < 1 otherwise): with rho R' < 1,
            // sum_{m >= 1} w rho^m (I + m R'^(m-1) D) = w (I rho/(1 - rho) + D rho/(1 - rho R')²).
            const double rho = lambda / (j + 2.0);
            const double rh = std::fmax(1.0, u * (h + bh + 1.0) / (bh + 2.0));
            const double ri = std::fmax(1.0, u * (h + bi + 1.0) / (bi + 2.0));
            if (rho * rh < 1.0 && rho * ri < 1.0) {
                const double g = rho / (1.0 - rho);
                const double ch = 1.0 - rho * rh, ci = 1.0 - rho * ri;
                const double left = pw * (ih * g + dh * rho / (ch * ch)) +
                                    qw * (ii * g + di * rho / (ci * ci));
                if (left <= SERIES_TRUNCATION * sum) {
                    ended = true;
                    break;
                }
            }
        }
        if (!ended) return false;
        tail = LN_HALF - lambda + ln_ih + std::log(sum);
    } else {
        // Downward from J past the Poisson bulk, everything relative to p_J I_u(J + 1/2, h).
        // The weights are gamma densities at lambda: p_j of shape j + 1, q_j of j + 3/2.
        const int32_t top = truncate_to_i32(lambda + 10.0 * std::sqrt(lambda) + 10.0);
        const double jt = top;
        double ln_ih, ln_ii, ln_yh, ln_yi, ln_pw, ln_qw;
        if (!beta_pair(u, y, jt + 0.5, h, w->tol, &ln_ih, &ln_yh)) return false;
        if (!beta_pair(u, y, jt + 1.0, h, w->tol, &ln_ii, &ln_yi)) return false;
        if (!log_poisson_weight(lambda, jt + 1.0, &ln_pw) ||
            !log_poisson_weight(lambda, jt + 1.5, &ln_qw))
            return false;
        double ih = 1.0;
        double ii = std::exp(ln_ii - ln_ih);
        // D at b = J - 1/2 and b = J: the steps from index J to J - 1.
        double dh = std::exp(ln_term(jt - 0.5) - ln_ih);
        double di = std::exp(ln_term(jt) - ln_ih);
        double pw = 1.0, qw = std::exp(ln_qw - ln_pw);
        double sum = pw * ih + qw * ii;
        // The betas fall with j and the weights beyond J by lambda/(J + 1) per step at least.
        const double rho = lambda / (jt + 1.0);
        const double left = sum * rho / (1.0 - rho);
        for (int32_t j = top; j > 0; --j) {
            ih += dh;
            ii += di;
            dh *= (j - 0.5) / (u * (h + j - 1.5));
            di *= j / (u * (h + j - 1.0));
            pw *= j / lambda;
            qw *= (j + 0.5) / lambda;
            sum += pw * ih + qw * ii;
        }
        if (!std::isfinite(sum) || !(left <= SERIES_TRUNCATION * sum)) return false;
        double lf, ls, ld;
        if (normal_log_tails(-d, &lf, &ls, &ld) != 0) return false;
        tail = log_add_exp(lf, LN_HALF + ln_pw + ln_ih + std::log(sum));
    }
    if (!(tail < 1e-12)) return false;
    if (tail > 0.0) tail = 0.0;
    store_log_tails(tail, !upper, &w->log_lower, &w->log_upper);
    return true;
}

// From this delta the tails come from the integral over the normal variable.
constexpr double NORMAL_FORM_DELTA = 1e6;
constexpr double NORMAL_FORM_STEP = 0.25;
constexpr int32_t NORMAL_FORM_HALF_POINTS = 160;  // z over [-40, 40]

// For huge delta and x > 0, with W² = chi2_df/df: T > x iff W < (Z + delta)/x, so
//     S(x) = int phi(z) P(chi2_df < df (z + delta)²/x²) dz,  F(x) = the same with the upper
// chi-square tail (Phi(-delta) left out: below e^-5e11). The chi-square factor varies over z
// on the scale delta/(df + t), so the integrand is a gently shifted normal density, for which
// the trapezoid rule at step 1/4 is exact to far below the double resolution. False (the
// integral over the gamma variable takes over) where the peak strays or the ends still count.
bool normal_form_tails(TdistWork* w) {
    const double x = w->x, d = w->nc, df = w->df;
    if (!(d >= NORMAL_FORM_DELTA) || !(x > 0.0)) return false;
    const double ln_scale = std::log(0.5 * df) - 2.0 * std::log(x);
    double lower[2 * NORMAL_FORM_HALF_POINTS + 1], upper[2 * NORMAL_FORM_HALF_POINTS + 1];
    double top_l = -INFINITY, top_u = -INFINITY;
    int32_t at_l = 0, at_u = 0;
    const int32_t n = 2 * NORMAL_FORM_HALF_POINTS + 1;
    for (int32_t i = 0; i < n; ++i) {
        const double z = (i - NORMAL_FORM_HALF_POINTS) * NORMAL_FORM_STEP;
        const double lt = ln_scale + 2.0 * std::log(d + z);
        if (!(lt > -690.0 && lt < 690.0)) return false;
        GammaWork g{};
        g.mode = GAMMA_MODE_TAILS;
        g.shape = 0.5 * df;
        g.x = std::exp(lt);
        g.tol = w->tol;
        if (gamma_compute(&g) != 0) return false;
        const double phi = -0.5 * z * z - HALF_LOG_TWO_PI;
        lower[i] = phi + g.log_lower;  // builds S
        upper[i] = phi + g.log_upper;  // builds F
        if (!std::isfinite(lower[i]) || !std::isfinite(upper[i])) return false;
        if (lower[i] > top_l) top_l = lower[i], at_l = i;
        if (upper[i] > top_u) top_u = upper[i], at_u = i;
    }
    // The peaks well inside, the ends below 1e-18 of them.
    const int32_t margin = n / 6;
    if (at_l < margin || at_l >= n - margin || at_u < margin || at_u >= n - margin) return false;
    if (!(lower[0] - top_l < -42.0 && lower[n - 1] - top_l < -42.0 && upper[0] - top_u < -42.0 &&
          upper[n - 1] - top_u < -42.0))
        return false;
    double sum_l = 0.0, sum_u = 0.0;
    for (int32_t i = 0; i < n; ++i) {
        sum_l += std::exp(lower[i] - top_l);
        sum_u += std::exp(upper[i] - top_u);
    }
    const double ln_h = std::log(NORMAL_FORM_STEP);
    double ls = top_l + std::log(sum_l) + ln_h;
    double lf = top_u + std::log(sum_u) + ln_h;
    if (!(ls < 1e-12) || !(lf < 1e-12)) return false;
    // The smaller tail is summed, the other is its complement.
    const bool lower_small = lf < ls;
    const double small = lower_small ? lf : ls;
    store_log_tails(small < 0.0 ? small : 0.0, lower_small, &w->log_lower, &w->log_upper);
    w->lower_integral = lower_small ? 1 : 0;
    return true;
}

// Far above a huge delta (x >> delta) the chi-square point of the normal-variable integral,
// a(z) = h ((z + delta)/x)² with h = df/2, underflows, and there its lower tail is its
// leading power: P(h, a) = a^h/Gamma(h + 1) (1 - h a/(h + 1) + O(a²)). Integrated over z,
//     S(x) = a0^h/Gamma(h + 1) (M(df) - h/(h + 1) a0 M(df + 2)),  a0 = h (delta/x)²,
// M(n) = E[(1 + Z/delta)^n] = sum_j n(n - 1)...(n - 2j + 1)/(2^j j!) delta^-2j, asymptotic in
// 1/delta with terms of order e^(-delta²/2) left out (T > x > 0 needs Z + delta > 0). What the
// first-order correction leaves is of the order of a0², far below the resolution where a0
// is this small. False where a0 is not, or the moment series does not settle at once.
constexpr double CHI_POWER_MAX_LN_A = -40.0;
constexpr int32_t CHI_POWER_MAX_TERMS = 12;

// M(n) for delta² much larger than n²; false when the series does not settle.
bool chi_power_moment(double n, double delta, double* out) {
    const double inv = 1.0 / (delta * delta);
    double term = 1.0, sum = 1.0;
    for (int32_t j = 0; j < CHI_POWER_MAX_TERMS; ++j) {
        term *= (n - 2.0 * j) * (n - 2.0 * j - 1.0) * 0.5 / (j + 1.0) * inv;
        sum += term;
        if (std::fabs(term) < 1e-18 * sum) {
            *out = sum;
            return sum > 0.0;
        }
    }
    return false;
}

bool chi_power_tails(TdistWork* w) {
    const double x = w->x, d = w->nc, df = w->df;
    if (!(d >= NORMAL_FORM_DELTA) || !(x > d) || !(df * df < 1e-6 * d * d)) return false;
    const double h = 0.5 * df;
    const double ln_a0 = std::log(h) + 2.0 * (std::log(d) - std::log(x));
    // The largest point of the grid, at z = 40, must be as small.
    if (!(ln_a0 + 2.0 * log_one_plus(40.0 / d) < CHI_POWER_MAX_LN_A)) return false;
    double m0, m2;
    if (!chi_power_moment(df, d, &m0) || !chi_power_moment(df + 2.0, d, &m2)) return false;
    const double corr = h / (h + 1.0) * std::exp(ln_a0) * m2 / m0;
    const double tail = h * ln_a0 - log_gamma(h + 1.0) + std::log(m0) + log_one_plus(-corr);
    if (!(tail < 0.0) || !std::isfinite(tail)) return false;
    store_log_tails(tail, false, &w->log_lower, &w->log_upper);
    w->lower_integral = 0;
    return true;
}

// The same integral over the normal variable for moderate delta, on a grid fitted to the
// integrand of the smaller tail: with c = df/(2x²) and a(z) = c (z + delta)²,
//     S(x) = int phi(z) P(a(z)) dz,  F(x) = Phi(-delta) + int phi(z) Q(a(z)) dz  (z > -delta),
// P and Q the lower and upper tails of the gamma law of shape df/2. Where x² >= df/4 the
// gamma factor varies on a z scale of at least about wz = 1/sqrt(1 + df/x²), the curvature
// of the log integrand in the far lower tail, so the log integrand is close to a parabola of
// that width: the trapezoid rule at a step of a fraction of it converges geometrically. The
// sum at the step and at twice the step must agree (the finer sum is then correct to about
// the square of their difference); otherwise, or where the grid would reach z = -delta or
// a gamma tail fails, the integral over the gamma variable takes over.
constexpr double Z_FORM_MIN_RATIO = 0.25;     // least x²/df
constexpr double Z_FORM_STEP = 0.45;          // step, in units of wz
constexpr int32_t Z_FORM_MAX_POINTS = 600;

struct ZFormIntegrand {
    double x, delta, h, lgamma_h, tol;
    bool upper;  // the integrand of S (else of F without Phi(-delta))
};

// ln(phi(z)) + ln P or ln Q at a(z), less ln sqrt(2 pi), and with slope its derivative in z.
// False when z + delta <= 0 or the gamma tails fail.
bool z_form_log_term(const ZFormIntegrand* q, double z, double* v, double* slope) {
    const double u = z + q->delta;
    if (!(u > 0.0)) return false;
    // a = h (u/x)² straight: through logarithms its rounding, of the size of ln a times the
    // double resolution, would move the tails by that times a's gamma density, 1e-12 at
    // df 1e6.
    const double r = u / q->x;
    const double a = q->h * r * r;
    if (!(a > 1e-300 && a < 1e300)) return false;
    const double ln_a = std::log(a);
    GammaWork g{};
    g.mode = GAMMA_MODE_TAILS;
    g.shape = q->h;
    g.x = a;
    g.tol = q->tol;
    if (gamma_compute(&g) != 0) return false;
    const double lt = q->upper ? g.log_lower : g.log_upper;
    if (!std::isfinite(lt)) return false;
    *v = -0.5 * z * z + lt;
    if (slope) {
        // d/dz ln P(a) = (a'/P) dens(a), a' = 2a/u; for Q the negative of the same with Q.
        const double ln_dens = (q->h - 1.0) * ln_a - g.x - q->lgamma_h;
        const double r = exp_or_raise(ln_dens - lt + ln_a + LN2 - std::log(u));
        *slope = -z + (q->upper ? r : -r);
    }
    return std::isfinite(*v);
}

bool z_form_tails(TdistWork* w) {
    const double x = w->x, d = w->nc, df = w->df;
    if (!(x > 0.0) || !(d > 0.0) || !(w->x2_over_df >= Z_FORM_MIN_RATIO)) return false;
    ZFormIntegrand q{};
    q.x = x;
    q.delta = d;
    q.h = 0.5 * df;
    q.lgamma_h = w->lgamma_half_df;
    q.tol = w->tol;
    q.upper = !(x < d);
    // x²/df from logs: x² may overflow.
    const double ln_ratio = std::log(df) - 2.0 * std::log(x);  // ln(df/x²)
    const double wz = 1.0 / std::sqrt(1.0 + exp_or_raise(ln_ratio));
    const double step = Z_FORM_STEP * wz;
    // Near the peak by Newton steps on the slope with the model curvature -1/wz² (the grid
    // need not be centred: it only must not start far down a side).
    double z = 0.0, v = 0.0, slope = 0.0;
    for (int32_t i = 0;; ++i) {
        if (!z_form_log_term(&q, z, &v, &slope)) return false;
        if (i == 3) break;
        double next = z + slope * wz * wz;
        // Never beyond the point where the integrand ends.
        if (!(next > -d + 0.5 * (z + d))) next = -d + 0.5 * (z + d);
        if (std::fabs(next - z) < 0.1 * step) break;
        z = next;
    }
    double fine;
    if (!grid_sum([&q](double at, double* t) { return z_form_log_term(&q, at, t, nullptr); }, z,
                  step, v, Z_FORM_MAX_POINTS, &fine))
        return false;
    double tail = v + std::log(fine) - HALF_LOG_TWO_PI;
    if (!q.upper) {
        double lf, ls, ld;
        if (normal_log_tails(-d, &lf, &ls, &ld) != 0) return false;
        tail = log_add_exp(lf, tail);
    }
    if (!(tail < 1e-12)) return false;
    if (tail > 0.0) tail = 0.0;
    store_log_tails(tail, !q.upper, &w->log_lower, &w->log_upper);
    w->lower_integral = q.upper ? 0 : 1;
    return true;
}

// On the other side of 0 from delta (x < 0 < delta) at small df the lower tail falls like a
// power, F(x) ~ K |x|^-df, and the integral over the gamma variable is slow. With
// u = -(Z + delta) > 0 and W² = chi2_df/df, T < x iff W < u/|x|:
//     F(x) = int_0^inf phi(u + delta) P(h, c u²) du,  c = h/x², h = df/2,
// P the lower tail of the gamma law of shape h; in s = ln u the integrand falls like
// e^((df + 1) s) to the left and double-exponentially to the right, smooth in a strip about
// the line: the trapezoid rule converges geometrically, checked by the sum at twice the step
// as for the grid over the normal variable. Where P's point is below 1 its series in
// positive terms is cheap; far out every point is.
constexpr double OPPOSITE_MAX_DF = 200.0;
constexpr double OPPOSITE_MAX_DELTA = 12.0;
constexpr double OPPOSITE_STEP = 0.125;    // at most, and at most half the width at the peak
constexpr int32_t OPPOSITE_MAX_POINTS = 4000;

// ln P(h, a) from ln a; false when the gamma tails fail.
bool opposite_log_p(double h, double lgamma_h1, double ln_a, double tol, double* out) {
    if (ln_a < 0.0) {
        // a^h e^-a/Gamma(h + 1) sum_k a^k/((h + 1)...(h + k)), the terms falling by a/(h + k).
        const double a = std::exp(ln_a);
        double term = 1.0, sum = 1.0;
        for (int32_t k = 1; k < 60 && term > 1e-17 * sum; ++k) {
            term *= a / (h + k);
            sum += term;
        }
        *out = h * ln_a - a - lgamma_h1 + std::log(sum);
        return true;
    }
    GammaWork g{};
    g.mode = GAMMA_MODE_TAILS;
    g.shape = h;
    g.x = std::exp(ln_a);
    g.tol = tol;
    if (gamma_compute(&g) != 0 || !std::isfinite(g.log_lower)) return false;
    *out = g.log_lower;
    return true;
}

struct OppositeIntegrand {
    double delta, h, lgamma_h1, ln_c, tol;
};

// ln of the integrand in s, less ln sqrt(2 pi).
bool opposite_log_term(const OppositeIntegrand* q, double s, double* v) {
    const double u = std::exp(s);
    double lp;
    if (!opposite_log_p(q->h, q->lgamma_h1, q->ln_c + 2.0 * s, q->tol, &lp)) return false;
    const double z = u + q->delta;
    *v = s - 0.5 * z * z + lp;
    return std::isfinite(*v);
}

// The peak of u^df phi(u + delta) in u (that of the integrand far out; nearer in the gamma
// factor moves it towards the root of u(u + delta) = 1) and the integrand's width there in s.
void opposite_peak(double df, double delta, double* u_peak, double* width) {
    const double m = df + 1.0;
    const double u = 2.0 * m / (delta + std::sqrt(delta * delta + 4.0 * m));
    *u_peak = u;
    *width = 1.0 / std::sqrt(m + u * u);
}

bool opposite_side_tails(TdistWork* w) {
    const double x = w->x, d = w->nc, df = w->df;
    if (!(x < 0.0) || !(d > 0.0) || !(df <= OPPOSITE_MAX_DF) || !(d <= OPPOSITE_MAX_DELTA))
        return false;
    OppositeIntegrand q{};
    q.delta = d;
    q.h = 0.5 * df;
    q.lgamma_h1 = log_gamma(q.h + 1.0);
    q.ln_c = std::log(q.h) - 2.0 * std::log(-x);  // x² may overflow
    q.tol = w->tol;
    double u_peak, width;
    opposite_peak(df, d, &u_peak, &width);
    const double step = std::fmin(OPPOSITE_STEP, 0.5 * width);
    const double s0 = std::log(u_peak);
    double anchor;
    if (!opposite_log_term(&q, s0, &anchor)) return false;
    double fine;
    if (!grid_sum([&q](double at, double* t) { return opposite_log_term(&q, at, t); }, s0, step,
                  anchor, OPPOSITE_MAX_POINTS, &fine))
        return false;
    const double tail = anchor + std::log(fine) - HALF_LOG_TWO_PI;
    // F(x) < Phi(-delta) <= 1/2.
    if (!(tail < -0.69)) return false;
    store_log_tails(tail, true, &w->log_lower, &w->log_upper);
    w->lower_integral = 1;
    return true;
}

// Where the forms above decline (x near 0 at large df, the far tails on delta's other side):
// the integral over the gamma variable by the trapezoid rule in sigma = s - s*. G is smooth,
// falls like e^(power s) to the left and double-exponentially to the right, and near its peak
// is close to a parabola of the width there, so the sum at a fraction of that width converges
// geometrically; checked by the sum at twice the step as the other grids are. Each point costs
// one normal tail, where the adaptive integral takes some hundreds of points a tail. Below
// df = 1/2 the slow fall on the left outruns the point budget. False where the grid does not
// settle or its budget runs out.
constexpr double GAMMA_GRID_MIN_DF = 0.5;
constexpr double GAMMA_GRID_STEP = 0.45;  // in units of the width at the peak
constexpr int32_t GAMMA_GRID_MAX_POINTS = 600;

// ln of the integrand in sigma = s - s*, less the gamma factor's value at tau*
// (power s* - tau*/k²), with tau - tau* = tau* (e^sigma - 1) taken straight, off the rounding of
// a logarithm of a ratio.
bool gamma_grid_log_term(const PeakedSetup* set, double sigma, double* v) {
    const PeakedIntegrand* p = &set->p;
    double psi, d1, d2;
    const double root = std::sqrt(set->peak) * exp_or_raise(0.5 * sigma);
    if (!psi_at(p->kind, root * p->unit - p->delta, false, &psi, &d1, &d2)) return false;
    // power sigma - (tau*/k²)(e^sigma - 1) with the parts of size power·sigma cancelled
    // first: at df 1e8 they are 1e4 times the rest.
    const double a_excess = set->peak * p->inv_k2 - p->power;
    *v = -p->power * expm1_minus(sigma) - a_excess * exp_minus_one(sigma) + psi;
    return std::isfinite(*v);
}

// The integral of peaked_log_integral (same arguments, same result) on the grid; false where
// the grid does not settle or its budget runs out.
bool gamma_grid_log_integral(double x, double df, double delta, double power, double k_power,
                             int32_t kind, double* out) {
    // The left fall is e^(power s): df/2 for the tails, df/2 + 1/2 for the density.
    if (!(power > 0.5 * GAMMA_GRID_MIN_DF)) return false;
    PeakedSetup set;
    if (!peaked_setup(x, df, delta, power, k_power, kind, &set)) return false;
    // sqrt(2/df)·x straight where it is the unit (k = 1): from logarithms it carries their
    // rounding, 1e-15 relative, into z = sqrt(tau)·unit - delta, of the size of delta.
    const double direct = std::fabs(x) * std::sqrt(2.0 / df);
    if (set.p.inv_k2 == 1.0 && direct <= 1.0) set.p.unit = x < 0.0 ? -direct : direct;
    double anchor;
    if (!gamma_grid_log_term(&set, 0.0, &anchor)) return false;
    double fine;
    if (!grid_sum([&set](double at, double* t) { return gamma_grid_log_term(&set, at, t); }, 0.0,
                  GAMMA_GRID_STEP * set.width, anchor, GAMMA_GRID_MAX_POINTS, &fine))
        return false;
    // That value is in the constant where the gamma factor is taken relative to tau* (df/2
    // above 50); else it is added back, the factor tau of the change to s apart.
    const double at_peak = set.p.shift > 0.0 ? 0.0
                                             : (set.p.power - 1.0) * set.s_peak -
                                                   set.peak * set.p.inv_k2;
    *out = anchor + std::log(fine) + set.s_peak + at_peak + set.constant;
    return std::isfinite(*out);
}

bool gamma_grid_tails(TdistWork* w) {
    const double x = w->x, d = w->nc, df = w->df;
    const bool lower = x < d;
    double l;
    if (!gamma_grid_log_integral(x, df, d, 0.5 * df, df, lower ? PSI_LOWER : PSI_UPPER, &l))
        return false;
    if (!(l < 1e-12)) return false;
    store_log_tails(l < 0.0 ? l : 0.0, lower, &w->log_lower, &w->log_upper);
    w->lower_integral = lower ? 1 : 0;
    return true;
}

// Noncentral tails at the (reflected) point with delta > 0: the integral of the tail away
// from delta, the other tail its complement. A failed integral fails the tails.
int noncentral_tails(TdistWork* w) {
    if (normal_form_tails(w)) return 0;
    if (series_tails(w)) return 0;
    if (z_form_tails(w)) return 0;
    if (opposite_side_tails(w)) return 0;
    if (chi_power_tails(w)) return 0;
    if (gamma_grid_tails(w)) return 0;
    const double x = w->x, d = w->nc, df = w->df;
    w->lower_integral = x < d ? 1 : 0;
    double l;
    if (!peaked_log_integral(x, df, d, 0.5 * df, df, w->lower_integral ? PSI_LOWER : PSI_UPPER,
                             w->tol, w->point_cap, 0, nullptr, &l))
        return 1;
    // A tail above 1 is no tail: rounding at most, else a failure.
    if (!(l < 1e-12)) return 1;
    const double tail = l < 0.0 ? l : 0.0;
    store_log_tails(tail, w->lower_integral != 0, &w->log_lower, &w->log_upper);
    return 0;
}

// The density as an integral over the gamma variable (any delta).
// The density integral on the gamma grid; false where the grid does not settle.
bool density_grid(TdistWork* w, double* out) {
    const double df = w->df;
    double li;
    if (!(df >= 0.5) ||
        !gamma_grid_log_integral(w->x, df, w->nc, 0.5 * df + 0.5, df + 1.0, PSI_DENSITY, &li))
        return false;
    *out = li - (HALF_LOG_TWO_PI + 0.5 * std::log(df / 2.0));
    return true;
}

// The density by the adaptive integral, given up (with *over_budget set) past budget points
// (0: no limit).
bool density_adaptive(TdistWork* w, int32_t budget, bool* over_budget, double* out) {
    const double df = w->df;
    double li;
    if (!(df >= 0.5) || !peaked_log_integral(w->x, df, w->nc, 0.5 * df + 0.5, df + 1.0,
                                             PSI_DENSITY, DENSITY_TOL, 0, budget, over_budget,
                                             &li))
        return false;
    *out = li - (HALF_LOG_TWO_PI + 0.5 * std::log(df / 2.0));
    return true;
}

int density_integral(TdistWork* w, double* out) {
    if (w->df < 0.5) return 1;
    if (density_adaptive(w, 0, nullptr, out)) return 0;
    // Where the adaptive integral fails (far below a huge delta its peak sits where the
    // integrator's scaling does not reach) the same integral on the grid.
    return density_grid(w, out) ? 0 : 1;
}

// Double series in the Poisson-weighted beta terms around the centre index, for |delta| < 2
// and x != 0. Returns false when the series is abandoned for the integral.
bool density_series(const TdistWork* w, double* out) {
    const double x = w->x, df = w->df, d = w->nc;
    const double xx = x * x;
    double y = xx / (df + xx);
    double j = std::log(std::fabs(x) * df / ((df + xx) * (df + xx)));
    // Beyond the middle 1 - y has lost the digits of df/(df + x²), and far out x² overflows:
    // there ln y, ln(1 - y) and J come from the logarithm of df + x² itself.
    const bool far = !(y <= 0.5);
    double ln_y = 0.0, ln_1my = 0.0;
    if (far) {
        const double ax = std::fabs(x);
        const double r = df / ax / ax;  // df/x², below 1 here
        const double ln_q = 2.0 * std::log(ax) + log_one_plus(r);
        ln_y = -log_one_plus(r);
        ln_1my = std::log(df) - ln_q;
        j = std::log(ax) + std::log(df) - 2.0 * ln_q;
        y = 1.0 / (1.0 + r);
    }
    auto beta_density = [&](double a, double b, double* v) {
        if (!far) return beta_log_density(y, a, b, v);
        *v = (a - 1.0) * ln_y + (b - 1.0) * ln_1my - log_beta(a, b);
        return 0;
    };
    const double h = df / 2.0;
    double lf;
    if (std::fabs(d) < EPS16) {
        double b = 0.0;
        if (beta_density(0.5, h, &b) != 0 || top_bits_missing(b)) return false;
        lf = j + b;
    } else {
        const double s = x * d > 0.0 ? 1.0 : -1.0;
        const double dd = d * d / 2.0;
        const double v = (3.0 - d * d * y) / 2.0;
        const double wq = v * v - 2.0 + d * d * (df + 1.0) * y;
        int32_t k = wq > 0.0 ? truncate_to_i32(std::sqrt(wq) - v) : 1;
        if (k % 2 == 0) k += 1;
        if (k < 2) k = 1;
        const double kd = k;

        double g1, b1, g2, b2;
        if (gamma_log_density(dd, 1.0 + kd / 2.0, &g1) != 0 || top_bits_missing(g1)) return false;
        if (beta_density((kd + 1.0) / 2.0, h, &b1) != 0 || top_bits_missing(b1)) return false;
        if (gamma_log_density(dd, 0.5 + kd / 2.0, &g2) != 0 || top_bits_missing(g2)) return false;
        if (beta_density(kd / 2.0, h, &b2) != 0 || top_bits_missing(b2)) return false;

        // Terms relative to the odd term K; the even term K - 1 starts the even factors.
        const double ratio_b = exp_or_raise(b2 - b1);
        const double ratio_g = exp_or_raise(g2 - g1);
        double sum = s + ratio_g * ratio_b;
        double magnitude = 1.0 + ratio_g * ratio_b;  // sum of the terms' magnitudes
        double even_b = ratio_b, even_g = ratio_g;
        double odd_b = 1.0, odd_g = 1.0;
        for (int32_t o = k; o > 1; o -= 2) {
            const double kk = (o - 2) / 2.0;
            odd_g *= (1.0 + kk) / dd;
            odd_b *= (0.5 + kk) / ((0.5 + h + kk) * y);
            sum += s * (odd_g * odd_b);
            magnitude += odd_g * odd_b;
            if (o >= 3) {
                even_g *= (0.5 + kk) / dd;
                even_b *= kk / ((h + kk) * y);
                sum += even_g * even_b;
                magnitude += even_g * even_b;
            }
        }
        if (SERIES_TOL * std::fabs(sum) < ratio_g * ratio_b + 1.0) {
            even_b = ratio_b;
            even_g = ratio_g;
            odd_b = 1.0;
            odd_g = 1.0;
            double l = (kd + 2.0) / 2.0;
            double m = l - 0.5;
            bool ended = false;
            for (int32_t step = 0; step < SERIES_UP_STEPS; ++step) {
                even_g *= dd / m;
                even_b *= (l + h - 1.0) * y / (l - 1.0);
                odd_g *= dd / l;
                odd_b *= (h - 0.5 + l) * y / m;
                const double pe = even_g * even_b;
                const double po = odd_g * odd_b;
                sum += pe + s * po;
                magnitude += pe + po;
                l += 1.0;
                m += 1.0;
                if (!(pe + po > SERIES_TOL * std::fabs(sum))) {
                    ended = true;
                    break;
                }
            }
            if (!ended) return false;
        }
        if (!(std::fabs(sum) > SERIES_MIN_SUM)) return false;
        // With x·delta < 0 the terms alternate; once they cancel to below 1/CANCEL_LIMIT of
        // their size the integral, which has nothing to cancel, is the better value.
        if (magnitude > CANCEL_LIMIT * std::fabs(sum)) return false;
        lf = b1 + g1 + j + std::log(sum);
    }
    // A sum or factor that left the double range (or a sum cancelled below zero) leaves no
    // usable logarithm; the integral takes over.
    if (!std::isfinite(lf)) return false;
    *out = lf;
    return true;
}

// The density at large df as an integral over v = ln(t/h), t the gamma variable of the
// denominator and h = df/2, after Stirling's series has taken ln Gamma(h) apart:
//     f(x) = sqrt(h) e^-correction(h)/(2 pi) int exp(G(v)) dv,
//     G(v) = -h (e^v - 1 - v) + v/2 - a²/2,  a = x e^(v/2) - delta.
// With q = e^(v/2), G' = (h + 1/2) + (delta x/2) q - (h + x²/2) q² has one positive root: G is
// unimodal, its peak q* in closed form and G'' = -(h + 1/2 + delta x q*/4) there. The
// integrand is taken relative to the peak, each part of G in a form without cancellation, so
// the trapezoid rule about it costs the same at every df.
constexpr double LARGE_DF = 1e7;  // noncentral densities above this df
// |delta| up to which the series serves below df = 1/2 where the integral is not taken.
constexpr double SMALL_DF_SERIES_MAX_DELTA = 100.0;
// x² (1 + delta²)(1 + 1/df) below which the log density is its value at 0 and its slope there.
constexpr double NEAR_ZERO_QUADRATIC = 0x1p-100;
// Curvature beyond which Laplace's estimate, whose relative error is O(1/curvature), is the
// integral to the last digit.
constexpr double LAPLACE_CURVATURE = 1e20;
// Curvature beyond which Laplace's estimate with its next two terms, whose relative error is
// O(1/curvature³), is the integral to the last digit.
constexpr double LAPLACE_SERIES_CURVATURE = 1e6;
// From here on (Stirling's series for ln Gamma(h) holds to the last digit) it also takes the
// densities whose series would be long or whose integral in t fails.
constexpr double LARGE_DF_FALLBACK = 30.0;

struct LargeDfIntegrand {
    IntegratorWork* integrator;
    double h_q2;     // h q*²
    double h_em1;    // h (q*² - 1)
    double xq;       // x q*
    double a_peak;   // x q* - delta
    double width;    // 1/sqrt(-G''(v*)): the integration variable is u = (v - v*)/width
    double offset;
};

// G(v* + dv) - G(v*).
double large_df_delta_g(const LargeDfIntegrand* p, double dv) {
    const double da = p->xq * std::expm1(0.5 * dv);  // a - a*
    return -p->h_q2 * expm1_minus(dv) - p->h_em1 * dv + 0.5 * dv -
           0.5 * da * (2.0 * p->a_peak + da);
}

int large_df_integrand(double u, void* user, double* value) {
    auto* p = static_cast<LargeDfIntegrand*>(user);
    IntegratorWork* iw = p->integrator;
    iw->end_fail = 0;
    const double l = large_df_delta_g(p, u * p->width) - p->offset;
    return integrator_relative_value(iw, l, 0, value);
}

int density_large_df(TdistWork* w, double* out) {
    const double h = 0.5 * w->df, x = w->x, d = w->nc;
    const double ax = std::fabs(x);
    // q* = k r with k = sqrt(C/A), A = h + x²/2, C = h + 1/2, and r the root of
    // 1 + beta r - r² = 0, beta = delta x/(2 sqrt(AC)); sqrt(A) without forming x².
    const double root_a = ax > 1.0 ? ax * std::sqrt(0.5 + h / ax / ax) : std::sqrt(h + 0.5 * x * x);
    const double root_c = std::sqrt(h + 0.5);
    const double beta = d * (x / root_a) / (2.0 * root_c);
    const double disc = std::sqrt(beta * beta + 4.0);
    const double r = beta >= 0.0 ? 0.5 * (beta + disc) : 2.0 / (disc - beta);
    const double ln_q = std::log(root_c) - std::log(root_a) + std::log(r);
    const double v = 2.0 * ln_q;
    LargeDfIntegrand p{};
    // h q*² and x q* straight where q* stays in range (the reduction of exp_or_raise loses
    // digits near the ends of its range), else through logarithms.
    p.h_q2 = v > -700.0 ? h * std::exp(v) : std::exp(std::log(h) + v);
    p.h_em1 = h * std::expm1(v);
    const double q = std::exp(ln_q);
    p.xq = q > 1e-300 ? x * q
                      : (x == 0.0 ? 0.0 : (x < 0.0 ? -1.0 : 1.0) * std::exp(std::log(ax) + ln_q));
    p.a_peak = p.xq - d;
    const double curvature = h + 0.5 + 0.25 * d * p.xq;
    if (!(curvature > 0.0) || !std::isfinite(p.h_q2) || !std::isfinite(p.a_peak)) return 1;
    const double width = 1.0 / std::sqrt(curvature);
    p.width = width;
    const double g_peak = -h * expm1_minus(v) + 0.5 * v - 0.5 * p.a_peak * p.a_peak;
    // Laplace's estimate: with ln sqrt(h) + ln width = -ln(curvature/h)/2 taken as one
    // logarithm (the two are each about ln df/4).
    const double laplace_value = g_peak - HALF_LOG_TWO_PI - stirling_correction(h) -
                                 0.5 * log_one_plus((0.5 + 0.25 * d * p.xq) / h);
    // Rounding in the parts of G that cancel about the peak leaves noise of about this size in
    // the integrand's logarithm; the integral need not be finer than the value's own rounding.
    const double noise = 1e-15 * (std::fabs(p.h_em1) + std::fabs(p.xq * p.a_peak) + 1.0) * width;
    const double need = 1e-16 * std::fabs(laplace_value);
    if (noise > 1e-3 || need > 1e-3 || curvature > LAPLACE_CURVATURE) {
        // The Laplace estimate's error, O(1/curvature), is below the value's resolution.
        *out = laplace_value;
        return std::isfinite(*out) ? 0 : 1;
    }
    if (curvature > LAPLACE_SERIES_CURVATURE) {
        // Laplace's estimate with its next two terms. With c = -G'' and g_n the n-th derivative
        // of G at the peak, g_n = -(h q*² + a* x q*/2^n + (x q*)²(1/2 - 2^-n)) for n >= 2,
        //   1 + g4/(8c²) + 5g3²/(24c³)
        //     + g6/(48c³) + 35g4²/(384c⁴) + 7g3g5/(48c⁴) + 35g3²g4/(64c⁵) + 385g3⁴/(1152c⁶);
        // what is left is O(1/c³). The peak's rounding (v* comes from a difference of
        // logarithms of about sqrt(h)) leaves a slope g1 there, which adds
        // g1²/(2c) + g1 g3/(2c²) to the logarithm.
        const double xq2 = p.xq * p.xq, axq = p.a_peak * p.xq;
        const double g1 = -p.h_em1 + 0.5 - 0.5 * axq;
        double g[7] = {};
        double scale = 0.25;
        for (int32_t n = 3; n <= 6; ++n) {
            scale *= 0.5;
            g[n] = -(p.h_q2 + axq * scale + xq2 * (0.5 - scale));
        }
        const double c = curvature, c2 = c * c, c3 = c2 * c;
        const double t3 = g[3] * g[3] / c3;  // g3²/c³, of order 1/c
        const double first = g[4] / (8.0 * c2) + 5.0 / 24.0 * t3;
        const double second = g[6] / (48.0 * c3) + 35.0 / 384.0 * g[4] * g[4] / (c2 * c2) +
                              7.0 / 48.0 * g[3] * g[5] / (c2 * c2) +
                              35.0 / 64.0 * t3 * g[4] / c2 + 385.0 / 1152.0 * t3 * t3;
        const double slope_part = g1 * g1 / (2.0 * c) + g1 * g[3] / (2.0 * c2);
        *out = laplace_value + log_one_plus(first + second) + slope_part;
        return std::isfinite(*out) ? 0 : 1;
    }
    double tol = DENSITY_TOL;
    const double floor_tol = std::pow(10.0 * noise, 4.0 / 3.0);
    if (tol < floor_tol) tol = floor_tol;
    p.offset = HALF_LOG_TWO_PI - 2.0;  // the integral in u is then about e²
    IntegratorWork iw =
        integrator_scaled(INTEGRATE_WHOLE_LINE, 0.0, tol, 20, large_df_integrand, &p);
    p.integrator = &iw;
    iw.centre = 0.0;
    iw.step = 1.0;
    iw.option = INTEGRATE_TOL_THREE_QUARTERS;
    iw.exponent = -100000;
    double result = 0.0;
    if (integrate_trapezoid(&iw, &result) != 0 || !(result > 0.0)) return 1;
    // The integral relative to Laplace's: result e^(raised + offset)/sqrt(2 pi).
    *out = laplace_value + std::log(result) + iw.raised_exponent - 2.0;
    return std::isfinite(*out) ? 0 : 1;
}

// The density at a huge |delta|, on its side of 0, as the integral over the normal variable: with
// u = z + delta, r = u/x > 0 and h = df/2 (W = sqrt(chi2_df/df) has the density
// 2 h^h w^(df - 1) e^(-h w²)/Gamma(h)),
//     f(x) = 2/(|x| sqrt(2 pi)) h^h/Gamma(h) int e^(-z²/2 + df ln r - h r²) dz  (u/x > 0).
// Every term stays of the size of the answer, where the integral over the gamma variable forms
// z = sqrt(tau)·unit - delta from terms of the size of delta (4.5e-10 of ln f at delta 1e7).
// Where h > 50 the gamma factor is taken as sqrt(h/(2 pi)) e^(-s(h)) e^(h (ln r² + 1 - r²)), s the
// Stirling remainder. The log integrand is concave with curvature 1 + df/u² + df/x², so the
// trapezoid rule at a fraction of that width converges geometrically, checked by the sum at
// twice the step. False where the grid does not settle or r leaves the double range.
constexpr double Z_DENSITY_MIN_DELTA = 1e4;
// Below that, from this delta, the adaptive density integral is given this many points before
// the grids are tried (some 20 us).
constexpr double DENSITY_BUDGET_MIN_DELTA = 1e3;
constexpr int32_t DENSITY_BUDGET = 600;

struct ZDensityIntegrand {
    double x, delta, df, h;
    bool stirling;
};

bool z_density_log_term(const ZDensityIntegrand* q, double z, double* v, double* slope,
                        double* curvature) {
    const double u = z + q->delta;
    const double r = u / q->x;
    if (!(r > 1e-150 && r < 1e150)) return false;
    const double g = q->stirling ? q->h * log1p_minus((r - 1.0) * (r + 1.0))
                                 : q->df * std::log(r) - q->h * r * r;
    *v = -0.5 * z * z + g;
    if (slope) {
        const double ix2 = 1.0 / (q->x * q->x);
        *slope = -z + q->df / u - q->df * u * ix2;
        *curvature = 1.0 + q->df / (u * u) + q->df * ix2;
    }
    return std::isfinite(*v);
}

bool z_form_density(TdistWork* w, double* out) {
    const double x = w->x, d = w->nc, df = w->df;
    // On delta's side of 0 only: on the other the terms are of the size of delta², which the
    // integral over the gamma variable keeps apart.
    if (!(x * d > 0.0)) return false;
    ZDensityIntegrand q{x, d, df, 0.5 * df, 0.5 * df > 50.0};
    // The peak by Newton steps on the slope with the exact curvature, never across u = 0.
    double z = 0.0, v = 0.0, slope = 0.0, curvature = 1.0;
    for (int32_t i = 0;; ++i) {
        if (!z_density_log_term(&q, z, &v, &slope, &curvature)) return false;
        if (i == 30) return false;
        double next = z + slope / curvature;
        const double u = z + d, un = next + d;
        if (!(un / u > 0.0)) next = z - 0.5 * u;  // halfway to u = 0
        if (std::fabs(next - z) < 1e-3 / std::sqrt(curvature)) break;
        z = next;
    }
    // Where the peak's u is far below delta (x near 0) the grid in z carries the rounding of
    // delta into u = z + delta and r = u/x (7e-13 of ln f at delta 2e3); the integral over the
    // gamma variable keeps it there (from df 1/2, where that grid serves).
    if (df >= 0.5 && !(std::fabs(z + d) >= 0.5 * std::fabs(d))) return false;
    const double step = Z_FORM_STEP / std::sqrt(curvature);
    double fine;
    if (!grid_sum([&q](double at, double* t) { return z_density_log_term(&q, at, t, nullptr, nullptr); },
                  z, step, v, Z_FORM_MAX_POINTS, &fine))
        return false;
    const double h = q.h;
    const double gamma_constant = q.stirling
                                      ? 0.5 * std::log(h) - HALF_LOG_TWO_PI - stirling_correction(h)
                                      : h * std::log(h) - log_gamma(h);
    *out = LN2 - std::log(std::fabs(x)) - HALF_LOG_TWO_PI + gamma_constant + v + std::log(fine);
    return std::isfinite(*out);
}

bool in_normal_limit(double x, double df) {
    const double ax = std::fabs(x);
    return df >= NORMAL_LIMIT_MIN_DF && ax * ax * ax <= NORMAL_LIMIT_MAX_RATIO * df;
}

int log_density(TdistWork* w) {
    const double x = w->x, df = w->df, d = w->nc;
    if (d == 0.0 && in_normal_limit(x, df)) {
        // ln f = ln phi(x) + (x⁴ - 2x² - 1)/(4 df) + O(1/df²): the beta density at a shape of
        // df/2 loses its digits there (and fails from df near 1e300).
        const double xx = x * x;
        w->log_density = -0.5 * xx - HALF_LOG_TWO_PI + (xx * xx - 2.0 * xx - 1.0) / (4.0 * df);
        return 0;
    }
    const bool near_zero = x * x * (1.0 + d * d) * (1.0 + 1.0 / df) < NEAR_ZERO_QUADRATIC;
    if (x == 0.0 || near_zero) {
        const double h = df / 2.0;
        double at_zero, slope_ratio;
        if (h > 1000.0) {
            // ln Gamma(h + 1/2) - ln Gamma(h) = ln h/2 - 1/(8h) + 1/(192h³) + O(h^-5): the
            // difference of the two logarithms would lose their common digits.
            at_zero = 0.5 * (-d * d - 2.0 * HALF_LOG_TWO_PI - 0.25 / h + 1.0 / (96.0 * h * h * h));
            slope_ratio = std::exp(0.125 / h);  // Gamma(h + 1)/(sqrt(h) Gamma(h + 1/2))
        } else if (h >= 10.0) {
            // With Stirling's form of both, ln Gamma(h + 1/2) - ln Gamma(h) - ln h/2 is
            // h (ln(1 + u) - u) + s(h + 1/2) - s(h), u = 1/(2h), s the remainder: the two
            // logarithms of some h ln h would lose their common digits (3.6e-13 at df 1000).
            at_zero = -0.5 * d * d - HALF_LOG_TWO_PI + h * log1p_minus(0.5 / h) +
                      (stirling_correction(h + 0.5) - stirling_correction(h));
            slope_ratio = std::exp(log_gamma(h + 1.0) - log_gamma(h + 0.5) - 0.5 * std::log(h));
        } else {
            at_zero = 0.5 * (-d * d + 2.0 * (log_gamma((df + 1.0) / 2.0) - log_gamma(df / 2.0)) -
                             std::log(3.141592653589793 * df));
            slope_ratio = std::exp(log_gamma(h + 1.0) - log_gamma(h + 0.5) - 0.5 * std::log(h));
        }
        // About 0, ln f(x) = ln f(0) + c x + O(x² (1 + delta²)(1 + 1/df)) with
        // c = f'(0)/f(0) = delta sqrt(2) Gamma(h + 1)/(sqrt(df) Gamma(h + 1/2)): there the
        // series' point y = x²/(df + x²) has left the normal doubles, and below df = 1/2 the
        // integral is not taken.
        w->log_density = x == 0.0 ? at_zero : at_zero + x * d * slope_ratio;
        return 0;
    }
    if (df > LARGE_DF && d != 0.0) return density_large_df(w, &w->log_density);
    // The series walks down from its centre index, about |delta| sqrt((df + 1) y): where that
    // is long, the standardized integral is the cheaper.
    const double y = x * x / (df + x * x);
    const bool long_series =
        df >= LARGE_DF_FALLBACK && std::fabs(d) * std::sqrt((df + 1.0) * y) > 1e4;
    if (std::fabs(d) < 2.0 && !long_series) {
        double lf = 0.0;
        if (density_series(w, &lf)) {
            w->log_density = lf;
            return 0;
        }
    }
    // Across 0 from a huge delta the adaptive integral mostly fails, after milliseconds: the
    // grid first.
    if (std::fabs(d) >= Z_DENSITY_MIN_DELTA) {
        if (z_form_density(w, &w->log_density)) return 0;
        if (density_grid(w, &w->log_density)) return 0;
    }
    if (!long_series) {
        // From delta 1e3 the adaptive integral can crawl (milliseconds about 0): where it runs
        // past its budget the grids take over, and it runs in full where they fail.
        if (std::fabs(d) >= DENSITY_BUDGET_MIN_DELTA) {
            bool over_budget = false;
            if (density_adaptive(w, DENSITY_BUDGET, &over_budget, &w->log_density)) return 0;
            if (over_budget && (z_form_density(w, &w->log_density) ||
                                density_grid(w, &w->log_density)))
                return 0;
        }
        if (density_integral(w, &w->log_density) == 0) return 0;
    }
    if (df >= LARGE_DF_FALLBACK && d != 0.0) return density_large_df(w, &w->log_density);
    // Below df = 1/2 no integral is taken: the series, where it settles without cancelling.
    // Its centre index is that of moderate df; at tiny df the terms peak near the Poisson
    // mean delta²/2 instead, so beyond this delta the walk up to them would take milliseconds.
    if (df < 0.5 && std::fabs(d) >= 2.0 && std::fabs(d) <= SMALL_DF_SERIES_MAX_DELTA &&
        density_series(w, &w->log_density))
        return 0;
    return 1;
}

// Cornish-Fisher expansion of the quantile at the normal point e.
double cornish_fisher(double e, double d, double nu) {
    const double f = e * e, g = d * d;
    return d + e + ((1.0 + f + g) * e + (1.0 + 2.0 * f) * d) / (4.0 * nu) +
           (((6.0 * f + 24.0 - 3.0 * g) * g + (16.0 * f + 3.0 + 5.0 * f * f)) * e +
            (3.0 + 36.0 * f + 12.0 * f * f - 4.0 * (f - 1.0) * g) * d) /
               (96.0 * nu * nu);
}

// The expansion's term in 1/nu².
double cornish_fisher_last(double e, double d, double nu) {
    const double f = e * e, g = d * d;
    return (((6.0 * f + 24.0 - 3.0 * g) * g + (16.0 * f + 3.0 + 5.0 * f * f)) * e +
            (3.0 + 36.0 * f + 12.0 * f * f - 4.0 * (f - 1.0) * g) * d) /
           (96.0 * nu * nu);
}

// Start far in a tail, where the Cornish-Fisher start can lie more than the solver's
// expansions short of the quantile. S(x) ~ K x^-df as x grows, with
// K = (df/2)^(df/2) E[(Z + delta)+^df] / Gamma(df/2 + 1), the moment by Laplace's method about
// the peak u* of df ln u - (u - delta)²/2; the lower tail by the mirror F(x; delta) =
// S(-x; -delta).
double far_tail_start(double df, double delta, double p_upper) {
    const bool upper = p_upper < 0.5;
    const double q = upper ? p_upper : 1.0 - p_upper;
    const double d = upper ? delta : -delta;
    const double root = std::sqrt(d * d + 4.0 * df);
    const double u = d >= 0.0 ? 0.5 * (d + root) : 2.0 * df / (root - d);
    const double log_moment =
        df * std::log(u) - 0.5 * (u - d) * (u - d) - 0.5 * log_one_plus(df / (u * u));
    const double log_k = 0.5 * df * std::log(0.5 * df) + log_moment - log_gamma(0.5 * df + 1.0);
    double lx = (log_k - std::log(q)) / df;
    if (lx > EXP_OVERFLOW) lx = EXP_OVERFLOW;
    const double x = exp_or_raise(lx);
    return upper ? x : -x;
}

// delta sqrt(df/c) with c the chi-square quantile of df degrees of freedom at lower-tail
// probability p (delta > 0) or upper-tail probability p (delta < 0); false when the gamma
// quantile fails or the start leaves the range.
bool chi_square_start(double df, double delta, double p, double* start) {
    GammaWork g{};
    g.shape = 0.5 * df;
    g.tol = 1e-10;
    if (delta > 0.0) {
        g.mode = GAMMA_MODE_QUANTILE_LOWER;
        g.p_lower = p;
    } else {
        g.mode = GAMMA_MODE_QUANTILE_UPPER;
        g.p_upper = p;
    }
    if (gamma_compute(&g) != 0 || !(g.x > 0.0)) {
        // The gamma quantile declines a probability this close to 1: the complement's
        // quantile instead (1 - p is exact there).
        if (!(p > 0.5)) return false;
        GammaWork c{};
        c.shape = g.shape;
        c.tol = g.tol;
        c.mode = delta > 0.0 ? GAMMA_MODE_QUANTILE_UPPER : GAMMA_MODE_QUANTILE_LOWER;
        c.p_upper = c.p_lower = 1.0 - p;
        if (gamma_compute(&c) != 0 || !(c.x > 0.0)) return false;
        g.x = c.x;
    }
    *start = delta * std::sqrt(0.5 * df / g.x);
    return std::isfinite(*start);
}

// The start on the other side of 0 from delta > 0, where F(x) = q is far below Phi(-delta):
// with P(h, a) = a^h/Gamma(h + 1) (1 - h a/(h + 1) + O(a²)) in the integral above,
//     F(x) = c^h/Gamma(h + 1) (M0 - h/(h + 1) c M2 + ...),  c = h/x²,
// M0 and M2 the moments of order df and df + 2 of u ~ phi(u + delta) over u > 0. The leading
// term solved for c and one step for the second leave a relative error of the order of the
// square of e = h/(h + 1) c M2/M0. False where e is not small or the moments fail.
bool opposite_start(double df, double delta, double q, double* x, double* rel_error) {
    const double h = 0.5 * df;
    double u_peak, width;
    opposite_peak(df, delta, &u_peak, &width);
    const double step = std::fmin(OPPOSITE_STEP, 0.5 * width);
    // ln of the integrand of M0 in s (less ln sqrt(2 pi)); M2's has 2s more.
    auto term = [&](double s) {
        const double z = std::exp(s) + delta;
        return (df + 1.0) * s - 0.5 * z * z;
    };
    const double s0 = std::log(u_peak);
    const double anchor = term(s0);
    double m0 = 1.0, m2 = std::exp(2.0 * s0);
    for (int32_t side = 0; side < 2; ++side) {
        const double dir = side == 0 ? 1.0 : -1.0;
        for (int32_t k = 1; k < OPPOSITE_MAX_POINTS; ++k) {
            const double s = s0 + dir * k * step;
            const double t = term(s) - anchor;
            const double e = std::exp(t);
            m0 += e;
            m2 += e * std::exp(2.0 * s);
            if (t < -GRID_SUM_DROP && k >= 3) break;
        }
    }
    const double ln_k0 = anchor + std::log(m0 * step) - HALF_LOG_TWO_PI - log_gamma(h + 1.0);
    const double ln_c0 = (std::log(q) - ln_k0) / h;
    const double e = h / (h + 1.0) * exp_or_raise(ln_c0) * m2 / m0;
    if (!(e < 0.1)) return false;
    const double ln_c = ln_c0 - log_one_plus(-e) / h;
    double ln_x = 0.5 * (std::log(h) - ln_c);
    if (!std::isfinite(ln_x)) return false;
    if (ln_x > EXP_OVERFLOW) ln_x = EXP_OVERFLOW;
    *x = -exp_or_raise(ln_x);
    *rel_error = e * e;
    return true;
}

// Logit ln F - ln S at x; false when the tails fail.
bool logit_at(TdistWork* w, double x, double* logit) {
    w->x = x;
    if (tdist_tail_log(w) != 0) return false;
    *logit = w->log_lower - w->log_upper;
    return true;
}

// Quantile from the lower tail: bracket by factors, then a linear secant on the logit.
int lower_quantile(TdistWork* w) {
    const double p = w->p_lower;
    if (w->df < TDIST_MIN_SEARCH_TOL || !(p > 0.0) || p > 0.9999999894632878) return 1;
    const double t1 = std::log(p);
    const double t2 = std::log(p / (1.0 - p));
    const double z = normal_quantile(p);

    double x = cornish_fisher(z, w->nc, w->df);
    if (normal_cdf(-w->nc) > p) {
        w->grow = 0.7;
        w->shrink = 1.5;
        if (x >= 0.0) x = -1.0;
    } else {
        w->grow = 1.5;
        w->shrink = 0.7;
        if (x <= 0.0) x = 1.0;
    }
    double xp = x, lp = 0.0;
    if (!logit_at(w, x, &lp)) return 1;
    double xc = xp, lc = lp;
    if (w->log_lower != t1) {
        const bool above = w->log_lower > t1;
        const double factor = above ? w->shrink : w->grow;
        for (int32_t i = 0; i < SEARCH_BRACKET_STEPS; ++i) {
            xp = xc;
            lp = lc;
            xc = xc * factor;
            if (!logit_at(w, xc, &lc)) return 1;
            if (above ? w->log_lower <= t1 : w->log_lower >= t1) break;
        }
    }

    double x_new = xc;
    for (int32_t step = 0; step < SEARCH_SECANT_STEPS; ++step) {
        // Equal logits (a start that hit the target) also end here, where T2 = 0 would
        // otherwise divide 0 by 0.
        if (w->tol * std::fabs(t2) > std::fabs(lc - lp) || lc == lp) {
            w->x = xp;
            return 0;
        }
        x_new = xp + (xc - xp) * (t2 - lp) / (lc - lp);
        double l_new = 0.0;
        if (!logit_at(w, x_new, &l_new)) return 1;
        const double floor = std::fabs(x_new) > w->abs_tol ? std::fabs(x_new) : w->abs_tol;
        if (floor * w->rel_tol > std::fabs(xc - x_new)) {
            w->x = x_new;
            return 0;
        }
        xp = xc;
        lp = lc;
        xc = x_new;
        lc = l_new;
    }
    w->x = x_new;
    return 1;
}

// Start of the central quantile's search in ln |x|: through the beta law of y = df/(df + x²),
// whose lower tail at y is 2q, or far out from the leading term of the tail.
int central_log_start(QuantileSolverState* s) {
    auto* w = static_cast<TdistWork*>(s->user);
    const double q = std::exp(*s->target_slot);
    double start = 0.0, y = 0.0;
    if (beta_quantile_point(BETA_MODE_QUANTILE_LOWER, w->half_df, 0.5, 2.0 * q, &y))
        start = std::sqrt(w->df) * std::sqrt((1.0 - y) / y);
    if (!(start > 0.0 && std::isfinite(start))) {
        // y below the double range: its leading term y^a/(a B(a, 1/2)) = 2q in logs.
        const double a = w->half_df;
        const double ln_y = (std::log(2.0 * q) + std::log(a) + log_beta(a, 0.5)) / a;
        double ln_x = 0.5 * (std::log(w->df) - ln_y);
        if (ln_x > EXP_OVERFLOW) ln_x = EXP_OVERFLOW;
        start = exp_or_raise(ln_x);
    }
    s->start = start;
    s->grow = 2.0;
    s->shrink = 0.5;
    return 0;
}

// The central quantile in ln |x| (the sign from the side of 1/2): at tiny degrees of freedom
// the law is so wide (S(x) ~ x^-df) that a search in x cannot bracket it, and its median
// region so flat that the secant in x stalls.
int central_quantile_in_log(TdistWork* w) {
    const double p = w->p_upper;
    if (p == 0.5) {
        w->x = 0.0;
        return 0;
    }
    QuantileSolverState s{};
    s.target_kind = SOLVE_TARGET_LOG_UPPER;
    s.step_kind = SOLVE_STEP_GEOMETRIC;
    s.tol = w->rel_tol;
    s.logit_tol = 1e-13;
    w->log_upper = std::log(p < 0.5 ? p : 1.0 - p);  // 1 - p is exact above 1/2
    s.target_slot = &w->log_upper;
    s.user = w;
    s.init = central_log_start;
    s.eval = tdist_solver_eval;
    const int status = quantile_solver(&s);
    w->x = status == 0 ? (p < 0.5 ? s.x : -s.x) : MISSING_VALUE;
    return status;
}

// Near the median the solver's stop (its relative step, 1.05e-8, and the logit's rounding
// against a target of the size of p - 1/2) leaves the central quantile up to 3e-4 off
// (SQUANTILE('T', 0.5000078789394377, 5)). There S(x) = 1/2 - sign(x) I_y(1/2, df/2)/2 with
// y = x²/(df + x²), and the target of I, |2p - 1|, is exact: Newton steps on ln I in |x|,
// d ln I/d|x| = 2 f(x)/I with f the density, settle the point to the rounding of ln I.
constexpr double MEDIAN_POLISH_WINDOW = 0.25;
constexpr int32_t MEDIAN_POLISH_STEPS = 6;
// First step, relative to |x| or to I/(2f) where that is larger, below which the solver's point
// is kept (the rounding of ln I is some 1e-15).
constexpr double MEDIAN_POLISH_TRIGGER = 2e-14;

// ln f(0) of the central law, ln Gamma(h + 1/2) - ln Gamma(h) - ln(pi df)/2 with h = df/2, in
// the form that keeps its digits at each size of h (as the log density at 0).
double central_log_density_at_zero(double df) {
    const double h = 0.5 * df;
    if (h > 1000.0) return -HALF_LOG_TWO_PI - 0.125 / h + 1.0 / (192.0 * h * h * h);
    if (h >= 10.0)
        return -HALF_LOG_TWO_PI + h * log1p_minus(0.5 / h) +
               (stirling_correction(h + 0.5) - stirling_correction(h));
    return log_gamma(h + 0.5) - log_gamma(h) - 0.5 * std::log(3.141592653589793 * df);
}

// c u² below which I = 2 f(0) |x| (1 - c x²) + O(x⁵), c = (df + 1)/(6 df), is inverted in closed
// form: |x| = u (1 + c u²), u = |2p - 1|/(2 f(0)), to the last digit.
constexpr double MEDIAN_SERIES_MAX = 1e-9;

void central_median_polish(const TdistWork* w, double* x) {
    const double p = w->p_upper, df = w->df;
    const double t = std::fabs(2.0 * p - 1.0);
    const double target = std::log(t);
    const double h = 0.5 * df;
    const double log_norm = central_log_density_at_zero(df);
    const double u = 0.5 * t / std::exp(log_norm);
    const double c = (df + 1.0) / (6.0 * df);
    if (c * u * u < MEDIAN_SERIES_MAX) {
        const double ax = u * (1.0 + c * u * u);
        *x = p < 0.5 ? ax : -ax;
        return;
    }
    double ax = *x != 0.0 ? std::fabs(*x) : u;
    for (int32_t i = 0; i < MEDIAN_POLISH_STEPS; ++i) {
        const double g = ax * ax / df;
        if (!(g > 0.0 && g <= FAR_RATIO)) return;
        // I_y(1/2, h) on the orientation that keeps the beta point below 1/2; the kernel's
        // least tolerance.
        BetaWork b{};
        b.mode = BETA_MODE_TAILS;
        double log_i;
        if (g > 1.0) {
            b.x = 1.0 / (1.0 + g);
            b.a = h;
            b.b = 0.5;
            if (beta_compute(&b) != 0) return;
            log_i = b.log_upper;
        } else {
            b.x = g / (1.0 + g);
            b.a = 0.5;
            b.b = h;
            if (beta_compute(&b) != 0) return;
            log_i = b.log_lower;
        }
        if (top_bits_missing(log_i) || !std::isfinite(log_i)) return;
        const double gap = log_i - target;
        const double log_f = log_norm - (h + 0.5) * log_one_plus(g);
        const double ratio = std::exp(log_i - log_f) / 2.0;  // I/(2f): d|x| per unit of ln I
        const double step = gap * ratio;
        // A solver's point within the rounding of ln I, carried into |x|, stands (at tiny df
        // far out that carries 1/df of it).
        if (i == 0 && *x != 0.0 &&
            std::fabs(step) <= MEDIAN_POLISH_TRIGGER * std::fmax(ax, ratio))
            return;
        const double next = ax - step;
        if (!(next > 0.0) || !std::isfinite(next)) return;
        ax = next;
        if (std::fabs(step) <= 1e-16 * ax) break;
    }
    *x = p < 0.5 ? ax : -ax;
}

int initial_guess(QuantileSolverState* s, bool second_order);
int initial_guess_first_order(QuantileSolverState* s);
int initial_guess_wide(QuantileSolverState* s);
int initial_guess_close(QuantileSolverState* s);

// Upper-tail probability from which the quantile is solved by the mirror (1 - 2^-52).
constexpr double UPPER_MIRROR_P = 0.9999999999999998;

// One solve on ln S in x from the given start into *s.
int solve_upper(TdistWork* w, int (*init)(QuantileSolverState*), QuantileSolverState* s) {
    *s = QuantileSolverState{};
    s->target_kind = SOLVE_TARGET_LOG_UPPER;
    s->step_kind = SOLVE_STEP_LINEAR;
    s->tol = w->rel_tol;
    s->logit_tol = 1e-13;
    s->x_min = -DBL_MAX_VALUE;
    w->log_upper = std::log(w->p_upper);
    s->target_slot = &w->log_upper;
    s->user = w;
    s->init = init;
    s->eval = tdist_solver_eval;
    return quantile_solver(s);
}

// Quantile from the upper tail through the quantile solver, on ln S in x.
int upper_quantile(TdistWork* w) {
    if (w->p_upper >= UPPER_MIRROR_P) {
        // Within 2^-52 of 1 ln p is at or above the solver's clamp of ln S, -2^-52, so every
        // point near the root (or at 0) reads as the target: by the mirror
        // F(x; delta) = S(-x; -delta) the quantile is the negative of the upper quantile of
        // 1 - p (exact here) at -delta.
        TdistWork m = *w;
        m.p_upper = 1.0 - w->p_upper;
        m.nc = -w->nc;
        const int status = upper_quantile(&m);
        w->x = status == 0 && !top_bits_missing(m.x) ? -m.x : MISSING_VALUE;
        return status;
    }
    {
        // Beyond the largest double at huge delta: a quantile past it fails at once rather than
        // after the solver's expansions have overflowed.
        const bool upper = w->p_upper < 0.5;
        TdistWork edge{};
        edge.x = DBL_MAX_VALUE;
        edge.df = w->df;
        edge.nc = upper ? w->nc : -w->nc;
        if (chi_power_tails(&edge) &&
            edge.log_upper > std::log(upper ? w->p_upper : 1.0 - w->p_upper)) {
            w->x = MISSING_VALUE;
            return 1;
        }
    }
    QuantileSolverState s;
    int status = solve_upper(w, tdist_initial_guess, &s);
    // the first failed solve that met ln S rounded to 0, for a last one on ln F
    QuantileSolverState clamped{};
    auto keep_clamped = [&] {
        if (status != 0 && s.clamped && !clamped.clamped) clamped = s;
    };
    keep_clamped();
    const double d = w->nc;
    QuantileSolverState probe{};
    probe.user = w;
    if (status != 0 && d != 0.0 && initial_guess(&probe, false) == 0 &&
        std::fabs(probe.start) != std::fabs(s.start)) {
        // The second-order start's fine expansions may not reach a root that it misses by
        // far: once more from the first-order start with the wider ones.
        status = solve_upper(w, initial_guess_first_order, &s);
        keep_clamped();
    }
    if (status != 0 && d != 0.0 && w->p_upper > 0.5 && std::fabs(s.grow - 1.0) < 0.1) {
        // A close start's expansions that fell short of a root far from it (near 0 above the
        // median, where the chi-square start can be 30 times too large): once more with the
        // wide ones.
        status = solve_upper(w, initial_guess_wide, &s);
        keep_clamped();
    }
    if (status != 0 && d != 0.0 && w->df >= CF_CLOSE_MIN_DF && d * d <= w->df) {
        // A wide expansion that landed where ln S rounds to 0 (above the median at large df),
        // where the solver's clamp of ln S stalls the secant: once more from the
        // Cornish-Fisher start, accurate there, with expansions of the size of its last term
        // (SQUANTILE('T', 0.999999999999, 1e6, 1000) failed).
        status = solve_upper(w, initial_guess_close, &s);
        keep_clamped();
    }
    const bool near_median =
        w->nc == 0.0 && w->p_upper != 0.5 && std::fabs(w->p_upper - 0.5) < MEDIAN_POLISH_WINDOW;
    if (status != 0 && w->nc == 0.0 && central_quantile_in_log(w) == 0) {
        if (near_median) central_median_polish(w, &w->x);
        return 0;
    }
    // Far below the median ln S rounds to 0 beyond some point, and the secant, which reads the
    // logit of the clamp there (about -36 for a true -175), stalls or jumps off the root
    // (SQUANTILE('T', 0.9999999993096438, 432801, -670.845) failed): again on ln F.
    if (status != 0) {
        status = quantile_solver_other_tail(&clamped, &w->log_lower);
        s.x = clamped.x;
    }
    if (status == 0 && near_median) central_median_polish(w, &s.x);
    w->x = status == 0 ? s.x : MISSING_VALUE;
    return status;
}

// In the normal limit the law is the normal one about delta but for a term in 1/df: with
// V = chi2_df/df (mean 1, variance 2/df) and z = x - delta,
//     F(x) = E[Phi(x sqrt(V) - delta)] = Phi(z) - phi(z)·(x + z·x²)/(4 df) + O((x²/df)²).
// There the noncentral integrals fail (from df near 1e20) and the beta kernel, at a shape of
// df/2, loses digits of the term.

bool normal_limit_tails(TdistWork* w, int* status) {
    const double x = w->x, df = w->df;
    if (!in_normal_limit(x, df)) return false;
    const double z = x - w->nc;
    double lf, ls, ld;
    if (normal_log_tails(z, &lf, &ls, &ld) != 0) {
        *status = 1;
        return true;
    }
    const double c = (x + z * w->x_squared) / (4.0 * df);
    w->log_lower = lf + log_one_plus(-std::exp(ld - lf) * c);
    w->log_upper = ls + log_one_plus(std::exp(ld - ls) * c);
    *status = 0;
    return true;
}

}  // namespace

int tdist_tail_log(TdistWork* w) {
    if (!(w->tol >= TDIST_MIN_TOL)) w->tol = TDIST_MIN_TOL;
    fill_work_fields(w);
    fill_moments(w);
    const double x = w->x, d = w->nc;

    if (x == 0.0) {
        double ld;
        return normal_log_tails(-d, &w->log_lower, &w->log_upper, &ld);
    }
    if (int limit_status; normal_limit_tails(w, &limit_status)) return limit_status;
    if (d == 0.0) return central_tails(w);
    if (w->df < 0.5 && !(w->allow_small_df && w->df > 0.01)) return 1;

    w->reflected = d < 0.0 ? 1 : 0;
    if (w->reflected) {
        w->nc = -d;
        w->x = -x;
        w->scaled_x = -w->scaled_x;
    }
    int status = noncentral_tails(w);
    if (w->reflected) {
        w->nc = d;
        w->x = x;
        w->scaled_x = -w->scaled_x;
        if (status == 0) {
            double t = w->log_lower;
            w->log_lower = w->log_upper;
            w->log_upper = t;
        }
    }
    return status;
}

int tdist_solver_eval(QuantileSolverState* s) {
    auto* w = static_cast<TdistWork*>(s->user);
    w->x = s->x;
    return tdist_tail_log(w);
}

namespace {

// The start; with second_order the chi-square start takes its second-order step.
int initial_guess(QuantileSolverState* s, bool second_order) {
    auto* w = static_cast<TdistWork*>(s->user);
    const double e = -normal_quantile(w->p_upper);
    double start = cornish_fisher(e, w->nc, w->df);
    const double d = w->nc, df = w->df;
    double close_factor = 0.0;  // expansion factor of a close start (0: the usual ones)
    if (d * d > df) {
        // The expansion in 1/df breaks down once delta² outgrows df. The normal approximation
        // P(T <= x) ~ Phi((x(1 - 1/(4df)) - delta)/sqrt(1 + x²/(2df))) solved for x instead:
        // (c² - e²/(2df)) x² - 2c delta x + delta² - e² = 0, the root on the side of e.
        const double c = 1.0 - 0.25 / df;
        const double a = c * c - e * e / (2.0 * df);
        const double disc = c * c * d * d - a * (d * d - e * e);
        const bool root = a > 0.0 && disc >= 0.0;
        if (root) start = (c * d + (e >= 0.0 ? 1.0 : -1.0) * std::sqrt(disc)) / a;
        // Where delta dominates Z, T = (Z + delta)/W with W² = chi2_df/df has its quantile at
        // delta/W_p: S(x) ~ P(W < delta/x) for delta > 0, P(W > delta/x) for delta < 0. Where
        // the quadratic has no root (far tails) or delta is large this start is the closer one.
        // With G the law of W, S(x) = E G((Z + delta)/x) = G(u) + G''(u)/(2x²) + O(x^-4) at
        // u = delta/x (the odd terms vanish), and G''/G' = (df - 1)/u - df u: one step moves
        // the root u of G(u) = p by the second term. What is left is of the order of the
        // step's square, so the solver's expansions can be as fine as the step; where the
        // step is small this start is the closer one from |delta| = 10 on.
        const bool chi_rule = !root || std::fabs(d) >= CHI_START_DELTA;
        const bool try_step = second_order && std::fabs(d) >= CHI_STEP_MIN_DELTA;
        double chi_start;
        if ((chi_rule || try_step) && df >= CHI_START_MIN_DF &&
            chi_square_start(df, d, w->p_upper, &chi_start)) {
            // With A = g'/g = (df - 1)/u - df u for the density g of W, r = u/delta and
            //     b1 = A r²/2 (the term in x^-2),  b2 = (A'' + 3A A' + A³) r⁴/8 (in x^-4),
            // the root moves by e1 = -b1, or to second order by
            //     e2 = -b1 + b1 b1' + A b1²/2 - b2,
            // taken where it is a small change of e1 (else the expansion does not settle).
            const double u = d / chi_start;
            const double r2 = (u / d) * (u / d);
            const double a0 = (df - 1.0) / u - df * u;
            const double a1 = -(df - 1.0) / (u * u) - df;
            const double a2 = 2.0 * (df - 1.0) / (u * u * u);
            const double b1 = 0.5 * a0 * r2;
            const double b1_slope = 0.5 * (a1 + 2.0 * a0 / u) * r2;
            const double b2 = 0.125 * (a2 + 3.0 * a0 * a1 + a0 * a0 * a0) * r2 * r2;
            const double e1 = -b1;
            const double e2 = -b1 + b1 * b1_slope + 0.5 * a0 * b1 * b1 - b2;
            const bool settles = std::fabs(e2 - e1) < 0.5 * std::fabs(e1);
            const double shift = settles ? -e2 : b1;
            const double rel = std::fabs(shift / u);
            const double left = std::fabs((settles ? e2 - e1 : e1) / u);  // size of the last term
            if (try_step && rel < CHI_STEP_MAX && std::isfinite(shift) && std::isfinite(left)) {
                start = d / (u - shift);
                double f = CHI_STEP_FACTOR * left;
                if (f < CHI_STEP_FLOOR) f = CHI_STEP_FLOOR;
                if (f > CHI_START_FACTOR - 1.0) f = CHI_START_FACTOR - 1.0;
                close_factor = 1.0 + f;
            } else if (chi_rule) {
                start = chi_start;
                // Above the median ln S is near 0, where the solver's clamp of ln S flattens a
                // point expanded too far into the lower tail.
                if (w->p_upper > 0.5) close_factor = CHI_START_FACTOR;
            }
        }
    }
    // A start moved to the other side of 0 or far out is no close start: the fine expansions
    // would not reach the root from it.
    if (normal_cdf(w->nc) < w->p_upper) {
        if (start >= 0.0) start = -1.0, close_factor = 0.0;
    } else if (start <= 0.0) {
        start = 1.0, close_factor = 0.0;
    }
    // In the normal limit the expansion's start is the quantile to O(1/df²); the power law of
    // the far tail gives no start there (NaN from df = 1e50).
    const double far = df < NORMAL_LIMIT_MIN_DF ? far_tail_start(w->df, w->nc, w->p_upper) : 0.0;
    if (std::fabs(far) > FAR_START_FACTOR * std::fabs(start) && (far < 0.0) == (start < 0.0))
        start = far, close_factor = 0.0;
    // On the other side of 0 from delta at small df the quantile lies where the power law of
    // the far tail holds: its start is close.
    const bool negative = normal_cdf(d) < w->p_upper;
    double opposite;
    double opposite_error;
    if (second_order && d != 0.0 && (d > 0.0) == negative && df <= OPPOSITE_MAX_DF &&
        std::fabs(d) <= OPPOSITE_MAX_DELTA &&
        opposite_start(df, std::fabs(d), d > 0.0 ? 1.0 - w->p_upper : w->p_upper, &opposite,
                       &opposite_error)) {
        start = d > 0.0 ? opposite : -opposite;
        double f = OPPOSITE_START_FACTOR * opposite_error / df;
        if (f < CHI_STEP_FLOOR) f = CHI_STEP_FLOOR;
        close_factor = f < CHI_START_FACTOR - 1.0 ? 1.0 + f : 0.0;
    }
    w->grow = 1.5;
    w->shrink = 0.7;
    s->start = start;
    s->grow = close_factor > 0.0 ? close_factor : 1.5;
    s->shrink = close_factor > 0.0 ? 1.0 / close_factor : 0.7;
    return 0;
}

int initial_guess_first_order(QuantileSolverState* s) { return initial_guess(s, false); }

// The first-order start with the usual expansion factors.
int initial_guess_wide(QuantileSolverState* s) {
    initial_guess(s, false);
    s->grow = 1.5;
    s->shrink = 0.7;
    return 0;
}

// The Cornish-Fisher start with expansion factors from the size of its last term; 1 (no
// solve) where they would not be fine or the start is not the expansion's.
int initial_guess_close(QuantileSolverState* s) {
    auto* w = static_cast<TdistWork*>(s->user);
    const double e = -normal_quantile(w->p_upper), d = w->nc, df = w->df;
    const double start = cornish_fisher(e, d, df);
    if ((normal_cdf(d) < w->p_upper) != (start < 0.0) || start == 0.0) return 1;
    const double f = CHI_STEP_FACTOR * std::fabs(cornish_fisher_last(e, d, df) / start);
    if (!(f < CF_CLOSE_MAX)) return 1;
    const double factor = 1.0 + (f > CHI_STEP_FLOOR ? f : CHI_STEP_FLOOR);
    w->grow = 1.5;
    w->shrink = 0.7;
    s->start = start;
    s->grow = factor;
    s->shrink = 1.0 / factor;
    return 0;
}

}  // namespace

int tdist_initial_guess(QuantileSolverState* s) { return initial_guess(s, true); }

int tdist_compute(TdistWork* w) {
    const int32_t mode = w->mode;
    if (mode == 0 || (mode & ~0xF) != 0) return 1;
    if (!(w->tol >= TDIST_MIN_TOL)) w->tol = TDIST_MIN_TOL;
    if (!(w->abs_tol >= TDIST_MIN_SEARCH_TOL)) w->abs_tol = TDIST_MIN_SEARCH_TOL;
    if (!(w->rel_tol >= TDIST_MIN_SEARCH_TOL)) w->rel_tol = TDIST_MIN_SEARCH_TOL;

    int status;
    if (mode & TDIST_MODE_QUANTILE_UPPER) {
        status = upper_quantile(w);
    } else if (mode & TDIST_MODE_QUANTILE_LOWER) {
        status = lower_quantile(w);
    } else {
        if (mode & TDIST_MODE_TAILS) {
            if (tdist_tail_log(w) != 0) return 1;
        }
        if (mode & TDIST_MODE_DENSITY) return log_density(w);
        return 0;
    }
    w->mode = mode;
    return status;
}
