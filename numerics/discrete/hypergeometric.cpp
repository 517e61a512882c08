#include "numerics/discrete/hypergeometric.hpp"

#include <cmath>

#include "frame/elementary_math.hpp"
#include "frame/host_records.hpp"
#include "numerics/core/log1p_expm1.hpp"
#include "numerics/core/normal.hpp"
#include "numerics/core/smooth_sum.hpp"
#include "numerics/core/special.hpp"
#include "numerics/discrete/binomial.hpp"
#include "numerics/discrete/discrete_search_check.hpp"

namespace {

constexpr double TERM_EPS = 1.110223024625157e-16;
constexpr double LOG_UNDERFLOW = -708.3964185;
// Steps of one count the mode search takes from its estimate before it halves.
constexpr int MODE_STEPS = 8;

// Counts floored and checked; L and U of the support. False for counts no population has.
bool hyper_floor_counts(double* pop, double* marked, double* sample, double* x, double* lo,
                        double* hi) {
    *pop = std::floor(*pop);
    *marked = std::floor(*marked);
    *sample = std::floor(*sample);
    *x = std::floor(*x);
    const double n_pop = *pop, k = *marked, n = *sample;
    if (!(n_pop > 0.0) || n_pop > 2147483647.0 || !(k >= 0.0) || !(n >= 0.0) || k > n_pop ||
        n > n_pop)
        return false;
    *lo = std::fmax(0.0, n + k - n_pop);
    *hi = std::fmin(n, k);
    return true;
}

// Mode estimate of the extended form: the root of the quadratic that equates neighbouring
// terms, floored and held in [L, U].
double hyper_mode_estimate(double pop, double marked, double sample, double odds, double lo,
                           double hi) {
    const double big = std::fmax(marked, sample), small = std::fmin(marked, sample);
    const double tau = odds - 1.0;
    double u;
    if (std::fabs(tau) < 0.1) {
        u = (small + 1.0) * (big + 1.0) / (pop + 2.0);
    } else {
        const double v = -tau * (small + big) - 2.0 - pop;
        const double w = v * v - 4.0 * odds * (small + 1.0) * (big + 1.0) * tau;
        if (w < 0.0) {
            u = big;
        } else {
            u = -(v + std::sqrt(w)) / (2.0 * tau);
        }
        // For odds so large that v*v overflows the root is lost; every term then grows
        // toward U, which is the mode.
        if (std::isnan(u)) u = tau > 0.0 ? hi : lo;
    }
    double mode = std::floor(u);
    if (!(mode >= lo)) mode = lo;
    if (mode > hi) mode = hi;

    return mode;
}

// Weighted sum of the extended form relative to its mode. When complement_allowed and x lies
// above the mode, P(X <= x) comes from the complementary variable Y = U - X instead, which has
// the same population, parameters U and N - M and odds 1/omega; that evaluation sums
// directly whatever its own mode estimate says, so the flip happens at most once.
double hyper_extended_sum(double pop, double marked, double sample, double x, double odds,
                          double lo, double hi, bool complement_allowed) {
    const double big = std::fmax(marked, sample), small = std::fmin(marked, sample);
    const double mode = hyper_mode_estimate(pop, marked, sample, odds, lo, hi);

    if (complement_allowed && x > mode) {
        const double y = small - 1.0 - x;
        double y_lo = 0.0, y_hi = 0.0;
        double n_pop = pop, k = small, n = pop - big, yy = y;
        hyper_floor_counts(&n_pop, &k, &n, &yy, &y_lo, &y_hi);
        return 1.0 - hyper_extended_sum(n_pop, k, n, yy, 1.0 / odds, y_lo, y_hi, false);
    }

    // Ratio of the term of j to the term of j - 1.
    const double n_unmarked = pop - marked - sample;
    auto ratio = [&](double j) {
        return odds * (marked - j + 1.0) * (sample - j + 1.0) / (j * (n_unmarked + j));
    };
    const double x_edge = x + 0.1;
    double below = 0.0;  // R: terms of j <= x
    double above = 0.0;  // G: terms of j > x

    // Upward from the mode, at most up to U.
    double term = 1.0;
    for (double j = mode + 1.0; j <= hi; j += 1.0) {
        term *= ratio(j);
        if (j <= x_edge) {
            below += term;
        } else {
            above += term;
        }
        if (term < TERM_EPS * above) break;
    }
    // Downward from the mode, with the mode term, at most down to L.
    term = 1.0;
    for (double j = mode;; j -= 1.0) {
        if (j <= x_edge) {
            below += term;
        } else {
            above += term;
        }
        if (!(term > TERM_EPS * below) || term == 0.0 || j <= lo) break;
        term /= ratio(j);
    }
    return below / (below + above);
}

}  // namespace

