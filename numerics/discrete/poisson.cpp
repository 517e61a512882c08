#include "numerics/discrete/poisson.hpp"

#include <cmath>

#include "frame/elementary_math.hpp"
#include "frame/host_records.hpp"
#include "numerics/core/gamma.hpp"
#include "numerics/core/log1p_expm1.hpp"
#include "numerics/core/normal.hpp"
#include "numerics/core/special.hpp"
#include "numerics/discrete/discrete_search_check.hpp"
#include "platform/truncate.hpp"

namespace {

constexpr double LOG_RATIO_MAX = 709.782712893384;
// Two probabilities of the closed forms count as equal within this, relatively.
constexpr double CLOSED_FORM_EQUAL = 1.0536712127723511e-10;
constexpr double START_TAIL_FLOOR = 1.053671212772351e-8;  // 2^-26.5
constexpr double START_TAIL_CEILING = 0.9999999894632878;
constexpr double SEARCH_K_MAX = 2147483647.0;
// Above this lower tail the complement 1 - F of a closed form loses too many bits
// (at m = 1e-5, P(X > 2) = 1.7e-16 would come out as 1.1e-16 or 2.2e-16): the gamma
// kernel's power series gives the upper tail then.
constexpr double CLOSED_FORM_F_MAX = 0.5;

bool valid_mean(double m) { return m > 0.0 && m <= DBL_MAX_VALUE; }

bool probabilities_equal(double a, double b) {
    return std::fabs(a - b) <= CLOSED_FORM_EQUAL * std::fmax(a, b);
}

// Log tails at w->k (mode 1).
int log_tails(PoissonWork* w) {
    const double m = w->mean;
    const int32_t k = w->k;
    if (!valid_mean(m) || k < 0) return 1;
    w->log_sf = MISSING_VALUE;
    if (k == 0) {
        const double e = exp_or_raise(-m);
        w->log_cdf = -m;
        if (e <= CLOSED_FORM_F_MAX) {
            w->log_sf = log_one_plus(-e);
            return 0;
        }
    } else {
        w->log_cdf = MISSING_VALUE;
        if (k <= 2) {
            const double lc = k == 1 ? log_one_plus(m) - m : log_one_plus(m * (0.5 * m + 1.0)) - m;
            const double f = exp_or_raise(lc);
            if (f <= CLOSED_FORM_F_MAX) {
                w->log_cdf = lc;
                w->log_sf = log_one_plus(-f);
                return 0;
            }
        }
    }
    GammaWork g{};
    g.mode = GAMMA_MODE_TAILS;
    g.x = m;
    g.shape = static_cast<double>(k) + 1.0;
    g.tol = w->tol;
    const int status = gamma_compute(&g);
    w->log_cdf = g.log_upper;  // ln Q(k + 1, m) = ln P(X <= k)
    w->log_sf = g.log_lower;
    return status;
}

// Log mass at w->k (mode 2). A zero mean puts all mass at 0.
int log_mass(PoissonWork* w) {
    const double m = w->mean;
    if (!(m >= 0.0 && m <= DBL_MAX_VALUE)) {
        w->log_pmf = MISSING_VALUE;
        return 1;
    }
    if (m == 0.0 && w->k > 0) {
        w->log_pmf = NUMERIC_LOG_ZERO;
        return 0;
    }
    double out = 0.0;
    const int status = gamma_log_density(m, static_cast<double>(w->k) + 1.0, &out);
    w->log_pmf = status == 0 ? out : MISSING_VALUE;
    return status;
}

int mass_tails_slope(PoissonWork* w) {
    w->dlogcdf_dmean = MISSING_VALUE;
    int status = log_mass(w);
    if (status != 0) return status;
    status = log_tails(w);
    if (status != 0) return status;
    const double d = w->log_pmf - w->log_cdf;
    if (!(d < LOG_RATIO_MAX)) return 1;
    w->dlogcdf_dmean = -exp_or_raise(d);
    return 0;
}

// The normal-approximation start of both searches from the tail probability q.
double search_start(double m, double q) {
    const double z = normal_quantile(std::fmax(START_TAIL_FLOOR, std::fmin(q, START_TAIL_CEILING)));
    const double c = 2.0 * std::sqrt(m) - z;
    const double start = c > 0.0 ? 0.5 * c * c + 0.5 : 1.0;
    // A start above the range would fail the search although a mean near 1.1e9 and above
    // has its quantiles inside it.
    return std::fmin(start, SEARCH_K_MAX);
}

void fill_search(QuantileSearchState* s, PoissonWork* w) {
    s->eval_gives_logit = 1;
    s->transformed_secant = 1;
    s->use_transformed_driver = 1;
    s->method = SEARCH_SECANT;
    s->growth = 1.5;
    s->shrink = 0.5;
    s->k_min = 0.0;
    s->k_max = SEARCH_K_MAX;
    s->user = w;
}

// Whole-count snapping of a quantile.
int32_t snap_quantile(double x) { return truncate_to_i32(discrete_snap(x, 1e-12)); }

int upper_quantile(PoissonWork* w);

int lower_quantile(PoissonWork* w) {
    const double m = w->mean;
    const double p = w->p_lower;
    if (!valid_mean(m) || !(p > 0.0) || !(p < 1.0)) return 1;
    w->p_lower_copy = p;
    w->logit_p_lower = std::log(p / (1.0 - p));

    if (p > 0.5) {
        // Above 1/2 the least k with P(X <= k) >= p is the least k with P(X > k) <= 1 - p
        // (exact for these doubles), decided on the smaller tail: on F itself the closed
        // forms' equality within 1.05e-10 and the search's tolerance of 1.05e-8 are
        // absolute on the upper tail (at m = 1e-12, p = 1 - 1.1e-16 came out 0, not 1, and
        // every lower quantile above 1 - 1e-8 one too low).
        PoissonWork u{};
        u.mode = POISSON_MODE_QUANTILE_UPPER;
        u.mean = m;
        u.p_upper = 1.0 - p;
        u.tol = w->tol;
        if (upper_quantile(&u) != 0) return 1;
        w->lower_quantile = u.upper_quantile;
        w->k = u.upper_quantile;
        return 0;
    }
    const double e = exp_or_raise(-m);
    const double f[3] = {e, (1.0 + m) * e, (1.0 + m + 0.5 * m * m) * e};
    bool closed = false;
    for (int j = 0; j < 3 && !closed; ++j) {
        if (probabilities_equal(p, f[j])) {
            w->lower_quantile = j;
            closed = true;
        }
    }
    for (int j = 0; j < 3 && !closed; ++j) {
        if (f[j] >= p) {
            w->lower_quantile = j;
            closed = true;
        }
    }
    if (!closed) {
        QuantileSearchState s{};
        s.form = SEARCH_FORM_PROBABILITY;
        s.value = p;
        s.tolerance = 1e-11;
        fill_search(&s, w);
        s.eval = poisson_search_cdf;
        s.start = search_start(m, 1.0 - p);
        if (quantile_search(&s) != 0) return 1;
        w->lower_quantile = s.hi;
        if (s.value > p && s.hi - 1.0 >= 0.0) {
            // The crossing may sit one lower when P(X <= hi - 1) reaches p within rounding.
            w->k = truncate_to_i32(s.hi - 1.0);
            if (log_tails(w) == 0) {
                s.value = exp_or_raise(w->log_cdf);
                s.logit = w->log_cdf - w->log_sf;
                // Relative: an absolute 1e-12 would pull every quantile of a p below 1e-12
                // one too low.
                if (std::fabs(s.value - p) < 1e-12 * p) w->lower_quantile = s.hi - 1.0;
            }
        }
    }
    w->k = snap_quantile(w->lower_quantile);
    return 0;
}

// P(X > j) for j <= 2, without the cancellation of 1 - F_j when F_j is near 1.
int small_upper_tail(double m, int32_t j, double f, double tol, double* out) {
    if (!(f > CLOSED_FORM_F_MAX)) {
        *out = 1.0 - f;
        return 0;
    }
    PoissonWork t{};
    t.mean = m;
    t.k = j;
    t.tol = tol;
    const int status = log_tails(&t);
    if (status != 0) return status;
    *out = exp_or_raise(t.log_sf);
    return 0;
}

int upper_quantile(PoissonWork* w) {
    const double m = w->mean;
    const double p = w->p_upper;
    if (!valid_mean(m) || !(p > 0.0) || !(p < 1.0)) return 1;

    const double e = exp_or_raise(-m);
    const double f[3] = {e, (1.0 + m) * e, (1.0 + m + 0.5 * m * m) * e};
    double sf[3];
    for (int32_t j = 0; j < 3; ++j) {
        const int status = small_upper_tail(m, j, f[j], w->tol, &sf[j]);
        if (status != 0) return status;
    }
    for (int32_t j = 0; j < 3; ++j) {
        // Equal on the smaller tail: on an S_j near 1 the relative 1.05e-10 would take
        // p = 1 - 7e-11 for S0 = 1 at m = 1e8 and answer 0.
        const bool equal = sf[j] > 0.5 ? probabilities_equal(1.0 - p, f[j])
                                       : probabilities_equal(p, sf[j]);
        if (equal) {
            w->upper_quantile = w->k = j;
            w->lower_quantile = j;
            return 0;
        }
    }
    // Probabilities down to the smallest double are searched like any other: the search runs
    // on log tails, and the quantile of p = 1e-300 is an ordinary count.
    for (int32_t j = 0; j < 3; ++j) {
        if (p >= sf[j]) {
            w->upper_quantile = j;
            return 0;
        }
    }

    QuantileSearchState s{};
    w->log_sf = std::log(p);
    s.target_slot = &w->log_sf;
    s.form = SEARCH_FORM_LOG_UPPER;
    fill_search(&s, w);
    s.eval = poisson_search_sf;
    s.start = search_start(m, p);
    if (quantile_search(&s) != 0) return 1;
    w->upper_quantile = snap_quantile(s.hi);
    return 0;
}

// The search callbacks' common part: log tails at k_int and the logit.
int search_tails(QuantileSearchState* s, PoissonWork** out) {
    PoissonWork* w = static_cast<PoissonWork*>(s->user);
    *out = w;
    w->k = truncate_to_i32(s->k_int);
    if (log_tails(w) != 0) return 1;
    s->logit = w->log_cdf - w->log_sf;
    return 0;
}

// Uniform asymptotic expansion of the tails at large means (Temme): with a = k + 1,
// lambda = m/a and eta = sign(lambda - 1)·sqrt(2(lambda - 1 - ln lambda)),
//     P(X <= k) = Q(a, m) = Phi(-eta sqrt(a)) + R,   P(X > k) = Phi(eta sqrt(a)) - R,
//     R = e^(-a eta^2/2)/sqrt(2 pi a) · (c0(eta) + c1(eta)/a + c2(eta)/a^2).
// Coefficients of c0, c1, c2 in powers of eta near 0 (DiDonato and Morris, 1986).
constexpr double TEMME_C0[] = {-3.33333333333333333e-01, 8.33333333333333333e-02,
                               -1.48148148148148148e-02, 1.15740740740740741e-03,
                               3.52733686067019400e-04,  -1.78755144032921811e-04,
                               3.91926317852243778e-05,  -2.18544851067999216e-06,
                               -1.85406221071515996e-06, 8.29671134095308601e-07,
                               -1.76659527368260793e-07};
constexpr double TEMME_C1[] = {-1.85185185185185185e-03, -3.47222222222222222e-03,
                               2.64550264550264550e-03,  -9.90226337448559671e-04,
                               2.05761316872427984e-04,  -4.01877572016460905e-07,
                               -1.80985503344900347e-05};
constexpr double TEMME_C2[] = {4.13359788359788360e-03, -2.68132716049382716e-03,
                               7.71604938271604938e-04};
// Below this |eta| the coefficients come from their series, above from their closed forms.
constexpr double TEMME_SERIES_ETA = 0.3;

double horner(const double* c, int n, double x) {
    double r = c[n - 1];
    for (int i = n - 2; i >= 0; --i) r = r * x + c[i];
    return r;
}

// lambda - 1 - ln lambda for lambda = 1 + d, without cancellation near d = 0.
double excess_of_log(double d) {
    if (std::fabs(d) > 0.1) return d - log_one_plus(d);
    double term = d * d, sum = 0.0;
    for (int j = 2; j < 40; ++j) {
        const double t = term / j;
        sum += (j % 2 == 0) ? t : -t;
        if (std::fabs(t) < 1e-18 * std::fabs(sum)) break;
        term *= d;
    }
    return sum;
}

// ln Phi(-x): the standard normal upper tail at x, in logs.
double log_normal_upper(double x) {
    double lf = 0.0, ls = 0.0, ld = 0.0;
    if (normal_log_tails(x, &lf, &ls, &ld) == 0) return ls;
    return ld - std::log(x);  // Mills ratio 1/x far out
}

}  // namespace

