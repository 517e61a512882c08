#include "numerics/discrete/conmaxpoi.hpp"

#include <cmath>

#include "frame/elementary_math.hpp"
#include "frame/host_records.hpp"
#include "numerics/core/log1p_expm1.hpp"
#include "numerics/core/normal.hpp"
#include "numerics/core/special.hpp"
#include "numerics/discrete/conmaxpoi_smooth.hpp"
#include "numerics/discrete/discrete_search_check.hpp"
#include "platform/truncate.hpp"

namespace {

// The rate in the terms j ln(lambda): lambda itself, and for a rate of 0 (moved to
// CONMAXPOI_TINY_RATE on entry) twice that. Adding the tiny rate to every lambda, as the sums
// were once written, moved ln lambda by 2.2e-308/lambda, the same for all lambda from 2e-292
// up but a relative 2.2e-8 at lambda 1e-300, where ln Z is formed from ln lambda itself.
double conmaxpoi_term_rate(double rate) {
    return rate == CONMAXPOI_TINY_RATE ? rate + CONMAXPOI_TINY_RATE : rate;
}

constexpr double LN_SQRT_2PI = 0.9189385332046727;
constexpr double LN_SQRT_PI = 0.5723649429247001;
constexpr double LN_2 = 0.6931471805599453;
constexpr double LN_2PI = 1.8378770664093453;
constexpr double LOG_START = -708.3964185322641;
constexpr double MAX_LOG_RATIO = 354.891356446692;
// The moments take the asymptotic expansion beyond this lambda^(1/nu).
constexpr double ASYMPTOTIC_MODE = 20.0;
// A log mass asked for alone is taken from the mode where the terms of the direct one outgrow
// it by this factor (their rounding then exceeds some 1e-12 of it).
constexpr double DIRECT_MASS_CANCELLATION = 512.0;
// The sum about the mode for it: terms each side at most, and the drop (in ln, below the sum)
// where a side stops, about 2^-54 of it with the rest of a fast-falling side.
constexpr int32_t MODE_SUM_TERMS = 4096;
constexpr double MODE_SUM_DROP = 40.0;

void conmaxpoi_error_outputs(ConmaxpoiWork* w) {
    w->log_pmf = MISSING_VALUE;
    w->log_cdf = MISSING_VALUE;
    w->log_sf = MISSING_VALUE;
    w->log_z = MISSING_VALUE;
    w->log_mean_raw = MISSING_VALUE;
    w->log_m2_raw = MISSING_VALUE;
    w->mean = MISSING_VALUE;
    w->var = MISSING_VALUE;
    w->var_over_mean = MISSING_VALUE;
    for (int i = 0; i < 5; ++i) {
        w->log_dz[i] = MISSING_VALUE;
        w->last_ratio_dz[i] = 1.0;
        w->n_terms_dz[i] = 0;
    }
    w->last_ratio_z = 1.0;
    w->last_ratio_m1 = 1.0;
    w->last_ratio_m2 = 1.0;
    w->n_terms_z = 0;
    w->n_terms_m1 = 0;
    w->n_terms_m2 = 0;
}

// Asymptotic expansion for large lambda^(1/nu) = d.
int conmaxpoi_asymptotic(ConmaxpoiWork* w, double l, double d) {
    const double nu = w->disp;
    const double h = nu * d;
    auto fail = [&]() {
        w->mean = 0.0;
        w->var = 0.0;
        w->var_over_mean = 0.0;
        return 1;
    };
    // 1. Guards against overflow of the polynomial factors.
    if (h > 6.7039039649715e153 ||
        (h > 0.5 && std::fabs(l - 2.0 * nu) > DBL_MAX_VALUE / (4.0 * h * h))) {
        w->log_z = 0.0;
        return fail();
    }
    const double log_nu = std::log(nu);
    // 2. ln Z.
    w->log_z = (1.0 - nu) * LN_SQRT_2PI + h + (1.0 - nu) * l / (2.0 * nu) - 0.5 * log_nu;
    // 3. dZ/dlambda.
    const double a = (1.0 - nu) * LN_SQRT_PI - (nu + 1.0) / 2.0 * LN_2;
    const double b = (1.0 - 3.0 * nu) * l / (2.0 * nu);
    w->log_dz[0] = a + b + h - 1.5 * log_nu + std::log(2.0 * h + 1.0 - nu);
    // 4. dZ/dnu.
    const double lv = -(nu + nu * nu * LN_2PI) - l - 2.0 * h * (l - nu);
    if (lv >= 0.0) return fail();
    w->log_dz[1] = a + (1.0 - nu) * l / (2.0 * nu) + h - 2.5 * log_nu + std::log(-lv);
    // 5. d2Z/dlambda2.
    const double a2 = (1.0 - nu) * LN_SQRT_PI - (3.0 + nu) / 2.0 * LN_2;
    w->log_dz[2] = (1.0 - 5.0 * nu) * l / (2.0 * nu) + a2 + h - 2.5 * log_nu +
                   std::log((4.0 - 3.0 * nu + 2.0 * h) * (2.0 * h - nu) + 1.0);
    // 6. d2Z/dlambda dnu.
    const double q = 2.0 * h - nu * LN_2PI;
    const double wq = nu - 1.0 + (nu - 4.0) * 2.0 * h - 4.0 * h * h;
    const double r = nu * (nu - 3.0 - nu * LN_2PI + (2.0 * h - nu) * q);
    if (std::fabs(l) >= 1.0 && std::fabs(wq) > DBL_MAX_VALUE / std::fabs(l)) return fail();
    const double s = r + wq * l;
    if (s >= 0.0 || r < -DBL_MAX_VALUE - wq * l) return fail();
    w->log_dz[3] = b + a2 + h - 3.5 * log_nu + std::log(-s);
    // 7. d2Z/dnu2.
    const double m = 6.0 * nu + l + 2.0 * nu * nu * LN_2PI + 4.0 * h * h * (l - 2.0 * nu) +
                     4.0 * h * (nu * nu * LN_2PI + 2.0 * l);
    if (std::fabs(l) >= 1.0 && std::fabs(m) > DBL_MAX_VALUE / std::fabs(l)) return fail();
    const double t = l * m + nu * nu * (3.0 + q * (q - 2.0));
    if (t <= 0.0) return fail();
    w->log_dz[4] = (1.0 - nu) * l / (2.0 * nu) + a2 + h - 4.5 * log_nu + std::log(t);
    // 8. Moments.
    w->var = d / nu;
    w->mean = d + 1.0 / (2.0 * nu) - 0.5;
    w->var_over_mean = w->var / w->mean;
    return 0;
}

// Index i of the interval grid[i] < x <= grid[i + 1] (grid[0] itself in interval 0), by
// halving; -1 outside the grid.
int32_t conmaxpoi_grid_interval(const double* grid, int32_t count, double x) {
    if (!(x >= grid[0]) || x > grid[count - 1]) return -1;
    int32_t lo = 0, hi = count - 1;
    while (hi - lo > 1) {
        const int32_t mid = (lo + hi) / 2;
        if (x <= grid[mid]) {
            hi = mid;
        } else {
            lo = mid;
        }
    }
    return lo;
}

// Bilinear interpolation in the stored grid.
int conmaxpoi_from_grid(ConmaxpoiWork* w) {
    const double lambda = w->rate, nu = w->disp;
    const ConmaxpoiGrid& g = conmaxpoi_grid;
    const int32_t i = conmaxpoi_grid_interval(g.rate, CONMAXPOI_GRID_RATES, lambda);
    const int32_t j = conmaxpoi_grid_interval(g.disp, CONMAXPOI_GRID_DISPS, nu);
    if (i < 0 || j < 0) {
        w->log_z = 0.0;
        w->mean = 0.0;
        w->var = 0.0;
        w->var_over_mean = 0.0;
        return 1;
    }
    const double l0 = g.rate[i], l1 = g.rate[i + 1];
    const double n0 = g.disp[j], n1 = g.disp[j + 1];
    double value[CONMAXPOI_GRID_TABLES];
    bool stored[CONMAXPOI_GRID_TABLES];
    for (int32_t t = 0; t < CONMAXPOI_GRID_TABLES; ++t) {
        const double* tab = g.table[t];
        const double c00 = tab[i * CONMAXPOI_GRID_DISPS + j];
        const double c01 = tab[i * CONMAXPOI_GRID_DISPS + j + 1];
        const double c10 = tab[(i + 1) * CONMAXPOI_GRID_DISPS + j];
        const double c11 = tab[(i + 1) * CONMAXPOI_GRID_DISPS + j + 1];
        stored[t] = c00 != -1.0 && c01 != -1.0 && c10 != -1.0 && c11 != -1.0;
        value[t] = ((c00 * (n1 - nu) + c01 * (nu - n0)) * (l1 - lambda) +
                    (c10 * (n1 - nu) + c11 * (nu - n0)) * (lambda - l0)) /
                   ((l1 - l0) * (n1 - n0));
    }
    w->log_z = stored[0] ? std::log(value[0] + CONMAXPOI_TINY_RATE) : MISSING_VALUE;
    w->mean = stored[1] ? std::fabs(value[1]) : MISSING_VALUE;
    w->var = stored[2] ? std::fabs(value[2]) : MISSING_VALUE;
    w->var_over_mean =
        stored[3] && value[3] != 0.0 ? 1.0 / std::fabs(value[3]) : MISSING_VALUE;
    for (int32_t t = 4; t < CONMAXPOI_GRID_TABLES; ++t) {
        const double v = value[t];
        if (!stored[t]) {
            w->log_dz[t - 4] = MISSING_VALUE;
            continue;
        }
        w->log_dz[t - 4] = std::log(std::fabs(v) + CONMAXPOI_TINY_RATE);
        w->dz_sign[t - 4] = v <= 0.0 ? -1.0 : 1.0;
    }
    return 0;
}

// One log-domain series of the direct summation.
struct LogSeries {
    double log_sum;
    double last_ratio;  // log of the last term added minus the log-sum before it
    int32_t count;
    bool open;
    bool capped;        // stopped by the term cap, not by its tolerance
};

// Direct summation of the eight series in one pass.
int conmaxpoi_by_summation(ConmaxpoiWork* w, double l, double log_tol) {
    const double nu = w->disp;
    // 0 Z, 1 S1, 2 S2, 3 D1, 4 D_nu, 5 D11, 6 D1nu, 7 Dnunu
    LogSeries sums[8];
    const double start[8] = {log_one_plus(w->rate), l, l, l,
                             LOG_START, LOG_START, LOG_START, LOG_START};
    for (int s = 0; s < 8; ++s) sums[s] = LogSeries{start[s], 0.0, 0, true, false};
    int32_t open = 8;
    for (int32_t j = 2; open > 0; ++j) {
        const double lgj = log_gamma(static_cast<double>(j) + 1.0);  // ln j!
        const double log_w = j * l - nu * lgj;
        const double log_j = std::log(static_cast<double>(j));
        const double log_lgj = std::log(lgj);
        const double term[8] = {log_w,
                                log_j + log_w,
                                2.0 * log_j + log_w,
                                log_j + log_w,
                                log_lgj + log_w,
                                log_j + std::log(static_cast<double>(j) - 1.0) + log_w,
                                log_j + log_lgj + log_w,
                                2.0 * log_lgj + log_w};
        for (int s = 0; s < 8; ++s) {
            LogSeries& ser = sums[s];
            if (!ser.open) continue;
            const bool converged = ser.last_ratio < log_tol;
            if (converged || j > CONMAXPOI_MAX_TERMS) {
                ser.open = false;
                ser.capped = !converged;
                ser.count = j - 1;
                --open;
                continue;
            }
            ser.last_ratio = term[s] - ser.log_sum;
            ser.log_sum = log_add_exp(ser.log_sum, term[s]);
        }
    }
    const double log_z = sums[0].log_sum;
    w->log_z = log_z;
    w->log_mean_raw = sums[1].log_sum - log_z;
    w->log_m2_raw = sums[2].log_sum - log_z;
    w->mean = exp_or_raise(w->log_mean_raw);
    w->var = exp_or_raise(w->log_m2_raw) - w->mean * w->mean;
    w->var_over_mean = w->var / w->mean;
    w->n_terms_z = sums[0].count;
    w->n_terms_m1 = sums[1].count;
    w->n_terms_m2 = sums[2].count;
    w->last_ratio_z = sums[0].last_ratio;
    w->last_ratio_m1 = sums[1].last_ratio;
    w->last_ratio_m2 = sums[2].last_ratio;
    w->log_dz[0] = sums[3].log_sum - l;
    w->log_dz[1] = sums[4].log_sum;
    w->log_dz[2] = sums[5].log_sum - 2.0 * l;
    w->log_dz[3] = sums[6].log_sum - l;
    w->log_dz[4] = sums[7].log_sum;
    for (int s = 0; s < 5; ++s) {
        w->n_terms_dz[s] = sums[3 + s].count;
        w->last_ratio_dz[s] = sums[3 + s].last_ratio;
    }
    // A series cut off by the cap before meeting its tolerance leaves Z or the moments the
    // tails rest on short of their value: no answer rather than a wrong one.
    if (sums[0].capped || sums[1].capped || sums[2].capped) return 1;
    return 0;
}

// ln of the sum of e^(g(j) - g(m)) over all j, by the smooth sums on both sides of m.
int conmaxpoi_log_sum_about(double rate, double nu, double m, double* log_sum) {
    double lower, upper;
    if (conmaxpoi_smooth_lower(rate, nu, m, &lower) != 0) return 1;
    if (conmaxpoi_smooth_upper(rate, nu, m + 1.0, &upper) != 0) return 1;
    *log_sum = log_add_exp(lower, conmaxpoi_log_mass_step(rate, nu, m, 1.0) + upper);
    return 0;
}

// Moments from the smooth sums, where Z takes too many terms to be summed: ln Z about the
// count m, and the mean and the variance as the first two derivatives of ln Z in ln lambda,
// m + S'(0) and S''(0) for S(x) the log-sum about m at ln lambda + x, by the parabola through
// x = -b, 0, a (the rates' own steps, some 4e-3 over the count of terms: the cubic term then
// leaves the variance within 1e-6 of its value, and so do the roundings of S). The derivatives
// of Z in lambda follow, E[X] Z/lambda and E[X(X - 1)] Z/lambda^2; those in nu are not had.
int conmaxpoi_moments_smooth(ConmaxpoiWork* w, double l, double m, double terms) {
    const double rate = w->rate, nu = w->disp;
    const double step = 4e-3 / terms;
    const double up_rate = rate * std::exp(step), down_rate = rate * std::exp(-step);
    const long double log_rate = logl(static_cast<long double>(rate));
    const double a = static_cast<double>(logl(static_cast<long double>(up_rate)) - log_rate);
    const double b = static_cast<double>(log_rate - logl(static_cast<long double>(down_rate)));
    double s0, s_up, s_down;
    if (!(a > 0.0) || !(b > 0.0) || conmaxpoi_log_sum_about(rate, nu, m, &s0) != 0 ||
        conmaxpoi_log_sum_about(up_rate, nu, m, &s_up) != 0 ||
        conmaxpoi_log_sum_about(down_rate, nu, m, &s_down) != 0) {
        conmaxpoi_error_outputs(w);
        return 1;
    }
    const double rise = s_up - s0, fall = s0 - s_down;
    const double mean = m + (b * b * rise + a * a * fall) / (a * b * (a + b));
    const double var = 2.0 * (b * rise - a * fall) / (a * b * (a + b));
    if (!(mean > 0.0) || !(var > 0.0)) {
        conmaxpoi_error_outputs(w);
        return 1;
    }
    w->log_z_mode = s0;
    w->about_mode = 1;
    w->about_count = m;
    w->log_z = conmaxpoi_log_weight(rate, nu, m) + s0;
    w->mean = mean;
    w->var = var;
    w->var_over_mean = var / mean;
    w->log_mean_raw = std::log(mean);
    w->log_m2_raw = std::log(var + mean * mean);
    w->log_dz[0] = w->log_z + w->log_mean_raw - l;
    const double falling = var + mean * mean - mean;
    w->log_dz[2] = falling > 0.0 ? w->log_z + std::log(falling) - 2.0 * l : MISSING_VALUE;
    w->log_dz[1] = MISSING_VALUE;
    w->log_dz[3] = MISSING_VALUE;
    w->log_dz[4] = MISSING_VALUE;
    return 0;
}

// Log mass at j for the moments in the record.
double conmaxpoi_log_term(const ConmaxpoiWork* w, double j) {
    return -w->log_z - w->disp * log_gamma(j + 1.0) + j * std::log(conmaxpoi_term_rate(w->rate));
}

// Log mass at j: about the mode where ln Z was summed there in the smooth form (the difference
// g(j) - g(mode) without the cancellation of two large values), else from ln Z.
double conmaxpoi_log_mass(const ConmaxpoiWork* w, double j) {
    if (!w->about_mode) return conmaxpoi_log_term(w, j);
    // Below 14 the terms of g(j) itself are small, and ln Z is had to its resolution.
    if (j < 14.0) return conmaxpoi_log_term(w, j);
    return conmaxpoi_log_mass_step(conmaxpoi_term_rate(w->rate), w->disp, w->about_count,
                                   j - w->about_count) - w->log_z_mode;
}

// ln P(X = k) as g(k) - g(m) less ln of the sum of e^(g(j) - g(m)) about the mode m, each
// difference by conmaxpoi_log_mass_step, for a law narrow enough to sum term by term. 0, or 1
// where the sum does not settle within its terms.
int log_mass_from_mode(const ConmaxpoiWork* w, double* out) {
    const double rate = conmaxpoi_term_rate(w->rate), m = w->mode_int;
    double s = 0.0;  // the term at m
    for (int32_t side = -1; side <= 1; side += 2) {
        bool settled = false;
        for (int32_t j = 1; j <= MODE_SUM_TERMS; ++j) {
            const double y = side * static_cast<double>(j);
            if (m + y < 0.0) {
                settled = true;
                break;
            }
            const double t = conmaxpoi_log_mass_step(rate, w->disp, m, y);
            if (t < s - MODE_SUM_DROP) {
                settled = true;
                break;
            }
            s = log_add_exp(s, t);
        }
        if (!settled) return 1;
    }
    const double v = conmaxpoi_log_mass_step(rate, w->disp, m, w->k - m) - s;
    if (!(v == v)) return 1;
    *out = v;
    return 0;
}

// Whether the sum outward from k takes the smooth form: a distribution of some 50 standard
// deviations or more, and more than CONMAXPOI_SHORT_SUM terms to the resolution of the sum.
bool conmaxpoi_long_sum(const ConmaxpoiWork* w, double k, bool upward) {
    if (w->var == w->var && !is_missing_value_bits(w->var) && w->var <= 2500.0) return false;
    return conmaxpoi_sum_is_long(conmaxpoi_term_rate(w->rate), w->disp, k, upward);
}

// A sum stops once the bound on its remaining terms is below this share of it (2^-54).
constexpr double SUM_RESOLUTION = 5.551115123125783e-17;

// Whether the terms left after one of size term, which fall at least by the ratio rho each
// (the term ratio falls on both sides away from the mode), are below the resolution of sum.
bool rest_negligible(double term, double rho, double sum) {
    if (!(rho < 1.0)) return false;
    return term * rho / (1.0 - rho) <= SUM_RESOLUTION * sum;
}

// Whether a sum may add another term: at most CONMAXPOI_TAIL_TERMS terms a sum and
// CONMAXPOI_CALL_TERMS in all the sums of one call (counted in tail_terms).
bool may_add_term(ConmaxpoiWork* w, int32_t* count) {
    if (++*count > CONMAXPOI_TAIL_TERMS || w->tail_terms >= CONMAXPOI_CALL_TERMS) return false;
    w->tail_terms += 1.0;
    return true;
}

// ln P(X <= k) downward from k to 0, k at or below the mode: the terms relative to the one at
// k, each from the last by the ratio j^nu/lambda, summed until the geometric bound on the
// rest is below the resolution of the sum. MISSING_VALUE when the terms run out.
double conmaxpoi_lower_rel(ConmaxpoiWork* w, double k) {
    const double l = std::log(conmaxpoi_term_rate(w->rate));
    if (conmaxpoi_long_sum(w, k, false)) {
        double r;
        return conmaxpoi_smooth_lower(conmaxpoi_term_rate(w->rate), w->disp, k, &r) == 0
                   ? r
                   : MISSING_VALUE;
    }
    double term = 1.0, sum = 1.0;
    int32_t count = 0;
    for (double j = k; j >= 1.0; j -= 1.0) {
        const double rho = exp_or_raise(w->disp * std::log(j) - l);
        if (rest_negligible(term, rho, sum)) break;
        if (!may_add_term(w, &count)) return MISSING_VALUE;
        term *= rho;
        sum += term;
    }
    return std::log(sum);
}

double conmaxpoi_lower_sum(ConmaxpoiWork* w, double k) {
    const double r = conmaxpoi_lower_rel(w, k);
    return is_missing_value_bits(r) ? MISSING_VALUE : conmaxpoi_log_mass(w, k) + r;
}

// ln P(X > k) upward from k + 1, k at or above the mode, by the ratio lambda/(j + 1)^nu,
// until the geometric bound on the rest is below the resolution of the sum: some 40/(1 - rho)
// terms for a ratio rho at k, whatever the mode plus 100 standard deviations (a sum cut there,
// or a fixed count past it, leaves a far tail of slowly falling terms short by any factor).
// MISSING_VALUE when the terms run out; past 2^53 a step of one no longer moves j and the sum
// stops.
double conmaxpoi_upper_rel(ConmaxpoiWork* w, double k) {
    const double l = std::log(conmaxpoi_term_rate(w->rate));
    if (conmaxpoi_long_sum(w, k + 1.0, true)) {
        double r;
        return conmaxpoi_smooth_upper(conmaxpoi_term_rate(w->rate), w->disp, k + 1.0, &r) == 0
                   ? r
                   : MISSING_VALUE;
    }
    double term = 1.0, sum = 1.0;
    int32_t count = 0;
    for (double j = k + 1.0; j + 1.0 != j; j += 1.0) {
        const double rho = exp_or_raise(l - w->disp * std::log(j + 1.0));
        if (rest_negligible(term, rho, sum)) break;
        if (!may_add_term(w, &count)) return MISSING_VALUE;
        term *= rho;
        sum += term;
        if (!(term > 0.0)) break;
    }
    return std::log(sum);
}

double conmaxpoi_upper_sum(ConmaxpoiWork* w, double k) {
    const double r = conmaxpoi_upper_rel(w, k);
    return is_missing_value_bits(r) ? MISSING_VALUE : conmaxpoi_log_mass(w, k + 1.0) + r;
}

// Log tails at k into log_cdf and log_sf, each summed on its own side of the mode.
void conmaxpoi_log_tails(ConmaxpoiWork* w, double k) {
    w->mode_real = exp_or_raise(std::log(conmaxpoi_term_rate(w->rate)) / w->disp);
    w->mode_int = std::floor(w->mode_real);
    const double m = w->mode_int;
    if (w->disp == CONMAXPOI_TINY_DISP && w->rate < 1.0) {
        // nu = 0: the geometric distribution, P(X > k) = lambda^(k + 1), whose sum outward
        // from k would take some 40/(1 - lambda) terms.
        const double ls = (k + 1.0) * std::log(w->rate);
        w->log_sf = ls;
        w->log_cdf = ls < -LN_2 ? log_one_plus(-exp_or_raise(ls)) : std::log(-exp_minus_one(ls));
        return;
    }
    if (k > m) {
        w->log_sf = conmaxpoi_upper_sum(w, k);
        w->log_cdf = is_missing_value_bits(w->log_sf) ? MISSING_VALUE : log_complement(w->log_sf);
    } else if (k < m) {
        w->log_cdf = conmaxpoi_lower_sum(w, k);
        w->log_sf = is_missing_value_bits(w->log_cdf) ? MISSING_VALUE : log_complement(w->log_cdf);
    } else {
        w->log_cdf = conmaxpoi_lower_sum(w, k);
        w->log_sf = conmaxpoi_upper_sum(w, k);
    }
    // A sum that holds nearly all the mass may come out above ln 1 by the rounding of ln Z
    // (lambda 3, nu 100: ln P(X <= 1) = 5.6e-17); it is a probability, at most 1.
    if (w->log_cdf > 0.0) w->log_cdf = 0.0;
    if (w->log_sf > 0.0) w->log_sf = 0.0;
}

// The quantiles' ln Z where the moments took the asymptotic expansion: its first neglected
// term, (nu^2 - 1)/(24 nu lambda^(1/nu)), leaves ln Z off by 3e-3 at lambda^(1/nu) = 20 and
// still 6e-8 at 1e6, and every tail with it, so that a p that close to a jump got the count
// beside it. The sum of the masses from the mode outward, the lower part down to 0 and the
// upper one to the resolution of the sum, as the tails themselves are summed. 1 when the
// upper part cannot be had.
int conmaxpoi_log_z_by_sum(ConmaxpoiWork* w) {
    const double m = w->mode_int;
    if (conmaxpoi_long_sum(w, m, false) || conmaxpoi_long_sum(w, m + 1.0, true)) {
        // A wide distribution: both sides relative to the mass at the mode, ln Z from the
        // mode's g, and every later mass from the mode by the difference of g (masses below
        // 14 from ln Z).
        const double lower = conmaxpoi_lower_rel(w, m);
        const double upper_rel = conmaxpoi_upper_rel(w, m);
        if (is_missing_value_bits(upper_rel) || is_missing_value_bits(lower)) return 1;
        const double upper =
            conmaxpoi_log_mass_step(conmaxpoi_term_rate(w->rate), w->disp, m, 1.0) + upper_rel;
        // From 2^53 on m + 1 is m, and both sides hold the mode's term: it is taken once (the
        // sides are some standard deviations of terms, far above 1).
        const double log_sum = m + 1.0 == m
                                   ? std::log(std::exp(lower) + std::exp(upper_rel) - 1.0)
                                   : log_add_exp(lower, upper);
        w->log_z = conmaxpoi_log_weight(conmaxpoi_term_rate(w->rate), w->disp, m) + log_sum;
        w->log_z_mode = log_sum;
        w->about_mode = 1;
        w->about_count = m;
        w->k = m;
        w->log_cdf = lower - log_sum;
        w->log_sf = upper - log_sum;
        return 0;
    }
    const double lower = conmaxpoi_lower_sum(w, m);
    const double upper = conmaxpoi_upper_sum(w, m);
    if (is_missing_value_bits(upper) || is_missing_value_bits(lower)) return 1;
    const double log_sum = log_add_exp(lower, upper);
    w->log_z += log_sum;
    // The tails at the mode come with it, for the quantile's check to start from.
    w->k = m;
    w->log_cdf = lower - log_sum;
    w->log_sf = upper - log_sum;
    return 0;
}

// Whether the moments took the asymptotic expansion and the term it drops,
// (nu^2 - 1)/(24 nu lambda^(1/nu)), is above half a unit in the last place of its ln Z (at
// nu = 1 the expansion is the Poisson's exact lambda).
bool conmaxpoi_expansion_short(const ConmaxpoiWork* w) {
    const double nu = w->disp;
    const double d = exp_or_raise(std::log(w->rate) / nu);
    if (!(d > ASYMPTOTIC_MODE)) return false;
    const double dropped = std::fabs((nu - 1.0) * (nu + 1.0)) / (24.0 * nu * d);
    return dropped > 1.1102230246251565e-16 * std::fabs(w->log_z);
}

double conmaxpoi_quantile(ConmaxpoiWork* w, bool upper) {
    const double lambda = w->rate, nu = w->disp;
    const double p = upper ? w->p_upper : w->p_lower;
    // 1. The counts up to the mode plus 100 standard deviations must be 32-bit.
    const double a = pow_or_raise(lambda, 1.0 / nu);
    const double sd = std::sqrt(std::fmax(w->var, 0.0));
    const double hi_real = std::trunc(std::floor(a) + 100.0 * sd);
    if (!(hi_real <= 2147483647.0) || hi_real < 0.0) {
        w->mode_int = std::floor(a);
        w->mode_real = a;
        return MISSING_VALUE;
    }
    const bool resummed = w->mode_real > ASYMPTOTIC_MODE;
    if (resummed && conmaxpoi_log_z_by_sum(w) != 0) return MISSING_VALUE;
    // 2. From the normal approximation (or the mode) to the least count whose tail reaches p,
    // by the final quantile check with exact comparisons: one or two tail sums where the
    // start is right, instead of three at every step of a bisection over the whole bracket.
    const double z = upper ? -normal_quantile(std::fmax(p, 1e-300))
                           : normal_quantile(std::fmax(p, 1e-300));
    double k = std::isfinite(w->mean) && !is_missing_value_bits(w->mean)
                   ? std::floor(w->mean + sd * z + 0.5)
                   : std::floor(a);
    DiscreteQuantileCheck c{};
    c.p_upper = upper ? p : 1.0 - p;
    c.q_lower = upper ? 0.0 : p;
    c.support_lo = 0.0;
    c.support_hi = 2147483647.0;
    c.tails = conmaxpoi_check_tails;
    c.mass = conmaxpoi_check_mass;
    // A tail sum spans some ten standard deviations of terms (or 40/(1 - rho) of a slowly
    // falling tail, as many); a mass is one term.
    c.mass_reach = std::fmax(8.0, std::fmin(sd, 65536.0));
    // Where the sums take the smooth form a tail costs some hundred masses.
    if (w->about_mode || sd > 50.0) c.mass_reach = 64.0;
    c.user = w;
    if (resummed) c.known[0] = DiscretePoint{w->k, w->log_cdf, w->log_sf, true};
    if (discrete_check_quantile(&c, &k) != 0) return MISSING_VALUE;
    w->k = k;
    w->log_cdf = c.answer.log_cdf;
    w->log_sf = c.answer.log_sf;
    return k;
}

}  // namespace