int hyper_cdf(double pop, double marked, double sample, double x, double* out) {
    double lo = 0.0, hi = 0.0;
    if (!hyper_floor_counts(&pop, &marked, &sample, &x, &lo, &hi) || !(x >= lo) || x > hi) {
        *out = MISSING_VALUE;
        return 1;
    }
    if (x == hi) {
        *out = 1.0;
        return 0;
    }
    // Reductions onto the short side of the mode; each one complements.
    const double n_pop = pop;
    double k = marked, n = sample;
    bool complement = false;
    if (k > n_pop / 2.0) {
        complement = true;
        k = n_pop - k;
        x = n - 1.0 - x;
    }
    if (n > n_pop / 2.0) {
        complement = !complement;
        x = k - 1.0 - x;
        n = n_pop - n;
    }
    if (x > (k + 1.0) * (n + 1.0) / (n_pop + 2.0)) {
        k = n_pop - k;
        complement = !complement;
        x = n - 1.0 - x;
    }
    const double log_term = log_gamma(n + 1.0) + log_gamma(k + 1.0) - log_gamma(k - x + 1.0) -
                            log_gamma(n - x + 1.0) - log_gamma(x + 1.0) -
                            log_gamma(n_pop + 1.0) + log_gamma(n_pop - n + 1.0) +
                            log_gamma(n_pop - k + 1.0) - log_gamma(n_pop - n - k + x + 1.0);
    if (log_term < LOG_UNDERFLOW) {
        *out = complement ? 1.0 : 0.0;
        return 0;
    }
    // Downward from x; the factor x·(N - n - K + x) vanishes at L, so the sum ends there.
    double t = exp_or_raise(log_term);
    double s = t;
    const double rest = n_pop - n - k;
    while (t > TERM_EPS * s && x > 0.0) {
        t = t * x * (rest + x) / ((k - x + 1.0) * (n - x + 1.0));
        x -= 1.0;
        s += t;
    }
    *out = complement ? 1.0 - s : s;
    return 0;
}

int hyper_extended_cdf(double pop, double marked, double sample, double x, double odds,
                       double* out) {
    double lo = 0.0, hi = 0.0;
    if (!hyper_floor_counts(&pop, &marked, &sample, &x, &lo, &hi) || !(x >= lo) || x > hi ||
        !(odds > 0.0)) {
        *out = MISSING_VALUE;
        return 1;
    }
    if (x == hi) {
        *out = 1.0;
        return 0;
    }
    *out = hyper_extended_sum(pop, marked, sample, x, odds, lo, hi, true);
    if (!(*out >= 0.0 && *out <= 1.0)) {
        // The weights relative to the estimated mode overflowed (large odds and population):
        // the log-space tails from the distribution's own mode.
        HyperTails t{};
        double lf = 0.0, ls = 0.0;
        if (hyper_tails_init(&t, pop, marked, sample, odds) != 0 ||
            hyper_log_tails(&t, x, &lf, &ls) != 0) {
            *out = MISSING_VALUE;
            return 1;
        }
        *out = exp_or_raise(lf);
    }
    return 0;
}

