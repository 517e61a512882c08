#include "numerics/core/beta.hpp"

#include <cmath>

#include "frame/elementary_math.hpp"
#include "frame/host_records.hpp"
#include "numerics/core/gamma.hpp"
#include "numerics/core/log1p_expm1.hpp"
#include "numerics/core/normal.hpp"
#include "numerics/core/special.hpp"

namespace {

constexpr double TINY = 2.225073858507202e-308;
constexpr double X_LO = 2.225073858507202e-293;
constexpr double LOG_X_LO = -673.5;  // below ln X_LO = -673.49...
// The leading term of I is the quantile where (1 + |1 - b|) x is below this; above x_lo only
// for a first shape below 1 and a lower tail sought of at least 1e-3 (a smaller one the
// iteration takes on its complement, to the last digits).
constexpr double LEADING_TERM_MIN_LOG_P = -6.907755278982137;
constexpr double LEADING_TERM_REACH = 1e-17;
constexpr double X_HI = 0.999999999999889;
constexpr double NEWTON_FRACTION_TOL = 8.881784197001256e-16;
constexpr int32_t FRACTION_STEPS = 399;
constexpr int32_t NEWTON_STEPS = 30;
constexpr int32_t FALLBACK_STEPS = 30;
constexpr double LN_SQRT_2PI = 0.9189385332046728;
// Shapes from which the fraction's coefficients are formed as ratios first, lest their
// products overflow.
constexpr double HUGE_SHAPE = 1e150;
// Shapes above which the log density always takes the deviance form.
constexpr double HUGE_DENSITY_SHAPE = 2147483647.0;

// The continued fraction E of I_x(p, q) = (x f(x)/p)·E, with y = x/(1 - x), evaluated forward
// until tol·E > |E - previous E| is seen before a step, at most FRACTION_STEPS steps. Returns
// whether that test was passed; *e holds the last value either way.
bool beta_fraction(double x, double p, double q, double tol, double* e, int32_t* steps = nullptr,
                   double ratio = 0.0) {
    const double y = ratio > 0.0 ? ratio : x / (1.0 - x);
    double num_x = 0.0, num_y = 1.0;
    double den_x = 1.0, den_y = 1.0;
    double previous = 0.0, value = 1.0;
    for (int32_t k = 1; k <= FRACTION_STEPS; ++k) {
        if (tol * value > std::fabs(value - previous)) {
            *e = value;
            if (steps) *steps = k - 1;
            return true;
        }
        double alpha, beta;
        if (p < HUGE_SHAPE && q < HUGE_SHAPE) {
            alpha = -(p + k - 1.0) * (q - k) * y / ((p + 2.0 * k - 2.0) * (p + 2.0 * k - 1.0));
            beta = k * (p + q + k - 1.0) * y / ((p + 2.0 * k - 1.0) * (p + 2.0 * k));
        } else {
            alpha = -((p + k - 1.0) / (p + 2.0 * k - 2.0)) * ((q - k) / (p + 2.0 * k - 1.0)) * y;
            beta = (k / (p + 2.0 * k - 1.0)) * ((p + q + k - 1.0) / (p + 2.0 * k)) * y;
        }
        num_x = alpha * num_x + num_y;
        num_y = beta * num_y + num_x;
        den_x = alpha * den_x + den_y;
        den_y = beta * den_y + den_x;
        if (den_y != 0.0) {
            int32_t ex = 0;
            split_fraction_exponent(den_y, &ex);
            if (ex > 354 || ex < -354) {
                num_x = scale_pow2(num_x, -ex);
                num_y = scale_pow2(num_y, -ex);
                den_x = scale_pow2(den_x, -ex);
                den_y = scale_pow2(den_y, -ex);
            }
        }
        previous = value;
        value = den_y == 0.0 ? DBL_MAX_VALUE : num_y / den_y;
    }
    *e = value;
    return false;
}

// Whether the tail at x of shapes (a, b) is better taken through 1 - x and (b, a).
bool take_other_tail(double x, double a, double b) {
    const double s = a + b;
    return x * s > a + 2.0 * std::sqrt(a * b / (s + 1.0)) || x * s + 6.0 * x > a + 3.0;
}

// I_x'(p, q) / (x' f(x')) from the fraction value of (x', p', q), p' = p or p + 1.
double fraction_ratio(double e, double xp, double p, double q, bool shifted) {
    if (!shifted) return e / p;
    return (1.0 - xp + e * xp * (p + q) / (p + 1.0)) / p;
}

// ln Gamma(z) - ((z - 1/2) ln z - z + ln sqrt(2 pi)), z > 0.
double stirling_remainder(double z) {
    if (z >= 15.0) return stirling_correction(z);
    return log_gamma(z) - ((z - 0.5) * std::log(z) - z + LN_SQRT_2PI);
}

// Where the shapes and the point put the beta law's deviance from its centre x0 = a/(a + b):
// s·phi = a·ln(x0/x) + b·ln(y0/(1 - x)), y0 = b/(a + b), as two non-negative terms.
struct Deviance {
    double s, x0, y0, delta;  // delta = x - x0
    double s_phi;
};

Deviance beta_deviance(double x, double a, double b) {
    Deviance d;
    d.s = a + b;
    d.x0 = a / d.s;
    d.y0 = b / d.s;
    // x - a/s as (x·s - a)/s with the product exact and the rounding of s carried: the
    // rounding of a/s itself would move delta by 1e-16·x0, which the spread sqrt(x0 y0/s)
    // of large shapes magnifies.
    const double s_err = a >= b ? (a - d.s) + b : (b - d.s) + a;
    d.delta = (std::fma(x, d.s, -a) + x * s_err) / d.s;
    const double z1 = d.delta / d.x0, z2 = -d.delta / d.y0;
    // Far from the centre the ratios x/x0 and (1 - x)/y0 are taken whole.
    const double l1 = std::fabs(z1) > 0.5 ? std::log(x / d.x0) - z1 : log1p_minus(z1);
    const double l2 =
        std::fabs(z2) > 0.5 ? log_one_plus(-x) - std::log(d.y0) - z2 : log1p_minus(z2);
    d.s_phi = -a * l1 - b * l2;
    return d;
}

// ln f(x) in the deviance form: ln f = -s·phi + ln sqrt(a·y0/(2 pi)) + e(s) - e(a) - e(b)
// - ln x - ln(1 - x), e the Stirling remainder. Free of the cancellation of (a - 1) ln x,
// (b - 1) ln(1 - x) and ln B(a, b), which grow with the shapes while ln f does not.
double log_density_deviance(double x, double a, double b) {
    const Deviance d = beta_deviance(x, a, b);
    if (!std::isfinite(d.s)) return MISSING_VALUE;
    return -d.s_phi + 0.5 * (std::log(a) + std::log(d.y0)) - LN_SQRT_2PI +
           (stirling_remainder(d.s) - stirling_remainder(a) - stirling_remainder(b)) -
           std::log(x) - log_one_plus(-x);
}

// Whether the plain form's three terms are so much larger than its value that their rounding
// shows (beyond about 3e-14 relatively, an error the tails carry whole): then the deviance
// form is used.
bool plain_form_cancels(double value, double magnitude) {
    return !(magnitude <= 256.0 * std::fmax(1.0, std::fabs(value)));
}

double log_density_formula(double x, double a, double b) {
    if (x == 0.0) return a == 1.0 ? std::log(b) : MISSING_VALUE;
    if (x == 1.0) return b == 1.0 ? std::log(a) : MISSING_VALUE;
    const double t1 = (a - 1.0) * std::log(x), t2 = (b - 1.0) * log_one_plus(-x);
    const double lb = log_beta(a, b);
    const double value = t1 + t2 - lb;
    // Beyond 2^31 - 1 ln B itself carries errors of its size's 1e-14.
    if (std::fmax(a, b) > HUGE_DENSITY_SHAPE ||
        plain_form_cancels(value, std::fabs(t1) + std::fabs(t2) + std::fabs(lb)))
        return log_density_deviance(x, a, b);
    return value;
}

constexpr int32_t ASYM_TERMS = 30;   // coefficients of the series of f
constexpr int32_t ASYM_ORDERS = 6;   // terms of the expansion in 1/s
constexpr double ASYM_MIN_SHAPE = 100.0;
// Steps beyond which a settled fraction gives way to the expansion where that reaches.
constexpr int32_t SLOW_FRACTION_STEPS = 100;
// Least shapes from which the expansion is tried before the fraction.
constexpr double ASYM_DIRECT_SHAPE = 1e5;
constexpr double ASYM_MAX_ETA = 0.6;
// The gamma form serves shapes beyond those of F degrees of freedom up to 2^31 - 1, where its
// truncated density is within this relative error.
constexpr double GAMMA_FORM_MIN_SHAPE = 1073741823.5;
constexpr double GAMMA_FORM_ERROR = 8.673617379884035e-19;  // 2^-60

}  // namespace