int conmaxpoi_check_tails(void* user, double k, double* log_cdf, double* log_sf) {
    ConmaxpoiWork* w = static_cast<ConmaxpoiWork*>(user);
    if (!(k >= 0.0)) return 1;
    w->k = k;
    conmaxpoi_log_tails(w, k);
    *log_cdf = w->log_cdf;
    *log_sf = w->log_sf;
    return (w->log_cdf == w->log_cdf && w->log_sf == w->log_sf) ? 0 : 1;
}

int conmaxpoi_check_mass(void* user, double k, double* log_pmf) {
    const ConmaxpoiWork* w = static_cast<const ConmaxpoiWork*>(user);
    if (!(k >= 0.0)) return 1;
    *log_pmf = conmaxpoi_log_mass(w, k);
    return *log_pmf == *log_pmf ? 0 : 1;
}

double conmaxpoi_quantile_upper(ConmaxpoiWork* w) { return conmaxpoi_quantile(w, true); }

double conmaxpoi_quantile_lower(ConmaxpoiWork* w) { return conmaxpoi_quantile(w, false); }

int conmaxpoi_moments(ConmaxpoiWork* w) {
    static const double SIGNS[5] = {1.0, -1.0, 1.0, -1.0, 1.0};
    for (int i = 0; i < 5; ++i) {
        w->log_dz[i] = 0.0;
        w->dz_sign[i] = SIGNS[i];
        w->n_terms_dz[i] = 0;
        w->last_ratio_dz[i] = 1.0;
    }
    const double lambda = w->rate, nu = w->disp;
    const double log_tol = std::log(w->tol);
    const double l = std::log(lambda);
    const double r = l / nu;
    // 1. Beyond range.
    if (r > 700.0 || (lambda <= 0.0 && nu <= 0.0)) {
        conmaxpoi_error_outputs(w);
        return 1;
    }
    // 2. Asymptotic.
    const double d = exp_or_raise(r);
    if (d > ASYMPTOTIC_MODE) return conmaxpoi_asymptotic(w, l, d);
    // 3. nu = 0 with lambda at 1: the geometric series has no sum.
    if (lambda > 0.9999999999 && nu == CONMAXPOI_TINY_DISP) {
        conmaxpoi_error_outputs(w);
        return 1;
    }
    // 4. Grid, where the terms decay too slowly to be summed.
    if (lambda >= 0.9999 && lambda <= 0.9999999999 && nu > CONMAXPOI_TINY_DISP && nu <= 0.005)
        return conmaxpoi_from_grid(w);
    // 5. Geometric.
    if (lambda < 1.0 && nu == CONMAXPOI_TINY_DISP) {
        w->log_z = -std::log(1.0 - lambda);
        w->var = lambda / ((1.0 - lambda) * (1.0 - lambda));
        w->var_over_mean = 1.0 / (1.0 - lambda);
        w->mean = lambda / (1.0 - lambda);
        return 0;
    }
    // 6. Direct summation where the term CONMAXPOI_SMOOTH_MOMENTS counts above the mode is
    // below the tolerance of as many largest terms. Else Z is long: where even the term at
    // the cap is above its tolerance of the sum before it (at most cap + 1 times the largest
    // term) the summation would stop short of Z, no answer at once (as the summation's own
    // cap has it); below that, the smooth sums.
    const double top = std::floor(d);
    const double at_smooth = conmaxpoi_log_mass_step(lambda, nu, top, CONMAXPOI_SMOOTH_MOMENTS);
    if (at_smooth - std::log(CONMAXPOI_SMOOTH_MOMENTS) > log_tol) {
        const double at_cap =
            conmaxpoi_log_mass_step(lambda, nu, top, CONMAXPOI_MAX_TERMS - top);
        if (at_cap - std::log(CONMAXPOI_MAX_TERMS + 1.0) > log_tol) {
            conmaxpoi_error_outputs(w);
            return 1;
        }
        // The count of terms, to within a factor 2, sets the steps of the differences.
        double terms = CONMAXPOI_SMOOTH_MOMENTS;
        while (terms < CONMAXPOI_MAX_TERMS &&
               conmaxpoi_log_mass_step(lambda, nu, top, 2.0 * terms) - std::log(2.0 * terms) >
                   log_tol)
            terms *= 2.0;
        return conmaxpoi_moments_smooth(w, l, top, top + 2.0 * terms);
    }
    return conmaxpoi_by_summation(w, l, log_tol);
}