namespace {

// A sum stops once the bound on its remaining terms is below this share of it (2^-54).
constexpr double SUM_RESOLUTION = 5.551115123125783e-17;
// Reference probabilities whose mode weight (and central normaliser) stay within this size in
// the log are kept; beyond it the other count's peak is tried.
constexpr double REFERENCE_SIZE_MAX = 30.0;

// ln of the weight of j: C(K, j)·C(N - K, n - j)·omega^j times a constant, as the product of
// two binomial masses b(j; K, p1)·b(n - j; N - K, p2) whose odds p1/q1 over p2/q2 are omega.
// With p1 at the mode both masses are evaluated near their peaks, so that their logarithms
// stay small there and carry no cancellation.
double log_weight(const HyperTails* t, double j) {
    const double w = log_binomial_mass(j, t->marked, t->p, t->q) +
                     log_binomial_mass(t->sample - j, t->pop - t->marked, t->p2, t->q2);
    // Odds the reference probabilities could not carry: the rest as a tilt about the mode.
    return t->log_odds_tilt != 0.0 ? w + (j - t->mode) * t->log_odds_tilt : w;
}

// Ratio of the weight of j to that of j - 1, L < j <= U; it falls as j grows.
double term_ratio(const HyperTails* t, double j) {
    return (t->marked - j + 1.0) * (t->sample - j + 1.0) * t->odds /
           (j * (t->pop - t->marked - t->sample + j));
}
double log_term_ratio(const HyperTails* t, double j) {
    return t->log_odds + std::log(t->marked - j + 1.0) + std::log(t->sample - j + 1.0) -
           std::log(j) - std::log(t->pop - t->marked - t->sample + j);
}

// Whether the terms left after one of size term, which fall at least by the ratio rho each,
// are below the resolution of sum.
bool rest_negligible(double term, double rho, double sum) {
    if (!(term > 0.0)) return true;
    if (!(rho < 1.0)) return false;
    return term * rho / (1.0 - rho) <= SUM_RESOLUTION * sum;
}

// Weighted sums relative to the weight of a starting count: the sum itself and, when asked,
// the first two moments of the offset from that count.
struct RelativeSum {
    double sum = 1.0, m1 = 0.0, m2 = 0.0;
};

// From j downward to L (base: what the sum will be added to, for the stopping rule). The
// terms fall below the mode by the ratio 1/r, which itself falls as j does.
RelativeSum sum_down(const HyperTails* t, double j, double base, bool moments) {
    RelativeSum s;
    double term = 1.0;
    const double j0 = j;
    double rho = j > t->lo ? 1.0 / term_ratio(t, j) : 0.0;
    while (j > t->lo) {
        term *= rho;
        j -= 1.0;
        s.sum += term;
        if (moments) {
            s.m1 += (j - j0) * term;
            s.m2 += (j - j0) * (j - j0) * term;
        }
        rho = j > t->lo ? 1.0 / term_ratio(t, j) : 0.0;
        if (rest_negligible(term, rho, s.sum + base)) break;
    }
    return s;
}

// From j upward to U; the ratio r falls as j grows.
RelativeSum sum_up(const HyperTails* t, double j, double base, bool moments) {
    RelativeSum s;
    double term = 1.0;
    const double j0 = j;
    double rho = j < t->hi ? term_ratio(t, j + 1.0) : 0.0;
    while (j < t->hi) {
        term *= rho;
        j += 1.0;
        s.sum += term;
        if (moments) {
            s.m1 += (j - j0) * term;
            s.m2 += (j - j0) * (j - j0) * term;
        }
        rho = j < t->hi ? term_ratio(t, j + 1.0) : 0.0;
        if (rest_negligible(term, rho, s.sum + base)) break;
    }
    return s;
}

// m ((1 + e) ln(1 + e) - e) for e = dx / m: the deviance of m + dx from m, with dx given
// apart from m, so that a count known only to the rounding of its size still has its offset
// from the reference mean to full precision.
double deviance_offset(double m, double dx) {
    const double e = dx / m;
    if (std::fabs(e) < 0.01) {
        // e^2/2 - e^3/6 + e^4/12 - ...: sum_k (-e)^k / (k (k - 1)).
        double s = 0.0, pw = e * e;
        for (int k = 2; k < 40; ++k) {
            const double s1 = s + pw / (k * (k - 1.0));
            if (s1 == s) break;
            s = s1;
            pw *= -e;
        }
        return m * s;
    }
    return deviance_term(m + dx, m);
}

// ln of the weight of j0 + d relative to that of j0, both well inside the support (d need not
// be whole), formed from differences of the masses' small parts (deviances from their
// reference means, Stirling corrections, logarithms of count ratios), so that no logarithm of
// a count's size enters, and with d apart from j0, so that the offset keeps its precision.
double log_weight_relative(const HyperTails* t, double j0, double d) {
    const double unmarked = t->pop - t->marked;
    const double c0[4] = {j0, t->marked - j0, t->sample - j0, unmarked - t->sample + j0};
    const double sign[4] = {1.0, -1.0, -1.0, 1.0};
    const double m[4] = {t->marked * t->p, t->marked * t->q, unmarked * t->p2, unmarked * t->q2};
    double dev = 0.0, se = 0.0, lr = 0.0;
    for (int i = 0; i < 4; ++i) {
        const double off = c0[i] - m[i];
        dev += deviance_offset(m[i], off + sign[i] * d) - deviance_offset(m[i], off);
        se += stirling_error(c0[i] + sign[i] * d) - stirling_error(c0[i]);
        lr += log_one_plus(sign[i] * d / c0[i]);
    }
    return -dev - se - 0.5 * lr - d * t->log_odds_excess;
}

// ln w(j0 + d) - ln w(j0) as log_weight_relative, for many offsets d from one count j0: each
// count's deviance difference from its reference mean is split into c0·D(x), x = ±d/c0 and
// D(x) = (1 + x) ln(1 + x) - x, and a part linear in d whose slope (the log term ratio of the
// continuous form at j0, from the offsets of j0's counts from the reference means) is formed
// once; the four half logarithms of count ratios are one logarithm of their product.
struct RelativeWeights {
    double c0[4];     // the counts at j0: j0, K - j0, n - j0, N - K - n + j0
    double inv[4];    // their reciprocals
    double se0[4];    // their Stirling corrections
    double slope;     // minus the linear coefficient of the deviances and the odds excess
};
constexpr double COUNT_SIGN[4] = {1.0, -1.0, -1.0, 1.0};

// stirling_error with one division where its series to 1/n^7 holds to 1e-21 (n >= 100).
double relative_stirling_error(double n) {
    if (!(n >= 100.0)) return stirling_error(n);
    const double y = 1.0 / n, y2 = y * y;
    return y * (1.0 / 12.0 - y2 * (1.0 / 360.0 - y2 * (1.0 / 1260.0 - y2 * (1.0 / 1680.0))));
}

void relative_weights_init(const HyperTails* t, double j0, RelativeWeights* r) {
    const double unmarked = t->pop - t->marked;
    const double c0[4] = {j0, t->marked - j0, t->sample - j0, unmarked - t->sample + j0};
    const double m[4] = {t->marked * t->p, t->marked * t->q, unmarked * t->p2, unmarked * t->q2};
    double lin = t->log_odds_excess;
    for (int i = 0; i < 4; ++i) {
        r->c0[i] = c0[i];
        r->inv[i] = 1.0 / c0[i];
        r->se0[i] = relative_stirling_error(c0[i]);
        lin += COUNT_SIGN[i] * log_one_plus((c0[i] - m[i]) / m[i]);
    }
    r->slope = -lin;
}

// 1/(2k + 3), k = 0, 1, ...: the series of atanh(v)/v - 1 over v^2.
constexpr double ODD_RECIPROCALS[12] = {1.0 / 3,  1.0 / 5,  1.0 / 7,  1.0 / 9,
                                        1.0 / 11, 1.0 / 13, 1.0 / 15, 1.0 / 17,
                                        1.0 / 19, 1.0 / 21, 1.0 / 23, 1.0 / 25};

double relative_log_weight(const RelativeWeights* r, double d) {
    double sum = 0.0, se = 0.0;
    for (int i = 0; i < 4; ++i) {
        // With x = sd/c0 and v = x/(2 + x): c0 D(x) = v (sd + 2 c (atanh(v)/v - 1)), c = c0 + sd
        // the count at j0 + d, and the half logarithm (1/2) ln(1 + x) = atanh(v); both free of
        // cancellation.
        const double sd = COUNT_SIGN[i] * d, c = r->c0[i] + sd;
        const double v = sd / (r->c0[i] + c);
        const double w = v * v;
        double s = 0.0, pw = w;
        for (int k = 0; k < 12; ++k) {
            const double term = pw * ODD_RECIPROCALS[k];
            s += term;
            if (term <= 1e-17 * s) break;
            pw *= w;
        }
        sum += v * (sd + 1.0 + (2.0 * c + 1.0) * s);
        se += relative_stirling_error(c) - r->se0[i];
    }
    return d * r->slope - sum - se;
}

// ln of the odds the masses' rounded reference means carry, (Kp/Kq)/(U p2/U q2) with U = N - K,
// over omega: each count of offset shifts the relative log weights by it (1e-16 over 1e5
// counts is 1e-11).
double reference_odds_excess(const HyperTails* t) {
    const double unmarked = t->pop - t->marked;
    const double m0 = t->marked * t->p, m1 = t->marked * t->q;
    const double m2 = unmarked * t->p2, m3 = unmarked * t->q2;
    const double a = m0 * m3, ea = std::fma(m0, m3, -a);
    const double b1 = t->odds * m1, eb1 = std::fma(t->odds, m1, -b1);
    const double b = b1 * m2, eb = std::fma(b1, m2, -b) + eb1 * m2;
    return log_one_plus(((a - b) + (ea - eb)) / b);
}

// Curvature scale of the log weights at j: 1/sqrt(-d^2/dj^2 ln w), the width of the bulk.
double weight_width(const HyperTails* t, double j) {
    const double unmarked = t->pop - t->marked;
    return 1.0 / std::sqrt(1.0 / j + 1.0 / (t->marked - j) + 1.0 / (t->sample - j) +
                           1.0 / (unmarked - t->sample + j));
}

// Bulk widths from which the normaliser, moments and tail sums come from the continuous form
// (below them a walk of some 20 widths is cheaper), and from which the masses do too: below
// it the masses' rounded reference odds tilt them by less than 1e-13 within reach of the mode,
// and the relative form, whose deviances reach hundreds there, is no nearer.
constexpr double GRID_WIDTH_MIN = 40.0;
constexpr double MASS_WIDTH_MIN = 1024.0;
// Grid steps per bulk width: the unit-step sum and the coarse one both equal the integral of
// the (entire, log-concave, near-Gaussian) weight up to aliasing terms of the size of its
// Fourier transform at 2 pi / step, about exp(-2 pi^2 GRID_STEPS^2) = e^-178 of the sum.
constexpr double GRID_STEPS = 3.0;
// Widths the grid may reach on each side; the support ends must lie beyond them.
constexpr double GRID_REACH = 14.0;

// Normaliser and moments of the extended form relative to the mode's weight from the grid
// mode + i·h, h the whole step near width / GRID_STEPS: exact to double resolution where
// the bulk is wide (the weights decay like a Gaussian of that width; a grid term below
// e^-46 of the mode's, past which the log-concave weights fall faster still, ends a side).
// False where the support ends are too near for the grid.
// Whether the bulk is at least min_width wide and its reach clear of the support ends.
bool wide_bulk(const HyperTails* t, double min_width) {
    const double a = t->mode;
    if (!(a - t->lo > 2.0 && t->hi - a > 2.0)) return false;
    const double width = weight_width(t, a);
    return width >= min_width && a - t->lo > GRID_REACH * width &&
           t->hi - a > GRID_REACH * width;
}

bool grid_sums(const HyperTails* t, RelativeSum* out) {
    if (!wide_bulk(t, GRID_WIDTH_MIN)) return false;
    const double a = t->mode;
    const double width = weight_width(t, a);
    const double h = std::floor(width / GRID_STEPS);
    RelativeWeights rel;
    relative_weights_init(t, a, &rel);
    double sum = 1.0, m1 = 0.0, m2 = 0.0;
    for (int side = -1; side <= 1; side += 2) {
        for (double i = 1.0;; i += 1.0) {
            const double d = side * i * h;
            if (std::fabs(d) > GRID_REACH * width) return false;
            const double w = std::exp(relative_log_weight(&rel, d));
            sum += w;
            m1 += d * w;
            m2 += d * d * w;
            if (w < 1e-20) break;
        }
    }
    out->sum = sum * h;
    out->m1 = m1 * h;
    out->m2 = m2 * h;
    return true;
}

// Slopes of the log weights above which a tail is summed term by term: its walk, some 45 / slope
// terms (450 at most), is then about as cheap as the panels, and the corrections hold to 1e-20.
constexpr double SMOOTH_SLOPE_MAX = 0.1;
// Change of the log weight along one panel at most, where the slope sets it: the 16-point
// rule integrates e^(-12 t) on a panel to a relative 1e-18.
constexpr double PANEL_LOG_CHANGE = 12.0;
// Longest panel in bulk widths: the 16-point rule integrates a Gaussian over 3.5 standard
// deviations to a relative 1e-19.
constexpr double PANEL_WIDTHS = 3.5;

// g[k] = d^k/du^k ln phi(0), k = 1 .. EM_DERIVATIVES, for phi(u) = w(j0 + dir u)/w(j0): from
// the parts of relative_log_weight, with the Stirling correction's series to the order that
// matters at counts of the bulk.
void relative_log_derivatives(const RelativeWeights* r, double dir, double* g) {
    double h1 = r->slope, h2 = 0.0, h3 = 0.0, h4 = 0.0, h5 = 0.0;
    for (int i = 0; i < 4; ++i) {
        const double s = COUNT_SIGN[i], y = r->inv[i];
        const double y2 = y * y, y3 = y2 * y, y4 = y2 * y2, y5 = y4 * y, y6 = y3 * y3;
        h1 -= s * (0.5 * y - y2 / 12.0 + y4 / 120.0 - y6 / 252.0);
        h2 -= y - 0.5 * y2 + y3 / 6.0 - y5 / 30.0;
        h3 -= s * (-y2 + y3 - 0.5 * y4 + y6 / 6.0);
        h4 -= 2.0 * y3 - 3.0 * y4 + 2.0 * y5;
        h5 -= s * (-6.0 * y4 + 12.0 * y5);
    }
    g[0] = 0.0;
    g[1] = dir * h1;
    g[2] = h2;
    g[3] = dir * h3;
    g[4] = h4;
    g[5] = dir * h5;
}

// Sum of the weights from start outward (dir -1 down, +1 up) relative to the weight of
// start, by Euler-Maclaurin where the bulk is wide: the integral of the weight's continuous
// form phi(u) = w(start + dir u)/w(start), u >= 0, by Gauss-Legendre panels, plus phi(0)/2 and
// the end corrections -B_2k/(2k)! phi^(2k-1)(0) to the ninth derivative, those of phi from the
// first five of ln phi at start (of the continuous form itself, so that bulks of 40 counts,
// whose third derivative enters at 1e-10, keep double resolution). A panel spans a log change
// of the weight of at most 12 (from the slope and curvature where it starts) and at most 3.5
// widths; one whose end weight, over the slope there (a bound on the rest, ln phi being
// concave), is below 1e-18 of the integral ends it. False
// where this does not apply (narrow bulk, steep start, support end within reach).
bool smooth_tail_sum(const HyperTails* t, double start, double dir, double* out) {
    if (!(start - t->lo > 2.0 && t->hi - start > 2.0)) return false;
    const double width = weight_width(t, start);
    if (!(width >= GRID_WIDTH_MIN)) return false;
    RelativeWeights rel;
    relative_weights_init(t, start, &rel);
    double g[EM_DERIVATIVES + 1];
    relative_log_derivatives(&rel, dir, g);
    if (!(std::fabs(g[1]) <= SMOOTH_SLOPE_MAX)) return false;
    const double room = dir > 0.0 ? t->hi - start : start - t->lo;
    const double curvature = 1.0 / (width * width);
    const double panel_max = PANEL_WIDTHS * width;
    double integral = 0.0, u0 = 0.0, h0 = 0.0;
    double fall = std::fabs(g[1]);  // -H'(u0), the slope of the log weight where a panel starts
    for (int k = 0;; ++k) {
        // The panel over which a log weight of that slope and curvature changes by the limit.
        const double panel = std::fmin(
            panel_max, 2.0 * PANEL_LOG_CHANGE /
                           (fall + std::sqrt(fall * fall + 2.0 * PANEL_LOG_CHANGE * curvature)));
        const double u1 = u0 + panel;
        if (u1 >= room - 1.0 || k > 400) return false;
        const double c = 0.5 * (u0 + u1), r = 0.5 * panel;
        double s = 0.0;
        for (const auto& nw : GAUSS_16) {
            s += nw[1] * (std::exp(relative_log_weight(&rel, dir * (c - r * nw[0]))) +
                          std::exp(relative_log_weight(&rel, dir * (c + r * nw[0]))));
        }
        integral += r * s;
        const double h1 = relative_log_weight(&rel, dir * u1);
        const double slope = (h0 - h1) / panel;  // at most -H'(u1), ln phi being concave
        if (slope > 0.0 && std::exp(h1) / slope <= 1e-18 * integral) break;
        // The slope at u1 from the panel's mean slope and the curvature over its second half.
        fall = slope + 0.5 * panel * curvature;
        u0 = u1;
        h0 = h1;
    }
    // Euler-Maclaurin corrections at u = 0: phi's derivatives there from those of ln phi.
    const double correction = euler_maclaurin_correction(g);
    *out = integral + 0.5 + correction;
    return true;
}

// Reference probabilities from the mode of the marked count, p2 following from the odds.
void reference_from_marked(HyperTails* t) {
    t->p = (t->mode + 0.5) / (t->marked + 1.0);
    t->q = (t->marked - t->mode + 0.5) / (t->marked + 1.0);
    const double o2 = t->p / t->q / t->reference_odds;
    t->q2 = 1.0 / (1.0 + o2);
    t->p2 = o2 * t->q2;
}

// From the mode of the unmarked count, p1 following; the central form keeps p1 = p2 exactly.
void reference_from_unmarked(HyperTails* t) {
    const double unmarked = t->pop - t->marked;
    t->p2 = (t->sample - t->mode + 0.5) / (unmarked + 1.0);
    t->q2 = (unmarked - t->sample + t->mode + 0.5) / (unmarked + 1.0);
    if (t->odds == 1.0) {
        t->p = t->p2;
        t->q = t->q2;
        return;
    }
    const double o1 = t->reference_odds * t->p2 / t->q2;
    t->q = 1.0 / (1.0 + o1);
    t->p = o1 * t->q;
}

// What the log masses carry as absolute rounding, in units of the logarithms' own rounding:
// the size of the mode's weight and, for the central form, of the normaliser.
double reference_size(const HyperTails* t) {
    double size = std::fabs(log_weight(t, t->mode));
    if (t->odds == 1.0) size += std::fabs(log_binomial_mass(t->sample, t->pop, t->p, t->q));
    return size;
}

// Reference probabilities from which the binomial masses keep full precision: normal doubles,
// so that a count over its expected value, at most 1/p, stays finite (x/(n p) overflowed, and
// ln P(X = 1) of odds 1e-310 came out LOG_ZERO).
constexpr double REFERENCE_PROBABILITY_MIN = 2.2250738585072014e-308;
// Where omega is beyond them the reference carries odds held to these instead; their
// probabilities then stay above 1e-260.
constexpr double REFERENCE_ODDS_MIN = 1e-250;
constexpr double REFERENCE_ODDS_MAX = 1e250;

// Also the product that forms p1 from p2 (odds 1e-315 lost 1e-9 of ln P(X = 1) in it).
bool reference_in_range(const HyperTails* t) {
    return std::fmin(std::fmin(t->p, t->q), std::fmin(t->p2, t->q2)) >= REFERENCE_PROBABILITY_MIN &&
           t->reference_odds * t->p2 >= REFERENCE_PROBABILITY_MIN;
}

// Reference probabilities at the mode: from the marked count, or from the unmarked count's
// peak where that keeps the weights smaller.
void reference_choose(HyperTails* t) {
    reference_from_marked(t);
    // When the mode lies at an end of a short marked range, p1 sits half a count inside it and
    // p2 can land far from the unmarked count's own peak: the weights are then logarithms of
    // the size of the counts, which they carry as absolute rounding (ln P(X = 0) of -5e-10
    // came out 0 at N = 3e6). Then p2 is taken at that peak instead, and p1 follows.
    const double marked_reference_size = reference_size(t);
    if (marked_reference_size > REFERENCE_SIZE_MAX) {
        const HyperTails from_marked = *t;
        reference_from_unmarked(t);
        if (!(reference_size(t) < marked_reference_size)) *t = from_marked;
    }
}

}  // namespace