// Tails by the uniform asymptotic expansion of the incomplete beta ratio in the shapes' size
// (Temme): with s = a + b, x0 = a/s and eta = sign(x - x0)·sqrt(2 phi), u = eta·sqrt(s),
//     I_x(a, b) = Phi(u) - R,   R = phi(u)·(K/sqrt(s))·sum_k G_k(eta)·s^-k·sigma,
// where eta(t) maps t^(a-1)(1-t)^(b-1) dt onto a Gaussian weight times f(eta) d eta, f =
// eta/(t - x0), G_0 = (f - f(0))/eta and G_(k+1) = (G_k' - G_k'(0))/eta, and K = e(s) - e(a)
// - e(b) exponentiated (e the Stirling remainder). f comes as a power series in eta from the
// differential equation of t(eta), scaled by kh = max(sqrt(b/a), sqrt(a/b)) so that every
// coefficient is of order one; the series is summed where |kh·eta| <= 0.6, well inside its
// radius (about 2.5), and the expansion in 1/min(a, b) is used from min(a, b) >= 100.
// The smaller tail is phi(u)·(M(|u|) -/+ c·S) with M the Mills ratio, the other its complement.
// Returns 0 with both logs, or 1 outside that reach.
int beta_tail_asymptotic(double x, double a, double b, double* log_lower, double* log_upper) {
    if (!(std::fmin(a, b) >= ASYM_MIN_SHAPE) || !(x > 0.0 && x < 1.0)) return 1;
    const Deviance d = beta_deviance(x, a, b);
    if (!std::isfinite(d.s) || !(d.s_phi >= 0.0)) return 1;
    const double rho = std::sqrt(b / a);
    const double kh = std::fmax(rho, 1.0 / rho);
    const double kappa = (rho - 1.0 / rho) / kh;
    const double lambda = 1.0 / (kh * kh);
    const double u = std::copysign(std::sqrt(2.0 * d.s_phi), d.delta);
    const double scale = std::sqrt((b > a ? b / a : a / b) / d.s);  // kh/sqrt(s)
    const double e = u * scale;                                     // kh·eta
    if (!(std::fabs(e) <= ASYM_MAX_ETA)) return 1;

    // Z(E) = kh·(t - x0)/sqrt(x0 y0) as a series in E = kh·eta: Z Z' = E(1 + kappa Z - lambda Z^2).
    double z[ASYM_TERMS + 2] = {0.0};
    double q[ASYM_TERMS + 2] = {0.0};  // coefficients of Z^2
    z[1] = 1.0;
    q[2] = 1.0;
    for (int32_t n = 2; n <= ASYM_TERMS; ++n) {
        double cross = 0.0;  // sum of z_i z_(n+1-i), 2 <= i <= n - 1
        for (int32_t i = 2; i <= n - 1; ++i) cross += z[i] * z[n + 1 - i];
        z[n] = 0.5 * ((2.0 / (n + 1.0)) * (kappa * z[n - 1] - lambda * q[n - 1]) - cross);
        double sq = 0.0;  // q_n = sum of z_i z_(n-i)
        for (int32_t i = 1; i <= n - 1; ++i) sq += z[i] * z[n - i];
        q[n] = sq;
    }
    // F = E/Z = 1/(1 + z_2 E + z_3 E^2 + ...), the normalised f.
    double c[ASYM_TERMS] = {0.0};
    c[0] = 1.0;
    for (int32_t j = 1; j < ASYM_TERMS; ++j) {
        double sum = 0.0;
        for (int32_t i = 1; i <= j; ++i) sum -= z[i + 1] * c[j - i];
        c[j] = sum;
    }
    // S = sum_k G_k(E)·mu^k, mu = kh^2/s; each G_k by Horner over its own coefficients.
    const double mu = scale * scale;
    int32_t len = ASYM_TERMS;  // coefficients c[0 .. len - 1] of the current F_k
    double sum = 0.0, mu_k = 1.0;
    for (int32_t k = 0; k < ASYM_ORDERS && len >= 2; ++k) {
        double g = 0.0;
        for (int32_t j = len - 1; j >= 1; --j) g = g * e + c[j];  // (F_k - F_k(0))/E
        const double term = g * mu_k;
        sum += term;
        if (std::fabs(term) <= 1e-17 * std::fabs(sum)) break;
        // F_(k+1) = d/dE of G_k: coefficient j is (j + 1)·c[j + 2].
        for (int32_t j = 0; j + 2 < len; ++j) c[j] = (j + 1.0) * c[j + 2];
        len -= 2;
        mu_k *= mu;
    }
    const double ratio = std::exp(stirling_remainder(d.s) - stirling_remainder(a) -
                                  stirling_remainder(b));
    const double correction = ratio * scale * sum;
    double mills = 0.0;
    if (mills_ratio(std::fabs(u), &mills) != 0) return 1;
    const bool lower_small = d.delta <= 0.0;
    const double bracket = lower_small ? mills - correction : mills + correction;
    if (!(bracket > 0.0)) return 1;
    const double small = -d.s_phi - LN_SQRT_2PI + std::log(bracket);
    store_log_tails(small, lower_small, log_lower, log_upper);
    return 0;
}