int poisson_log_tails_uniform(double m, double k, double* log_cdf, double* log_sf) {
    if (!(m > 0.0 && m <= DBL_MAX_VALUE) || !(k >= 0.0 && k < DBL_MAX_VALUE)) return 1;
    const double a = k + 1.0;
    const double d = (m - a) / a;  // lambda - 1
    const double h = excess_of_log(d);
    const double eta = std::copysign(std::sqrt(2.0 * h), d);
    double c0, c1;
    if (std::fabs(eta) <= TEMME_SERIES_ETA) {
        c0 = horner(TEMME_C0, 11, eta);
        c1 = horner(TEMME_C1, 7, eta);
    } else {
        c0 = 1.0 / d - 1.0 / eta;
        const double e3 = eta * eta * eta, d2 = d * d;
        c1 = 1.0 / e3 - 1.0 / (d2 * d) - 1.0 / d2 - 1.0 / (12.0 * d);
    }
    const double c2 = std::fabs(eta) <= TEMME_SERIES_ETA ? horner(TEMME_C2, 3, eta) : 0.0;
    const double c = c0 + (c1 + c2 / a) / a;
    const double z = std::fabs(eta) * std::sqrt(a);
    if (z > 1e150) {
        // Beyond any double's logarithm of a probability: the smaller tail is zero.
        *log_cdf = eta >= 0.0 ? NUMERIC_LOG_ZERO : 0.0;
        *log_sf = eta >= 0.0 ? 0.0 : NUMERIC_LOG_ZERO;
        return 0;
    }
    const double log_main = log_normal_upper(z);
    // R over the main term Phi(-z) = phi(z)·M(z), M the Mills ratio: the exponentials
    // e^(-a eta^2/2) = e^(-z^2/2) cancel exactly, which their logarithms (as large as 1e268
    // at huge means) would not.
    double mills = 0.0;
    if (mills_ratio(z, &mills) != 0 || !(mills > 0.0)) mills = 1.0 / z;
    // The smaller tail: P(X <= k) = Phi(-z) + R when eta >= 0, P(X > k) = Phi(-z) - R below.
    const double sign = eta >= 0.0 ? 1.0 : -1.0;
    const double ratio = sign * c / (std::sqrt(a) * mills);
    if (!(ratio > -1.0)) return 1;
    const double small = log_main + log_one_plus(ratio);
    const double large = log_one_plus(-exp_or_raise(small));
    if (eta >= 0.0) {
        *log_cdf = small;
        *log_sf = large;
    } else {
        *log_sf = small;
        *log_cdf = large;
    }
    return (small == small && large == large) ? 0 : 1;
}