namespace {

// ln P(X = j) from the mode's weight and the weight of j relative to it (smooth records).
double smooth_log_mass(const HyperTails* t, double j) {
    return log_weight(t, t->mode) + log_weight_relative(t, t->mode, j - t->mode) - t->log_total;
}

}  // namespace

int hyper_tails_init(HyperTails* t, double pop, double marked, double sample, double odds) {
    double x = 0.0, lo = 0.0, hi = 0.0;
    if (!hyper_floor_counts(&pop, &marked, &sample, &x, &lo, &hi)) return 1;
    if (!(odds > 0.0 && odds <= DBL_MAX_VALUE)) return 1;
    *t = HyperTails{};
    t->pop = pop;
    t->marked = marked;
    t->sample = sample;
    t->odds = odds;
    t->lo = lo;
    t->hi = hi;
    t->log_odds = std::log(odds);
    // The mode: the last count whose term ratio is at least 1 (the ratio falls), from the
    // root of the quadratic that equates neighbouring terms, by steps of one count where that
    // lies within a few of it, else by halving.
    double a = lo, b = hi + 1.0;
    const double guess = hyper_mode_estimate(pop, marked, sample, odds, lo, hi);
    auto reaches = [&](double m) { return m == lo || log_term_ratio(t, m) >= 0.0; };
    if (reaches(guess)) {
        a = guess;
        for (int i = 0; i < MODE_STEPS && a < hi && reaches(a + 1.0); ++i) a += 1.0;
        if (!(a < hi) || !reaches(a + 1.0)) b = a + 1.0;
    } else {
        b = guess;
        for (int i = 0; i < MODE_STEPS && !reaches(b - 1.0); ++i) b -= 1.0;
        if (reaches(b - 1.0)) a = b - 1.0;
    }
    while (b - a > 1.0) {
        const double m = std::floor(a + (b - a) * 0.5);
        if (log_term_ratio(t, m) >= 0.0)
            a = m;
        else
            b = m;
    }
    t->mode = a;
    if (lo == hi) {
        t->log_total = 0.0;
        return 0;
    }
    // Reference probabilities: p1 at the mode of the marked count, p2 with odds p1/q1/omega.
    t->reference_odds = odds;
    reference_choose(t);
    // Odds so far from 1 that a reference probability leaves the normal range, or that the
    // reference from the unmarked count's peak overflows where the marked count's is far from
    // its own (ln P(X = k) off by 1e-4 at N = 2^31 - 1, odds 1e300): the reference carries
    // odds held to [1e-250, 1e250] and the log weights the rest, where that keeps them smaller.
    // The bulk then sits at a support end, where no continuous form applies.
    if (odds < REFERENCE_ODDS_MIN || odds > REFERENCE_ODDS_MAX) {
        const bool in_range = reference_in_range(t);
        const double size = reference_size(t);
        if (!in_range || !(size <= REFERENCE_SIZE_MAX)) {
            const HyperTails direct = *t;
            t->reference_odds = std::fmin(std::fmax(odds, REFERENCE_ODDS_MIN), REFERENCE_ODDS_MAX);
            t->log_odds_tilt = std::log(odds / t->reference_odds);
            reference_choose(t);
            if (in_range && !(reference_size(t) < size)) *t = direct;
        }
    }
    if (odds == 1.0) {
        // Central: the normaliser is the binomial mass of the sample at the same p.
        t->log_total = log_binomial_mass(sample, pop, t->p, t->q);
        t->mean = sample * marked / pop;
        t->sd = pop > 1.0 ? std::sqrt(t->mean * (pop - marked) / pop * (pop - sample) / (pop - 1.0))
                          : 0.0;
        // The tails of a wide bulk as in the extended form; the masses keep the closed form.
        if (wide_bulk(t, GRID_WIDTH_MIN)) {
            t->log_odds_excess = reference_odds_excess(t);
            t->smooth = wide_bulk(t, MASS_WIDTH_MIN) ? HYPER_SMOOTH_TAILS : HYPER_SMOOTH_SUMS;
        }
    } else {
        RelativeSum all;
        t->log_odds_excess = reference_odds_excess(t);
        t->smooth = t->log_odds_tilt == 0.0 && grid_sums(t, &all)
                        ? (wide_bulk(t, MASS_WIDTH_MIN) ? HYPER_SMOOTH_ALL : HYPER_SMOOTH_SUMS)
                        : 0;
        if (!t->smooth) {
            t->log_odds_excess = 0.0;
            const RelativeSum up = sum_up(t, a, 0.0, true);
            const RelativeSum down = sum_down(t, a, up.sum - 1.0, true);
            all.sum = up.sum + down.sum - 1.0;
            all.m1 = up.m1 + down.m1;
            all.m2 = up.m2 + down.m2;
        }
        const double total = all.sum;
        t->log_total = log_weight(t, a) + std::log(total);
        const double m1 = all.m1 / total;
        t->mean = a + m1;
        t->sd = std::sqrt(std::fmax(all.m2 / total - m1 * m1, 0.0));
    }
    return 0;
}