int beta_gamma_form_tails(double m, double big, double v, double* log_lower, double* log_upper) {
    const double beta_p = big + 0.5 * (m - 1.0);
    if (!(v > 0.0) || !std::isfinite(v) || !(m > 0.0) || !(beta_p > 0.0)) return 1;
    // Relative error of the density kept, with u taken at the far side of where the tails'
    // mass lies.
    const double reach = (std::fmax(v, m) + 10.0 * std::sqrt(m + 1.0) + 10.0) / beta_p;
    const double r2 = reach * reach;
    const double h = std::fabs(m - 1.0);
    if (!((h * h / 1152.0 + h / 2880.0) * r2 * r2 <= GAMMA_FORM_ERROR)) return 1;
    GammaWork g{};
    g.mode = GAMMA_MODE_TAILS;
    g.x = v;
    g.shape = m;
    if (gamma_compute(&g) != 0) return 1;
    double lo = g.log_lower, up = g.log_upper;
    // The u^2 term: [P(m, v) + c P(m + 2, v)]/(1 + c), c = k m (m + 1), k = (m - 1)/(24 b'^2).
    if (!(h * r2 / 24.0 <= GAMMA_FORM_ERROR)) {
        const double c = (m - 1.0) / (24.0 * beta_p * beta_p) * m * (m + 1.0);
        GammaWork g2{};
        g2.mode = GAMMA_MODE_TAILS;
        g2.x = v;
        g2.shape = m + 2.0;
        if (gamma_compute(&g2) != 0) return 1;
        const double norm = log_one_plus(c);
        lo += log_one_plus(c * exp_or_raise(g2.log_lower - g.log_lower)) - norm;
        up += log_one_plus(c * exp_or_raise(g2.log_upper - g.log_upper)) - norm;
        if (!(lo <= 0.0)) lo = 0.0;
        if (!(up <= 0.0)) up = 0.0;
    }
    *log_lower = lo;
    *log_upper = up;
    return 0;
}

int beta_tail_gamma_form(double x, double a, double b, double* log_lower, double* log_upper) {
    if (!(std::fmax(a, b) > GAMMA_FORM_MIN_SHAPE) || !(x > 0.0 && x < 1.0)) return 1;
    // With the huge shape second: I_x(a, b) = 1 - I_(1-x)(b, a).
    if (a > b) {
        const double v = (a + 0.5 * (b - 1.0)) * -std::log(x);
        return beta_gamma_form_tails(b, a, v, log_upper, log_lower);
    }
    const double v = (b + 0.5 * (a - 1.0)) * -log_one_plus(-x);
    return beta_gamma_form_tails(a, b, v, log_lower, log_upper);
}