int poisson_check_tails(void* user, double k, double* log_cdf, double* log_sf) {
    const PoissonWork* w = static_cast<const PoissonWork*>(user);
    if (w->mean >= POISSON_UNIFORM_MEAN) return poisson_log_tails_uniform(w->mean, k, log_cdf, log_sf);
    if (!(k >= 0.0 && k <= 2147483647.0)) return 1;
    PoissonWork t{};
    t.mean = w->mean;
    t.k = truncate_to_i32(k);
    t.tol = w->tol;
    if (log_tails(&t) != 0) return 1;
    *log_cdf = t.log_cdf;
    *log_sf = t.log_sf;
    return 0;
}

int poisson_check_mass(void* user, double k, double* log_pmf) {
    const PoissonWork* w = static_cast<const PoissonWork*>(user);
    if (!(k >= 0.0)) return 1;
    if (gamma_log_density(w->mean, k + 1.0, log_pmf) != 0) return 1;
    return *log_pmf == *log_pmf && *log_pmf <= 0.0 ? 0 : 1;
}

int poisson_search_cdf(QuantileSearchState* s) {
    PoissonWork* w;
    if (search_tails(s, &w) != 0) return 1;
    s->value = exp_or_raise(w->log_cdf);
    return 0;
}

int poisson_search_sf(QuantileSearchState* s) {
    PoissonWork* w;
    if (search_tails(s, &w) != 0) return 1;
    s->value = exp_or_raise(w->log_sf);
    return 0;
}

int poisson_compute(PoissonWork* w) {
    switch (w->mode) {
        case POISSON_MODE_TAILS:
            return log_tails(w);
        case POISSON_MODE_MASS:
            return log_mass(w);
        case POISSON_MODE_QUANTILE_LOWER:
            return lower_quantile(w);
        case POISSON_MODE_QUANTILE_UPPER:
            return upper_quantile(w);
        case POISSON_MODE_MASS_TAILS_SLOPE:
            return mass_tails_slope(w);
        default:
            return 1;
    }
}