double hyper_log_mass(const HyperTails* t, double j) {
    if (!(j >= t->lo && j <= t->hi)) return NUMERIC_LOG_ZERO;
    if (t->lo == t->hi) return 0.0;
    if (t->smooth == HYPER_SMOOTH_ALL && j > t->lo && j < t->hi) return smooth_log_mass(t, j);
    // Where the bulk is wide the masses' rounded reference odds tilt them by 1e-16 per count
    // from the mode (ln P(X = k) off by 3e-13 at 2.4 sd for a bulk of 900): taken out.
    if (t->smooth != 0) return log_weight(t, j) - (j - t->mode) * t->log_odds_excess - t->log_total;
    return log_weight(t, j) - t->log_total;
}

int hyper_log_tails(const HyperTails* t, double x, double* log_cdf, double* log_sf) {
    x = std::floor(x);
    if (!(x >= t->lo && x <= t->hi)) return 1;
    if (x == t->hi) {
        *log_cdf = 0.0;
        *log_sf = NUMERIC_LOG_ZERO;
        return 0;
    }
    // The tail away from the mode, summed from its largest term outward.
    const bool lower = x < t->mode;
    const double start = lower ? x : x + 1.0;
    double sum = 0.0;
    const bool smooth = t->smooth != 0 && start > t->lo && start < t->hi;
    if (!smooth || !smooth_tail_sum(t, start, lower ? -1.0 : 1.0, &sum))
        sum = (lower ? sum_down(t, start, 0.0, false) : sum_up(t, start, 0.0, false)).sum;
    const bool smooth_mass = t->smooth == HYPER_SMOOTH_ALL || t->smooth == HYPER_SMOOTH_TAILS;
    double small = (smooth && smooth_mass ? smooth_log_mass(t, start) : hyper_log_mass(t, start)) +
                   std::log(sum);
    if (small > 0.0) small = 0.0;
    const double e = exp_or_raise(small);
    const double large = e < 1.0 ? log_one_plus(-e) : NUMERIC_LOG_ZERO;
    *log_cdf = lower ? small : large;
    *log_sf = lower ? large : small;
    return 0;
}