namespace {

// ln Gamma(b + a) - ln Gamma(b) for a small beside 1, without the cancellation of the two
// logs: by Gamma(b + 1) = b Gamma(b) up to b >= 10, each step ln(1 + a/b), and there the
// Stirling form, (b - 1/2) ln(1 + a/b) + a ln(b + a) - a and the corrections' difference.
double log_gamma_shift(double b, double a) {
    double sum = 0.0;
    while (b < 10.0) {
        sum -= log_one_plus(a / b);
        b += 1.0;
    }
    return sum + (b - 0.5) * log_one_plus(a / b) + a * std::log(b + a) - a +
           (stirling_correction(b + a) - stirling_correction(b));
}

// Where the lower tail at the evaluated point lies against the target: -1 below, 0 equal,
// +1 above. An upper-tail target is compared through the upper tail, which keeps the digits
// of a small p_upper that 1 - p_upper would lose.
int compare_with_target(const BetaWork* w, bool upper) {
    if (upper) {
        const double target = std::log(w->p_upper);
        if (w->log_upper > target) return -1;
        if (w->log_upper < target) return 1;
        return 0;
    }
    if (w->log_lower < w->target_log) return -1;
    if (w->log_lower > w->target_log) return 1;
    return 0;
}

// One point of the fallback: x = exp(-e^-g) clamped into [x_lo, x_hi]. Returns 0, or 1 when
// the tails fail or the clamped point shows the quantile outside the range.
int fallback_point(BetaWork* w, double g, bool upper, double* x_out, int* side) {
    double x = std::exp(-std::exp(-g));
    w->bound = 0;
    if (!(x >= w->x_lo)) {
        x = w->x_lo;
        w->bound = BETA_BOUND_LOW;
    } else if (x > w->x_hi) {
        x = w->x_hi;
        w->bound = BETA_BOUND_HIGH;
    }
    const double saved = w->x;
    w->x = x;
    int status = beta_tail_log(w);
    w->x = saved;
    if (status != 0) return 1;
    *side = compare_with_target(w, upper);
    if (w->bound == BETA_BOUND_LOW && *side > 0) return 1;
    if (w->bound == BETA_BOUND_HIGH && *side < 0) return 1;
    *x_out = x;
    return 0;
}

// The log targets of both tails: ln I and ln(1 - I) of the quantile's probability, each
// formed from the probability the caller gave so that the small one keeps its digits.
void target_logs(const BetaWork* w, double* lower, double* upper) {
    if (w->mode & BETA_MODE_QUANTILE_UPPER) {
        *upper = std::log(w->p_upper);
        *lower = log_one_plus(-w->p_upper);
    } else {
        *lower = w->target_log;
        *upper = log_complement(w->target_log);
    }
}

// Below this upper-tail target ln I is too close to 0 to carry it: Newton and the final
// check work on ln(1 - I).
constexpr double LOG_SMALL_UPPER = -6.907755278982137;  // ln 1e-3

// Newton's method on the log of the smaller tail against ln x, from ln x = l, for a quantile
// too small to be carried as 1 - w: ln I, or ln(1 - I) where the upper target is below 1e-3
// (an upper tail far out beside a huge second shape, where ln I rounds to its target at once).
// Returns 0 with x, or 1 when it does not settle in NEWTON_STEPS steps.
int beta_quantile_log_scale(BetaWork* w, double l) {
    const double x_in = w->x;
    double target_lower, target_upper;
    target_logs(w, &target_lower, &target_upper);
    const bool on_upper = target_upper < LOG_SMALL_UPPER;
    for (int32_t k = 1; k <= NEWTON_STEPS; ++k) {
        w->x = std::exp(l);
        if (!(w->x > 0.0 && w->x < 1.0) || beta_tail_log(w) != 0) break;
        double step, slope;
        if (on_upper) {
            // d ln S / d ln x = -x f(x) / S; at most a factor e per step inward, and a step so
            // cut short says nothing of the distance to the root.
            slope = exp_or_raise(l + w->log_density - w->log_upper);
            if (!(slope > 0.0) || !std::isfinite(slope)) break;
            step = -(w->log_upper - target_upper) / slope;
            if (step < -1.0) {
                l += 1.0;
                if (!(l < 0.0)) break;
                continue;
            }
        } else {
            // d ln I / d ln x = x f(x) / I.
            slope = exp_or_raise(l + w->log_density - w->log_lower);
            if (!(slope > 0.0) || !std::isfinite(slope)) break;
            step = (w->log_lower - w->target_log) / slope;
            if (step < -1.0) step = -1.0;  // at most a factor e per step outward
        }
        const double l_new = l - step;
        // Settled once the step is at the rounding of ln x or at the fraction's tolerance in
        // the log tail (whose error 1/a magnifies in ln x for a tiny shape).
        // A far upper tail is carried to its tolerance relative to its own logarithm.
        const double settle = on_upper ? 4.0 * w->tol * std::fmax(1.0, -target_upper)
                                       : 4.0 * w->tol;
        if (std::fabs(step) <= 1e-15 * std::fmax(1.0, std::fabs(l)) ||
            std::fabs(step) * slope <= settle) {
            w->x = std::exp(l_new);
            if (!(w->x > 0.0)) break;
            return 0;
        }
        l = l_new < 0.0 ? l_new : 0.5 * l;
    }
    w->x = x_in;
    return 1;
}

// Whether x is the quantile: the smaller tail at x within 1e-7 of its target relatively (the
// iteration's own test), or within what one step of x to its neighbouring double changes.
bool meets_target(BetaWork* w, double x) {
    if (!(x > 0.0 && x < 1.0)) return false;
    double target_lower, target_upper;
    target_logs(w, &target_lower, &target_upper);
    const double x_in = w->x;
    w->x = x;
    const int status = beta_tail_log(w);
    w->x = x_in;
    if (status != 0) return false;
    const bool on_upper = target_upper < target_lower;
    const double tail = on_upper ? w->log_upper : w->log_lower;
    const double g = tail - (on_upper ? target_upper : target_lower);
    if (!(std::fabs(g) <= 1e-7)) {
        const double slope = exp_or_raise(std::log(x) + w->log_density - tail);
        if (!(std::fabs(g) <= 4.0 * 2.220446049250313e-16 * slope)) return false;
    }
    return true;
}

// After Newton: the secant fallback, and where that fails (a probability within 1e-8 of 1, a
// flat start far from the root) Newton's method on ln I against ln x from the start value.
int beta_quantile_last_resort(BetaWork* w) {
    if (beta_quantile_fallback(w) == 0) return 0;
    double x0 = w->quantile_swapped ? 1.0 - w->start : w->start;
    if (!(x0 > 0.0 && x0 < 1.0)) x0 = 0.5;
    return beta_quantile_log_scale(w, std::log(x0));
}

// Quantile set-up, start value and Newton-Halley iteration (bits 4 and 8). *trusted is set
// where the answer met the iteration's test on a tail of full accuracy.
int beta_quantile_search(BetaWork* w, bool upper, bool* trusted) {
    *trusted = false;
    if (upper) {
        if (w->p_upper == 0.0) {
            w->x = 1.0;
            *trusted = true;
            return 0;
        }
        if (w->p_upper == 1.0) {
            w->x = 0.0;
            *trusted = true;
            return 0;
        }
        w->p_lower = 1.0 - w->p_upper;
        w->target_log = log_one_plus(-w->p_upper);
    } else {
        if (w->p_lower == 0.0) {
            w->x = 0.0;
            *trusted = true;
            return 0;
        }
        if (w->p_lower == 1.0) {
            w->x = 1.0;
            *trusted = true;
            return 0;
        }
        w->target_log = std::log(w->p_lower);
    }

    // Where the lower tail's leading term is exact in doubles (the quantile below x_lo, or a
    // first shape below 1 whose small quantiles the iteration takes to its tolerance over a:
    // 3e-10 of x at 0.0023), the quantile is that term's.
    double l;
    if (beta_log_quantile_leading_term(w->a, w->b, w->target_log, &l) == 0) {
        const double x = std::exp(l);
        if (!(x > 0.0)) return 1;
        w->x = x;
        *trusted = true;
        return 0;
    }

    // The quantile must lie inside [x_lo, x_hi].
    w->x_lo = X_LO;
    w->x_hi = X_HI;
    const double x_in = w->x;
    w->x = w->x_lo;
    if (beta_tail_log(w) != 0 || compare_with_target(w, upper) > 0) return 1;
    w->p_at_lo = exp_or_raise(w->log_lower);
    w->x = w->x_hi;
    if (beta_tail_log(w) != 0 || compare_with_target(w, upper) < 0) return 1;
    w->p_at_hi = exp_or_raise(w->log_lower);
    w->x = x_in;

    // Work on the smaller tail; an upper-tail target below 1/2 is used as given.
    double p, q, r;
    const bool lower_above_half = upper ? w->p_upper < 0.5 : w->p_lower > 0.5;
    if (lower_above_half) {
        p = w->b;
        q = w->a;
        r = upper ? w->p_upper : 1.0 - w->p_lower;
        w->quantile_swapped = 1;
    } else {
        p = w->a;
        q = w->b;
        r = upper ? 1.0 - w->p_upper : w->p_lower;
        w->quantile_swapped = 0;
    }
    w->work_p = p;
    w->work_q = q;
    w->target = r;
    if (lower_above_half) {
        // Leading term I ~ x^a/(a B(a, b)): an answer below 1e-8 (a tiny first shape or a
        // huge second one) would keep few digits as 1 - w.
        const double log_x = (w->target_log + std::log(w->a) + log_beta(w->a, w->b)) / w->a;
        if (log_x < -18.420680743952367 && beta_quantile_log_scale(w, log_x) == 0) {
            *trusted = true;
            return 0;
        }
    }

    // Start value.
    double u = std::sqrt(-2.0 * std::log(r));
    u = u - (0.27061 * u + 2.30753) / ((0.04481 * u + 0.99229) * u + 1.0);
    double w0;
    w->halley = p > 1.0 && q > 1.0;
    if (w->halley) {
        const double lambda = (u * u - 3.0) / 6.0;
        const double s = 1.0 / (2.0 * p - 1.0);
        const double t = 1.0 / (2.0 * q - 1.0);
        const double h = 2.0 / (s + t);
        const double omega =
            u * std::sqrt(lambda + h) / h - (t - s) * (0.8333 + lambda - 0.6666 / h);
        w0 = p / (p + q * exp_or_raise(2.0 * omega));
    } else {
        w0 = p / (p + q) - u * std::sqrt(p * q / ((p + q) * (p + q + 1.0)));
        if (w0 < 1e-9) w0 = pow_or_raise(r, 1.0 / p);
    }
    w->start = w0;
    w->x = -1.0;

    // Newton iteration, with Halley's term when both shapes exceed 1.
    const double log_b = log_beta(p, q);
    double wk = w0;
    bool approximate = false;  // f from the cube-root normal approximation
    for (int32_t k = 1; k <= NEWTON_STEPS && wk >= 0.0; ++k) {
        if (wk > 1.0) break;
        double f, density;
        if (wk == 0.0) {
            f = 0.0;
            density = 0.0;
        } else if (wk == 1.0) {
            f = 1.0;
            density = 0.0;
        } else {
            const double t1 = (p - 1.0) * std::log(wk), t2 = (q - 1.0) * log_one_plus(-wk);
            double log_f = t1 + t2 - log_b;
            if (std::fmax(p, q) > HUGE_DENSITY_SHAPE ||
                plain_form_cancels(log_f, std::fabs(t1) + std::fabs(t2) + std::fabs(log_b)))
                log_f = log_density_deviance(wk, p, q);
            if (log_f < -708.3964185) {
                density = 0.0;
                f = wk > p / (p + q) ? 1.0 : 0.0;
            } else {
                density = exp_or_raise(log_f);
                const bool other = take_other_tail(wk, p, q);
                const double j = other ? 1.0 - wk : wk;
                const double fp = other ? q : p;
                const double fq = other ? p : q;
                const bool shifted = fp < 1.0;
                double e = 0.0;
                double lower_asym = 0.0, upper_asym = 0.0;
                int32_t steps = 0;
                const bool direct = std::fmin(p, q) >= ASYM_DIRECT_SHAPE &&
                                    beta_tail_asymptotic(wk, p, q, &lower_asym, &upper_asym) == 0;
                const bool settled =
                    direct ||
                    beta_fraction(j, shifted ? fp + 1.0 : fp, fq, NEWTON_FRACTION_TOL, &e, &steps);
                if (direct) {
                    f = std::exp(lower_asym);
                } else if (settled && steps > SLOW_FRACTION_STEPS &&
                    beta_tail_asymptotic(wk, p, q, &lower_asym, &upper_asym) == 0) {
                    f = std::exp(lower_asym);
                } else if (settled) {
                    const double tail = j * density * fraction_ratio(e, j, fp, fq, shifted);
                    f = other ? 1.0 - tail : tail;
                } else if (beta_tail_asymptotic(wk, p, q, &lower_asym, &upper_asym) == 0) {
                    // Large shapes near the centre: the uniform expansion, where the cube-root
                    // approximation below would move the root by its own error.
                    f = std::exp(lower_asym);
                } else if ((p > 5000.0 && q > 100.0) || (q > 5000.0 && p > 100.0)) {
                    const double c = std::cbrt(q * wk / (p * (1.0 - wk)));
                    const double z = ((1.0 - 1.0 / (9.0 * q)) * c - 1.0 + 1.0 / (9.0 * p)) /
                                     std::sqrt(1.0 / (9.0 * p) + c * c / (9.0 * q));
                    f = normal_cdf(z);
                    approximate = true;
                } else {
                    return beta_quantile_last_resort(w);
                }
            }
        }
        if (f < 0.0) f = 0.0;
        if (f > 1.0) f = 1.0;
        const double d = f - r;
        double w_new;
        if (density < 5.562684646268004e-305) {
            w_new = f <= r ? (wk + 1.0) / 2.0 : wk / 2.0;
        } else {
            if (w->halley) {
                w_new = wk - d / (density - 0.5 * d * ((p - 1.0) / wk - (q - 1.0) / (1.0 - wk)));
            } else {
                w_new = wk - d / density;
            }
            if (w_new >= 1.0) w_new = (wk + 1.0) / 2.0;
            if (w_new <= 0.0) w_new = wk / 2.0;
        }
        // A step that no longer moves w has reached the double nearest the root, though near
        // an end of [0, 1] (a huge shape against a moderate one) the probability between two
        // doubles may exceed 1e-7·r.
        if (std::fabs(d) < 1e-7 * r || (w_new == wk && density >= 5.562684646268004e-305)) {
            if (k == NEWTON_STEPS) break;  // convergence seen on the last step does not count
            w->x = w->quantile_swapped ? 1.0 - w_new : w_new;
            *trusted = std::fabs(d) < 1e-7 * r && !approximate;
            return 0;
        }
        wk = w_new;
    }
    return beta_quantile_last_resort(w);
}

// The quantile, checked: an answer that did not meet the iteration's test on an accurate tail
// (a step that no longer moved w, the approximations, the fallbacks) is checked against its
// target, and one that fails is taken again by Newton's method in ln x on the smaller tail.
// Far out beside a huge second shape 1 - w carries few or no digits of x, and the tail there
// was off by orders of magnitude with the iteration's answer returned as found.
// ln of the small tail below which, when it came as the complement of a settled fraction,
// the tails try the other side's fraction (1e-3); quantiles of such tails are settled too.
constexpr double LOG_SMALL_COMPLEMENT = -6.907755278982137;

// Below this the quantile is settled in x itself (see settle_small_quantile), by steps that
// stop at this share of x.
constexpr double SETTLE_BELOW = 1e-3;
constexpr double SETTLE_STEP = 1e-13;
// ... and only where the first step moves x by more than this share: below it the tails'
// own rounding at tiny shapes is of the size of the step.
constexpr double SETTLE_TRIGGER = 1e-12;
// The fraction's tolerance there: the least one. The caller's (1e-12 from the BETA handler)
// leaves that much of the larger tail, and 1 - I takes it relative to the smaller.
constexpr double SETTLE_FRACTION_TOL = 5.551115123125785e-16;

// A quantile found as 1 - w of the mirrored law keeps only the absolute rounding of w near 1:
// at x = 1e-8 some 1e-8 of x (SQUANTILE('BETA', 0.49006997715986017, 0.25834672299445727,
// 3878509.3543147873) was 2.7e-9 off). Newton steps on the logit L = ln I - ln(1 - I) in x,
// dL/dx = f/(I (1 - I)), taken only where the first moves x by more than 1e-12 of it; they
// settle once a step is below 1e-13 of x or 1e-2 of the first (the rounding of the tails'
// logs, carried into x by a small slope, stops them short of 1e-13 at tiny shapes); the point
// is kept where they do not.
void settle_small_quantile(BetaWork* w) {
    const double found = w->x;
    if (!(found > 0.0 && found < 1.0)) return;
    double target_lower, target_upper;
    target_logs(w, &target_lower, &target_upper);
    // ... and where the tail asked for is the small one of a law whose mass lies at one end,
    // where the search's own fraction took it as 1 - I of the other side.
    if (!(found < SETTLE_BELOW) && !(std::fmin(target_lower, target_upper) < LOG_SMALL_COMPLEMENT))
        return;
    const double target = target_lower - target_upper;
    const int32_t mode = w->mode;
    const double tol = w->tol;
    w->mode = BETA_MODE_TAILS;
    w->tol = SETTLE_FRACTION_TOL;
    double x = found, first = 0.0;
    bool settled = false;
    for (int32_t i = 0; i < 8; ++i) {
        w->x = x;
        double ld;
        if (beta_tail_log(w) != 0 || beta_log_density(x, w->a, w->b, &ld) != 0 ||
            is_missing_value_bits(ld))
            break;
        const double step =
            (target - (w->log_lower - w->log_upper)) * std::exp(w->log_lower + w->log_upper - ld);
        if (i == 0 && !(std::fabs(step) > SETTLE_TRIGGER * x)) break;
        if (i == 0) first = std::fabs(step);
        const double next = x + step;
        if (!(next > 0.0 && next < 1.0)) break;
        x = next;
        if (i > 0 && std::fabs(step) <= std::fmax(SETTLE_STEP * x, 1e-2 * first)) {
            settled = true;  // within the rounding of the tails' logs
            break;
        }
    }
    w->mode = mode;
    w->tol = tol;
    w->x = settled ? x : found;
}

int beta_quantile_found(BetaWork* w, bool upper) {
    bool trusted = false;
    const int status = beta_quantile_search(w, upper, &trusted);
    if (status != 0 || trusted) return status;
    if (w->x > 0.0 && w->x < 1.0 && meets_target(w, w->x)) return 0;
    const double found = w->x;
    if (found > 0.0 && found < 1.0 && beta_quantile_log_scale(w, std::log(found)) == 0 &&
        meets_target(w, w->x))
        return 0;
    // From the leading term of the lower tail, x^a/(a B(a, b)) = I: the root where the lower
    // tail is the small one, and the start of the walk inward where the upper tail is.
    double target_lower, target_upper;
    target_logs(w, &target_lower, &target_upper);
    const double lead_target = target_upper < target_lower ? 0.0 : target_lower;
    const double l = (lead_target + std::log(w->a) + log_beta(w->a, w->b)) / w->a;
    if (l < 0.0 && beta_quantile_log_scale(w, l) == 0 && meets_target(w, w->x)) return 0;
    w->x = found;
    return 1;
}

int beta_quantile(BetaWork* w, bool upper) {
    const int status = beta_quantile_found(w, upper);
    if (status == 0) settle_small_quantile(w);
    return status;
}

}  // namespace