int conmaxpoi_compute(ConmaxpoiWork* w) {
    // 1. Rate 0 and dispersion 0 moved just inside their ranges.
    if (w->rate == 0.0) w->rate = CONMAXPOI_TINY_RATE;
    w->disp += CONMAXPOI_TINY_DISP;
    const double lambda = w->rate, nu = w->disp;
    // 2.
    const double log_lambda = std::log(lambda);
    if (nu < 1.0 && std::fabs(log_lambda) >= DBL_MAX_VALUE * nu) return 1;
    const double r = log_lambda / nu;
    const int32_t mode = w->mode;
    // 3. A point below the support.
    if ((mode == CONMAXPOI_MODE_LOG_PMF || mode == CONMAXPOI_MODE_TAILS) && w->k < 0.0) {
        conmaxpoi_error_outputs(w);
        return 2;
    }
    // 4. Parameters.
    if (lambda < 0.0 || nu < 0.0) {
        conmaxpoi_error_outputs(w);
        return 2;
    }
    if (lambda >= 1.0 && nu <= CONMAXPOI_TINY_DISP) {
        const double log_cdf = w->log_cdf, log_sf = w->log_sf;
        conmaxpoi_error_outputs(w);
        w->log_pmf = 0.0;
        w->log_cdf = log_cdf;
        w->log_sf = log_sf;
        return 1;
    }
    if (r > MAX_LOG_RATIO) {
        conmaxpoi_error_outputs(w);
        return 2;
    }
    switch (mode) {
        case CONMAXPOI_MODE_LOG_PMF: {
            // 6.
            if (int s = conmaxpoi_moments(w)) return s;
            // ln Z summed about the mode, as the quantiles take it, where the expansion is
            // short, and where the law is wide (the sums in the smooth form): the mass from ln Z
            // and the large nu ln k! and k ln lambda carries their roundings, 1e-7 at a mode of
            // 1e8 and whole units from 1e16 on, where its difference from the mode does not.
            // The point and the tails that sum leaves at the mode are put back.
            const double mode_real = exp_or_raise(log_lambda / nu);
            const bool wide = mode_real > ASYMPTOTIC_MODE &&
                              conmaxpoi_long_sum(w, std::floor(mode_real), false);
            // Beyond some 1e25 the counts a double holds about the mode are too coarse for
            // the standard deviation (2^12 of their spacing: 1e30 has 10, and a mass from the
            // mode off by 1e-6). The mass from ln Z then stands where the roundings of its
            // parts are below 1e-13 of it (far from the mode); else no answer.
            if (wide && std::sqrt(mode_real / nu) < 4096.0 * 2.220446049250313e-16 * mode_real) {
                const double v = conmaxpoi_log_term(w, w->k);
                const double lgk = log_gamma(w->k + 1.0);
                const double parts = std::fabs(w->log_z) + nu * lgk + std::fabs(w->k * log_lambda);
                if (!(4.0 * 2.220446049250313e-16 * parts <= 1e-13 * std::fabs(v))) {
                    conmaxpoi_error_outputs(w);
                    return 1;
                }
                w->lgamma_k1 = lgk;
                w->log_pmf = v;
                return 0;
            }
            if (conmaxpoi_expansion_short(w) || wide) {
                const double k = w->k, log_cdf = w->log_cdf, log_sf = w->log_sf;
                w->mode_real = mode_real;
                w->mode_int = std::floor(w->mode_real);
                const int s = conmaxpoi_log_z_by_sum(w);
                w->k = k;
                w->log_cdf = log_cdf;
                w->log_sf = log_sf;
                if (s != 0) {
                    conmaxpoi_error_outputs(w);
                    return 1;
                }
            }
            w->lgamma_k1 = log_gamma(w->k + 1.0);
            w->log_pmf = conmaxpoi_log_mass(w, w->k);
            // Where k ln lambda and nu ln k! outgrow the mass (a large nu about a mode of
            // some 400: their 2e5 left 2e-11 of a log mass near -2), the mass from its steps
            // from the mode over their sum, which carry no such rounding.
            if (!w->about_mode && w->mode_int >= 14.0) {
                const double parts = std::fabs(w->k * log_lambda) + nu * w->lgamma_k1;
                if (parts > DIRECT_MASS_CANCELLATION * std::fmax(1.0, std::fabs(w->log_pmf))) {
                    double v;
                    if (log_mass_from_mode(w, &v) == 0) w->log_pmf = v;
                }
            }
            return 0;
        }
        case CONMAXPOI_MODE_TAILS: {
            // 7.
            if (int s = conmaxpoi_moments(w)) return s;
            conmaxpoi_log_tails(w, w->k);
            return 0;
        }
        case CONMAXPOI_MODE_QUANTILE_LOWER: {
            // 8.
            if (w->p_lower >= 1.0) {
                w->lower_quantile = MISSING_VALUE;
                w->upper_quantile = 0.0;
                return 0;
            }
            if (w->p_lower <= 0.0) {
                w->lower_quantile = 0.0;
                w->upper_quantile = MISSING_VALUE;
                return 0;
            }
            if (int s = conmaxpoi_moments(w)) return s;
            w->mode_real = exp_or_raise(std::log(conmaxpoi_term_rate(lambda)) / nu);
            w->mode_int = std::floor(w->mode_real);
            w->lower_quantile = conmaxpoi_quantile_lower(w);
            return is_missing_value_bits(w->lower_quantile) ? 1 : 0;
        }
        case CONMAXPOI_MODE_QUANTILE_UPPER: {
            // 9.
            if (w->p_upper <= 0.0) {
                w->upper_quantile = MISSING_VALUE;
                w->lower_quantile = 0.0;
                return 0;
            }
            if (w->p_upper >= 1.0) {
                w->upper_quantile = 0.0;
                w->lower_quantile = MISSING_VALUE;
                return 0;
            }
            if (int s = conmaxpoi_moments(w)) return s;
            w->mode_real = exp_or_raise(std::log(conmaxpoi_term_rate(lambda)) / nu);
            w->mode_int = std::floor(w->mode_real);
            w->upper_quantile = conmaxpoi_quantile_upper(w);
            return is_missing_value_bits(w->upper_quantile) ? 1 : 0;
        }
        default:
            return 0;
    }
}