int hyper_check_tails(void* user, double k, double* log_cdf, double* log_sf) {
    return hyper_log_tails(static_cast<const HyperTails*>(user), k, log_cdf, log_sf);
}

namespace {

// DiscreteLogMass of the final quantile check: where the tails come from the continuous form
// the tails of a neighbouring count then cost one mass instead of a second tail.
int hyper_check_mass(void* user, double k, double* log_pmf) {
    *log_pmf = hyper_log_mass(static_cast<const HyperTails*>(user), k);
    return 0;
}

}  // namespace


int hyper_quantile(HyperWork* w) {
    // 1. Counts.
    if (!(w->sample > 0.0) || !(w->pop > 0.0) || w->sample > w->pop || w->marked > w->pop)
        return 1;
    // 2. Form and support.
    if (w->kind == HYPER_KIND_EXTENDED && w->odds == 1.0) w->kind = HYPER_KIND_CENTRAL;
    const double lo_end = std::fmax(0.0, w->sample + w->marked - w->pop);
    const double hi_end = std::fmin(w->sample, w->marked);
    w->support_hi = hi_end;
    w->support_lo = lo_end;
    // 3. Targets at the ends (an upper-tail probability the caller gives decides: 1 - p
    // rounds to 1 from p = 2^-54 down).
    const double target = w->target;
    const bool upper_given = w->p_upper > 0.0;
    if (upper_given ? w->p_upper >= 1.0 : target <= 0.0) {
        w->result = lo_end;
        return 0;
    }
    if (!upper_given && target >= 1.0) {
        w->result = hi_end;
        return 0;
    }
    // 4. Tolerance.
    if (w->tol <= 0.0) w->tol = HYPER_DEFAULT_TOL;
    // 5. Start from the normal approximation with the distribution's own mean and
    // standard deviation (the normaliser's pass gives them for the extended form).
    HyperTails t{};
    const double odds = w->kind == HYPER_KIND_EXTENDED ? w->odds : 1.0;
    if (hyper_tails_init(&t, w->pop, w->marked, w->sample, odds) != 0) return 1;
    const double p_upper = w->p_upper > 0.0 ? w->p_upper : 1.0 - target;
    const double z = p_upper > 0.5 ? normal_quantile(w->p_upper > 0.0 ? 1.0 - w->p_upper : target)
                                   : -normal_quantile(p_upper);
    double k = std::floor(t.mean + t.sd * z + 0.5);
    // 6. From there to the least count whose upper tail reaches p: decided on the smaller
    // tail in log space, so that a far upper tail is told from 1 - F (which it is not, within
    // a relative 1e-12 of F, from p = 1e-12 down).
    DiscreteQuantileCheck c{};
    c.p_upper = p_upper;
    c.q_lower = w->p_upper > 0.0 ? 1.0 - w->p_upper : target;
    c.tolerance = w->tol;
    c.support_lo = lo_end;
    c.support_hi = hi_end;
    c.tails = hyper_check_tails;
    if (t.smooth != 0) c.mass = hyper_check_mass;
    c.user = &t;
    if (discrete_check_quantile(&c, &k) != 0) return 1;
    w->result = k;
    return 0;
}