int beta_log_quantile_leading_term(double a, double b, double log_p_lower, double* log_x) {
    if (!(a > 0.0 && b > 0.0)) return 1;
    const double log_ab = log_gamma_shift(1.0, a) - log_gamma_shift(b, a);
    const double l = (log_p_lower + log_ab) / a;
    // I = x^a/(a B)·(1 + a (1 - b) x/(a + 1) + ...): exact to the last bit below the reach.
    if (!((1.0 + std::fabs(1.0 - b)) * std::exp(l) < LEADING_TERM_REACH)) return 1;
    if (!(l < LOG_X_LO || (a < 1.0 && log_p_lower > LEADING_TERM_MIN_LOG_P))) return 1;
    *log_x = l;
    return 0;
}

int beta_log_density(double x, double a, double b, double* out) {
    if (!(x >= 0.0 && x <= 1.0) || !(a > 0.0) || !(b > 0.0)) return 1;
    *out = log_density_formula(x, a, b);
    return 0;
}

int beta_tail_log(BetaWork* w) {
    if (!(w->tol >= BETA_MIN_TOL)) w->tol = BETA_MIN_TOL;
    w->saved_x = w->x;
    w->saved_a = w->a;
    w->saved_b = w->b;
    const double x = w->x, a = w->a, b = w->b;
    if (!(x >= 0.0 && x <= 1.0) || !(a > 0.0) || !(b > 0.0)) return 1;
    if (x == 0.0 && a != 1.0) return 1;
    if (x == 1.0 && b != 1.0) return 1;
    w->log_density = log_density_formula(x, a, b);

    // One shape huge beside the other: the gamma form, exact to rounding where it reaches.
    if (beta_tail_gamma_form(x, a, b, &w->log_lower, &w->log_upper) == 0) return 0;
    bool swapped = take_other_tail(x, a, b);
    // Both shapes so large that the fraction needs hundreds of steps wherever the expansion
    // reaches: the expansion alone, whose cost does not grow with the shapes.
    if (std::fmin(a, b) >= ASYM_DIRECT_SHAPE &&
        beta_tail_asymptotic(x, a, b, &w->log_lower, &w->log_upper) == 0)
        return 0;
    double tail = 0.0, other = 0.0;
    // A settled fraction whose complement is the small tail, kept while the other side is
    // tried (see below).
    bool have_kept = false;
    bool kept_swapped = false;
    double kept_tail = 0.0, kept_other = 0.0;
    for (int32_t attempt = 0;; ++attempt) {
        const double xp = swapped ? 1.0 - x : x;
        const double p = swapped ? b : a;
        const double q = swapped ? a : b;
        const bool shifted = p < 1.0;
        w->swapped = swapped;
        w->shifted = shifted;
        w->complement = 1.0 - xp;
        w->first_shape = shifted ? p + 1.0 : p - 1.0;
        w->shape_sum = (shifted ? p + 1.0 : p) + q;
        if (xp == 0.0) {
            tail = -INFINITY;
            other = 0.0;
            break;
        }
        double e = 1.0;
        int32_t steps = 0;
        // Working at 1 - x for an x below 1/2, y = x'/(1 - x') is taken as (1 - x)/x, which
        // keeps the low bits of x that x' = 1 - x has lost.
        const double ratio = swapped && x < 0.5 ? (1.0 - x) / x : 0.0;
        const bool settled =
            xp <= TINY || beta_fraction(xp, shifted ? p + 1.0 : p, q, w->tol, &e, &steps, ratio);
        w->cf_value = e;
        // Near the mean of large shapes the fraction needs more steps than it has, and one
        // that settles only slowly stops while still off by more than its tolerance (1e-13
        // relatively after a few hundred steps): the uniform expansion in the shapes' size is
        // exact to rounding there.
        if (have_kept && (!settled || steps > SLOW_FRACTION_STEPS)) {
            swapped = kept_swapped;
            w->swapped = swapped;
            tail = kept_tail;
            other = kept_other;
            break;
        }
        if ((!settled || steps > SLOW_FRACTION_STEPS) &&
            beta_tail_asymptotic(x, a, b, &w->log_lower, &w->log_upper) == 0) {
            w->shifted = 0;
            w->swapped = 0;
            return 0;
        }
        if (settled) {
            const double r = fraction_ratio(e, xp, p, q, shifted);
            tail = std::log(xp) + std::log(r) + w->log_density;
            other = log_complement(tail);
            if (attempt == 0 && other < LOG_SMALL_COMPLEMENT) {
                // The side chosen by the mean holds nearly all the mass (a shape of 1e-9 puts
                // it at one end), and 1 - I keeps only 1e-16 of it as the small tail
                // (SQUANTILE('BETA', 0.9999999998965791, 7.84, 1.13e-9) was 1e-6 off): the
                // other side's own fraction, where it settles promptly.
                have_kept = true;
                kept_swapped = swapped;
                kept_tail = tail;
                kept_other = other;
                swapped = !swapped;
                continue;
            }
            break;
        }
        // A tiny shape against a large one can leave the chosen tail's fraction unsettled
        // while the other tail's settles at once (its complement then carries the small tail
        // to about 1e-16 of the large one); where neither does, the tails fail rather than
        // pass on the fraction's last value.
        if (attempt == 1 && !have_kept) {
            w->shifted = 0;
            w->swapped = 0;
            return 1;
        }
        swapped = !swapped;
    }
    w->cf_value = tail;
    if (w->swapped) {
        w->log_upper = tail;
        w->log_lower = other;
    } else {
        w->log_lower = tail;
        w->log_upper = other;
    }
    w->x = w->saved_x;
    w->a = w->saved_a;
    w->b = w->saved_b;
    w->shifted = 0;
    w->swapped = 0;
    return 0;
}

int beta_quantile_fallback(BetaWork* w) {
    const bool upper = (w->mode & BETA_MODE_QUANTILE_UPPER) != 0;
    if (w->a < 1e-12 || w->b < 0.001) return 1;
    const double given = upper ? w->p_upper : w->p_lower;
    if (given == 0.0 || given > 0.9999999894632878) return 1;
    // Logit of the lower-tail probability; from p_upper as ln(1 - p) - ln p.
    const double t = upper ? log_one_plus(-w->p_upper) - std::log(w->p_upper)
                           : std::log(w->p_lower / (1.0 - w->p_lower));
    w->g_tol = 1e-7;
    if (w->x_lo == 0.0) w->x_lo = X_LO;
    if (w->x_hi == 0.0) w->x_hi = X_HI;

    double g_c = -std::log(-std::log(w->start));
    double x_c = 0.0;
    int side = 0;
    if (fallback_point(w, g_c, upper, &x_c, &side) != 0) return 1;
    double l_c = w->log_lower - w->log_upper;
    if (side == 0) {
        w->x = x_c;
        return 0;
    }
    double g_p = g_c, l_p = l_c;
    const int first_side = side;
    for (int32_t i = 0; i < FALLBACK_STEPS; ++i) {
        g_p = g_c;
        l_p = l_c;
        g_c = first_side < 0 ? g_c + 1.0 : g_c - 1.0;
        if (fallback_point(w, g_c, upper, &x_c, &side) != 0) return 1;
        l_c = w->log_lower - w->log_upper;
        if (first_side < 0 ? side >= 0 : side <= 0) break;
    }

    for (int32_t i = 0; i < FALLBACK_STEPS; ++i) {
        if (std::fabs(l_c - l_p) < std::fabs(t) * w->tol) {
            w->x = x_c;
            return 0;
        }
        const double g_new = g_p + (g_c - g_p) * (t - l_p) / (l_c - l_p);
        double x_new = 0.0;
        if (fallback_point(w, g_new, upper, &x_new, &side) != 0) return 1;
        const double l_new = w->log_lower - w->log_upper;
        if (std::fabs(g_new) * w->g_tol > std::fabs(g_p - g_new)) {
            w->x = x_new;
            return 0;
        }
        g_p = g_c;
        l_p = l_c;
        g_c = g_new;
        l_c = l_new;
        x_c = x_new;
    }
    return 1;
}

bool beta_quantile_point(int32_t mode, double a, double b, double p, double* x) {
    BetaWork q{};
    q.mode = mode;
    q.a = a;
    q.b = b;
    if (mode == BETA_MODE_QUANTILE_UPPER) {
        q.p_upper = p;
    } else {
        q.p_lower = p;
    }
    q.tol = 1e-12;
    if (beta_compute(&q) != 0 || !(q.x > 0.0 && q.x < 1.0)) return false;
    *x = q.x;
    return true;
}

int beta_compute(BetaWork* w) {
    if (w->mode == 0) w->mode = BETA_MODE_TAILS;
    const int32_t mode = w->mode;
    if (!(w->a > 0.0) || !(w->b > 0.0)) return 1;
    if ((mode & BETA_MODE_TAILS) && !(w->x >= 0.0 && w->x <= 1.0)) return 1;
    if ((mode & BETA_MODE_QUANTILE_LOWER) && !(w->p_lower >= 0.0 && w->p_lower <= 1.0)) return 1;
    if (mode & BETA_MODE_TAILS) return beta_tail_log(w);
    if (mode & BETA_MODE_QUANTILE_UPPER) {
        if (!(w->p_upper >= 0.0 && w->p_upper <= 1.0)) return 1;
        return beta_quantile(w, true);
    }
    if (mode & BETA_MODE_QUANTILE_LOWER) return beta_quantile(w, false);
    if (mode & BETA_MODE_DENSITY) return beta_log_density(w->x, w->a, w->b, &w->log_density);
    return 0;
}
