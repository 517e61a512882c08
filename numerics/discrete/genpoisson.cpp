#include "numerics/discrete/genpoisson.hpp"

#include <cmath>

#include "frame/elementary_math.hpp"
#include "numerics/core/log1p_expm1.hpp"
#include "numerics/core/special.hpp"
#include "numerics/discrete/binomial.hpp"
#include "numerics/discrete/discrete_search_check.hpp"
#include "numerics/discrete/log_tail_sum.hpp"
#include "numerics/discrete/poisson.hpp"
#include "platform/truncate.hpp"

namespace {

constexpr double ONE_SIDED_DROP = 36.7368005696771;   // 53 ln 2: a term of 2^-53 of the sum
constexpr double TWO_SIDED_DROP = 37.42994775023705;  // 54 ln 2
constexpr double TAIL_SHARE = 1e-4;                   // of the largest mass: x lies in a tail
constexpr double LOG_NEAR_ONE = -1.110223024625157e-16;
// The rounding of a log probability as computed, relative to 1 + its size.
constexpr double ROUNDED_ZERO = 1e-9;
// ln(1 - 2^-10): a difference at least 2^-10 of its first term keeps all but 10 bits.
constexpr double LOG_KEEP_DIGITS = -0.0009770396478266127;
constexpr double QUANTILE_FUZZ = 1.000000000000011;
constexpr double WHOLE_TOL = 1.053671212772351e-8;  // 2^-26.5
constexpr double SEARCH_K_MAX = 2147483647.0;
constexpr double SEARCH_K_MIN = 0.9;
// Beyond the counts: a largest mass past this lies above every count a search visits.
constexpr double PEAK_SCAN_TOP = 4294967296.0;
// Halvings of the mode's bracket: from the largest double down to a width of 1.
constexpr int32_t MODE_HALVING_CAP = 1100;
// Terms of an upper-tail sum taken one by one before the rest goes to the tail summation by
// integral and end corrections (terms whose ratio nears 1, eta near 1 or far beyond a wide
// mode): at eta <= 0.9 every sum stops before.
constexpr double UPPER_DIRECT_TERMS = 8192.0;
constexpr double LN_SQRT_2PI = 0.9189385332046728;
// Counts the bracketed retry carries tails by masses at most: about the cost of one tail.
constexpr double MASS_REACH_MAX = 4096.0;
// Terms one by one at most within the tail summation.
constexpr int32_t UPPER_REST_DIRECT_CAP = 1 << 16;
// Upper tails from this count on are summed whole by the tail summation.
constexpr double FAR_SUM_FROM = 65536.0;
// From here on the far form of the log mass below holds (the Stirling series of ln x!).
constexpr double FAR_MASS_FROM = 32.0;
// A mass asked for alone is taken in Loader's form where its formula's terms outgrow it by
// this factor (their rounding then exceeds some 1e-12 of it).
constexpr double SADDLE_MASS_FROM = 512.0;
// ln of the factor by which the tail past the last count must exceed p to fail at once.
constexpr double BEYOND_COUNTS_MARGIN = 1e-6;
// Beyond this sd the two-sided walk gives way to the tail summation.
constexpr double WALK_SD_MAX = 256.0;
// From here on a mass asked for alone is taken in that far form.
constexpr double FAR_DENSITY_FROM = 4096.0;

// ln P(X = y), extended to real y >= 0.
double log_mass(double y, double theta, double eta) {
    if (y < 0.9) return -theta;
    return std::log(theta) - theta + (y - 1.0) * std::log(theta + eta * y) - log_gamma(y + 1.0) -
           eta * y;
}

// ln P(X = x) for a whole x >= 1 in Loader's form: with m = theta + eta x,
//     L(x) = ln(theta/m) - ln sqrt(2 pi x) - (Stirling error of ln x!) - (x ln(x/m) + m - x),
// no term larger than L and ln x. The last is -x (ln(1 + u) - u) for u = m/x - 1 =
// theta/x - (1 - eta), which carries no rounding of eta x (exact 1 - eta from 1/2 up).
double saddle_log_mass(double x, double theta, double eta) {
    const double m = theta + eta * x;
    const double u = theta / x - (1.0 - eta);
    return std::log(theta) - std::log(m) - LN_SQRT_2PI - 0.5 * std::log(x) - stirling_error(x) +
           x * log1p_minus(u);
}

// ln(P(X = y + 1)/P(X = y)) at integers y.
double log_mass_ratio(double y, double theta, double eta) {
    return (y - 1.0) * log_one_plus(eta / (eta * y + theta)) - eta +
           std::log(theta / (y + 1.0) + eta);
}

// The log mass far out, for the tail summation: with ln x! by Stirling's series and
// ln(theta + eta x) = ln(eta x) + ln(1 + theta/(eta x)),
//     L(x) = ln theta - theta - ln eta - ln sqrt(2 pi) - 1.5 ln x - c x
//            + (x - 1) ln(1 + theta/(eta x)) - (Stirling remainder of ln x!),
// c = eta - 1 - ln eta > 0 formed without cancellation. Its rounding is that of a few terms
// of the size of L, where (x - 1) ln(theta + eta x) and ln x! each carry one of x ln x (1e-8
// absolutely at x = 1e7). Smooth in real x, as the summation needs.
struct FarMass {
    double theta, eta;
    double head;  // ln theta - theta - ln eta - ln sqrt(2 pi)
    double c;
};

FarMass far_mass_of(double theta, double eta) {
    FarMass f{theta, eta, 0.0, 0.0};
    f.head = std::log(theta) - theta - std::log(eta) - LN_SQRT_2PI;
    // Through ln(1 + z) - z at z = eta - 1 while that difference is exact (always from 1/2
    // up); below, where it rounds, 1 + z is eta only to 1e-16/eta, and c·x would carry that
    // (the log mass at x = 4.4e5, eta = 2e-16 came out 5701): there c straight from ln eta,
    // with nothing to cancel.
    const double z = eta - 1.0;
    f.c = z + 1.0 == eta ? -log1p_minus(z) : z - std::log(eta);
    return f;
}

double far_log_mass(void* user, double x) {
    const FarMass* f = static_cast<const FarMass*>(user);
    if (x < FAR_MASS_FROM) return log_mass(x, f->theta, f->eta);
    return f->head - 1.5 * std::log(x) - f->c * x +
           (x - 1.0) * log_one_plus(f->theta / (f->eta * x)) - stirling_correction(x);
}

// ln P(X >= k0) by the tail summation (its terms' ratio rises towards e^-c). 0, or 2.
int upper_rest(double theta, double eta, double k0, double* log_rest) {
    FarMass f = far_mass_of(theta, eta);
    LogTailSum t{};
    t.log_term = far_log_mass;
    t.user = &f;
    t.k0 = k0;
    t.ratios_rise = 1;
    t.log_ratio_limit = -f.c;
    // Its head and (x - 1) ln(1 + theta/(eta x)) may cancel: each rounds to its own size.
    t.rounding = 4.440892098500626e-16 *
                 (std::fabs(f.head) + (k0 - 1.0) * log_one_plus(theta / (eta * k0)) + f.c * k0);
    // Where the end corrections cannot settle (the terms too uneven), a few more terms one by
    // one, then a failure: a bounded cost.
    t.direct_cap = UPPER_REST_DIRECT_CAP;
    if (log_tail_sum(&t) != 0) return 2;
    *log_rest = t.log_sum;
    return 0;
}

// The masses downward from a count n below the largest mass, as a tail in y = n - x whose
// terms fall (a concave log mass), in Loader's form: the formula's x ln x terms would carry
// some 1e-8 of rounding into each at x = 1e7. Counts below 0 carry no mass.
struct LowerTerms {
    double n, theta, eta;
};

double lower_log_term(void* user, double y) {
    const LowerTerms* l = static_cast<const LowerTerms*>(user);
    const double x = l->n - y;
    if (x >= 1.0) return saddle_log_mass(x, l->theta, l->eta);
    return x > -1.0 ? -l->theta : NUMERIC_LOG_ZERO;
}

// ln P(X <= n) by the tail summation for a count n below the largest mass where the masses
// are too wide to walk (sd beyond some 1e4). 0, or 2.
int lower_rest(double theta, double eta, double n, double* log_lower) {
    LowerTerms l{n, theta, eta};
    LogTailSum t{};
    t.log_term = lower_log_term;
    t.user = &l;
    t.k0 = 0.0;
    t.ratios_rise = 0;
    t.rounding = 4.440892098500626e-16 * (1.0 + std::fabs(lower_log_term(&l, 0.0)));
    t.direct_cap = UPPER_REST_DIRECT_CAP;
    if (log_tail_sum(&t) != 0) return 2;
    *log_lower = t.log_sum;
    return 0;
}

double find_mode(double theta, double eta, double mean) {
    const double ee = exp_or_raise(eta);
    double a = std::fmax(0.0, (theta - ee) / (ee - 2.0 * eta));
    double b = mean;
    double ra = log_mass_ratio(a, theta, eta);
    double rb = log_mass_ratio(b, theta, eta);
    // Bisection on the sign change of the ratio. Beyond 2^53 the midpoint of two neighbouring
    // doubles is one of them while they still lie more than 1 apart: stop there too.
    for (int32_t n = 0; ra * rb < 0.0 && std::fabs(a - b) > 1.0 && n < MODE_HALVING_CAP; ++n) {
        const double c = (a + b) / 2.0;
        if (c == a || c == b) break;
        const double rc = log_mass_ratio(c, theta, eta);
        if (ra * rc < 0.0) {
            b = c;
            rb = rc;
        } else {
            a = c;
            ra = rc;
        }
    }
    return std::fmax(0.0, std::floor(b + 0.5));
}

// The largest mass where the masses still rise at a and find_mode saw no sign change up to the
// mean (eta near 1, theta large: the ratio falls like theta^2/(2y^2) - 1.5/y, so the peak lies
// near theta^2/3, far above a, while at the mean the ratio is rounding). The ratio's sign
// change by doubling from a and halving, where its rounding (some 1e-16) is still far below
// its size (1/theta^2 a doubling beyond the peak); past PEAK_SCAN_TOP the masses rise over all
// counts, and that bound stands for the peak.
double rising_peak(double a, double theta, double eta) {
    double lo = a;
    double hi = std::fmax(2.0 * a, 1.0);
    while (hi <= PEAK_SCAN_TOP && log_mass_ratio(hi, theta, eta) > 0.0) {
        lo = hi;
        hi *= 2.0;
    }
    if (hi > PEAK_SCAN_TOP) return hi;
    for (int32_t n = 0; hi - lo > 1.0 && n < MODE_HALVING_CAP; ++n) {
        const double c = std::floor(lo + (hi - lo) / 2.0);
        if (c <= lo || c >= hi) break;
        if (log_mass_ratio(c, theta, eta) > 0.0)
            lo = c;
        else
            hi = c;
    }
    return std::floor(hi);
}

// Where a search may start from the largest mass: the mode, except where find_mode saw the
// mass ratio keep one sign and took the mean, or found none within the counts (eta near 1,
// where the mean lies far out in a tail that falls like j^(-3/2) and the ratio there is
// rounding): then the lower end of its bracket, at or below the largest mass; or, where the
// masses still rise there, the peak above it.
double mass_peak(const GenpoissonWork* w) {
    const double theta = w->theta, eta = w->eta;
    const double ee = exp_or_raise(eta);
    const double a = std::fmax(0.0, (theta - ee) / (ee - 2.0 * eta));
    const double ra = log_mass_ratio(a, theta, eta);
    const bool falling = ra < 0.0 && log_mass_ratio(w->mean, theta, eta) < 0.0;
    if (!falling && w->mode_int > SEARCH_K_MAX && ra > 0.0 && a < SEARCH_K_MAX)
        return rising_peak(a, theta, eta);
    if (falling || w->mode_int > SEARCH_K_MAX) return std::fmin(w->mode_int, std::floor(a + 0.5));
    return w->mode_int;
}

// Both tails at w->x. 0, or 2 with the four outputs unwritten.
int tails(GenpoissonWork* w) {
    const double theta = w->theta, eta = w->eta, x = w->x;
    const double n = std::floor(x);
    const double mode = w->mode_int;
    const double e = TAIL_SHARE * exp_or_raise(log_mass(mode, theta, eta));

    double s = 0.0;
    bool summed = false;
    bool upper = false;
    if (e >= w->pmf || e >= exp_or_raise(log_mass(x + 1.0, theta, eta))) {
        // x lies in a tail: sum that tail alone, from its largest term outward.
        bool stopped = false;
        int32_t g = 1;
        if (x >= mode) {
            upper = true;
            s = log_mass(n + 1.0, theta, eta);
            // The term ratio tends to eta·e^(1 - eta), which nears 1 as eta does: a term below
            // 2^-53 of the sum may still leave a remainder of ~t/(1 - ratio). Stop once the
            // geometric bound on the rest, from the larger of the last ratio and its limit,
            // is below that share; the cap then only guards against a ratio at 1.
            const double log_limit = std::log(eta) + 1.0 - eta;
            const double log_rest_factor =
                log_limit < 0.0 ? -log_one_plus(-exp_or_raise(log_limit)) : DBL_MAX_VALUE;
            // The terms fall above the mode, and the bound on the rest after any term is at
            // least that term times the factor of the limit ratio: where that bound at the
            // cap still exceeds 2^-53 of P(X > 0) (which no tail exceeds), no sum of them can
            // stop (eta near 1, where the terms fall like j^(-3/2)); known without two
            // million terms.
            const double log_s0 = std::log(-exp_minus_one(-theta));
            const double t_cap = log_mass(n + 1.0 + GENPOISSON_UPPER_SUM_CAP, theta, eta);
            const bool can_stop = t_cap + log_rest_factor <=
                                  log_s0 + ROUNDED_ZERO * (1.0 + std::fabs(log_s0)) - ONE_SIDED_DROP;
            // Far out the log masses as the formula has them carry the rounding of x ln x
            // (1e-10 from x = 2^16 on), and the tail sums that rounding: the tail summation
            // with its far form of the mass instead, from the first term.
            if (n + 1.0 >= FAR_SUM_FROM) {
                if (upper_rest(theta, eta, n + 1.0, &s) != 0) return 2;
                stopped = true;
            }
            double previous = s;
            double handed_from = 0.0;  // where the terms one by one ended unfinished
            for (; !stopped && can_stop && g <= GENPOISSON_UPPER_SUM_CAP; ++g) {
                if (g > UPPER_DIRECT_TERMS) {
                    handed_from = n + 1.0 + g;
                    break;
                }
                const double t = log_mass(n + 1.0 + g, theta, eta);
                const double log_ratio = std::fmax(t - previous, log_limit);
                const double rest = log_ratio < 0.0 ? t - log_one_plus(-exp_or_raise(log_ratio))
                                                    : DBL_MAX_VALUE;
                if (t <= s - ONE_SIDED_DROP && rest <= s - ONE_SIDED_DROP) {
                    stopped = true;
                    break;
                }
                s = log_add_exp(s, t);
                previous = t;
            }
            // Unfinished: P(X > x) = P(X > 0) - (P(X = 1) + ... + P(X = x)), P(X > 0) =
            // 1 - e^-theta exact, where the difference keeps its digits.
            // Where that loses digits, or x is far out, the tail summation.
            if (!stopped && n <= UPPER_DIRECT_TERMS) {
                double a = NUMERIC_LOG_ZERO;
                for (double j = 1.0; j <= n; j += 1.0) a = log_add_exp(a, log_mass(j, theta, eta));
                if (a - log_s0 <= LOG_KEEP_DIGITS) {
                    s = log_s0 + log_one_plus(-exp_or_raise(a - log_s0));
                    stopped = true;
                }
            }
            if (!stopped && handed_from > 0.0) {
                double rest;
                if (upper_rest(theta, eta, handed_from, &rest) != 0) return 2;
                s = log_add_exp(s, rest);
                stopped = true;
            }
            if (!stopped) {
                if (upper_rest(theta, eta, n + 1.0, &s) != 0) return 2;
                stopped = true;
            }
        } else {
            s = log_mass(n, theta, eta);
            // Below the mode the masses fall from n down, so no sum of the cap's terms exceeds
            // L(n) + ln(cap): where the mass a cap below n still lies above that less 2^-53,
            // neither this sum nor the two-sided one after it can stop within the cap (a
            // mass some 1e7 counts wide). Known from one mass.
            const double cap = GENPOISSON_SUM_CAP;
            const double stop_below =
                s + std::log(cap) - ONE_SIDED_DROP + ROUNDED_ZERO * (1.0 + std::fabs(s));
            if (n >= cap && log_mass(n - cap + 2.0, theta, eta) > stop_below) {
                // Unless the largest mass lies below x after all (eta near 1, where the mode
                // found is the mean, far out in a tail that falls like j^(-3/2)): then
                // P(X > x) by the tail summation.
                // Below it P(X <= x) by the tail summation downward from x.
                if (x >= mass_peak(w)) {
                    if (upper_rest(theta, eta, n + 1.0, &s) != 0) return 2;
                    upper = true;
                } else if (lower_rest(theta, eta, n, &s) != 0) {
                    return 2;
                }
                stopped = true;
                g = 1;
            }
            for (; !stopped && g <= GENPOISSON_SUM_CAP; ++g) {
                if (n - g < 0.0) {
                    stopped = true;
                    break;
                }
                const double t = log_mass(n - g, theta, eta);
                if (t <= s - ONE_SIDED_DROP) {
                    stopped = true;
                    break;
                }
                s = log_add_exp(s, t);
            }
        }
        if (!upper && stopped && g == GENPOISSON_SUM_CAP) return 2;
        summed = stopped;
    }
    if (!summed) {
        // The sum below cannot finish where a direction must walk past its cap over masses
        // that all stay above 2^-54 (unimodal masses: those between the two ends of the walk
        // are above the smaller end): a mass some 1e4 counts wide. Above the mode P(X > x)
        // by the tail summation instead; below it, a failure known without the walk.
        const double h = mode <= x ? mode : n;
        const double cap = GENPOISSON_SUM_CAP;
        // A direction stays open over masses above 2^-54 of the sum, which is at least the
        // mass at h: where one beyond the cap lies above that share of L(h) the walk may not
        // close (at sd = 4000 it ran its 30,000 passes and failed).
        const double lh = log_mass(h, theta, eta);
        const double open = std::fmin(ROUNDED_ZERO, lh) - TWO_SIDED_DROP;
        const bool down_doomed = h >= cap && log_mass(h - cap + 2.0, theta, eta) > open;
        const bool up_doomed = n - h + 2.0 >= cap && w->log_pmf > open;
        if (down_doomed || up_doomed) {
            if (mode <= x || x >= mass_peak(w)) {
                if (upper_rest(theta, eta, n + 1.0, &s) != 0) return 2;
                upper = true;
            } else {
                if (lower_rest(theta, eta, n, &s) != 0) return 2;
                upper = false;
            }
            summed = true;
        } else if (w->sd > WALK_SD_MAX) {
            // A walk of some 9 sd passes (1 ms at sd = 3000, and a search takes several):
            // the tail summation on the side of x, or the walk where that does not settle.
            if (mode <= x || x >= mass_peak(w)) {
                summed = upper_rest(theta, eta, n + 1.0, &s) == 0;
                upper = true;
            } else {
                summed = lower_rest(theta, eta, n, &s) == 0;
                upper = false;
            }
        }
    }
    if (!summed) {
        // ln P(X <= x) from its largest term, in both directions.
        upper = false;
        const double h = mode <= x ? mode : n;
        s = log_mass(h, theta, eta);
        bool up = true, down = true;
        int32_t g = 1;
        while (up || down) {
            if (g > GENPOISSON_SUM_CAP) return 2;
            if (up) {
                const double j = h + g;
                if (j > x) {
                    up = false;
                } else {
                    const double t = log_mass(j, theta, eta);
                    if (t < s - TWO_SIDED_DROP)
                        up = false;
                    else
                        s = log_add_exp(s, t);
                }
            }
            if (down) {
                const double j = h - g;
                if (j < 0.0) {
                    down = false;
                } else {
                    const double t = log_mass(j, theta, eta);
                    if (t < s - TWO_SIDED_DROP)
                        down = false;
                    else
                        s = log_add_exp(s, t);
                }
            }
            ++g;
        }
        if (!(g < GENPOISSON_SUM_CAP)) return 2;
    }

    s = std::fmin(s, 0.0);
    const double c = s <= LOG_NEAR_ONE ? log_one_plus(-exp_or_raise(s)) : -DBL_MAX_VALUE;
    if (upper) {
        w->log_sf = s;
        w->log_cdf = c;
    } else {
        w->log_cdf = s;
        w->log_sf = c;
    }
    w->cdf = exp_or_raise(w->log_cdf);
    w->sf = exp_or_raise(w->log_sf);
    return 0;
}

double search_growth(const GenpoissonWork* w, double p) {
    const double spread = std::fmin(
        std::fmax(std::fmax(std::fabs(std::log(p)), std::fabs(std::log(1.0 - p))), 1.5), 200.0);
    return spread * (w->sd + w->mean) / w->mean;
}

// The set-up both searches share; p sets the expansion factor.
void fill_search(QuantileSearchState* s, GenpoissonWork* w, double p) {
    s->method = SEARCH_SECANT;
    s->tolerance = 1e-11;
    s->transformed_secant = 1;
    s->use_transformed_driver = 1;
    s->growth = search_growth(w, p);
    s->shrink = 1.0 / s->growth;
    s->start = std::fmax(2.0, w->mode_int);
    s->k_max = SEARCH_K_MAX;
    s->k_min = SEARCH_K_MIN;
    s->user = w;
    s->init = genpoisson_search_start;
}

// ln P(X <= 1).
double log_cdf_at_one(double theta, double eta) {
    return log_add_exp(-theta, std::log(theta) - log_gamma(2.0) - eta - theta);
}

int upper_search(GenpoissonWork* w, double p, double* q);

int lower_quantile(GenpoissonWork* w) {
    const double theta = w->theta, p = w->p;
    if (p > 0.5 && p < 1.0) {
        // Above 1/2 the least k with P(X <= k) >= p is the least k with P(X > k) <= 1 - p
        // (exact for these doubles), decided on the smaller tail. The probability-scale
        // search clamps F to 0.999999999 and measures its tolerance on F: from p = 1 - 1e-9
        // on it took any point near 1 for the answer; and the closed forms' fuzz of 1.1e-14
        // on F is absolute on the upper tail.
        double q;
        if (upper_search(w, 1.0 - p, &q) != 0) return 2;
        w->lower_quantile = q;
        return 0;
    }
    const double f0 = exp_or_raise(-theta);
    if (p <= 0.0 || p < QUANTILE_FUZZ * f0) {
        w->lower_quantile = 0.0;
        return 0;
    }
    if (p < QUANTILE_FUZZ * exp_or_raise(log_cdf_at_one(theta, w->eta))) {
        w->lower_quantile = 1.0;
        return 0;
    }
    if (!(p < 1.0)) return 2;
    QuantileSearchState s{};
    s.form = SEARCH_FORM_PROBABILITY;
    fill_search(&s, w, p);
    if (p < WHOLE_TOL) {
        s.eval = genpoisson_search_logcdf;
        s.value = (std::log(p) + theta) / theta;
    } else {
        s.eval = genpoisson_search_cdf;
        s.value = p;
    }
    if (quantile_search(&s) != 0) return 2;
    const double q = std::floor(s.k_int);
    if (q == -1.0) return 2;
    w->lower_quantile = q;
    return 0;
}

// P(X > 0) and P(X > 1) for the closed forms of the upper quantile, measured on the upper
// tail: as 1 - F they cancel to nothing where theta is tiny (at theta = 1e-15, 1 - p against
// 1.000000000000011·e^-theta answers 0 for every p, though P(X > 0) = 1e-15).
int small_upper_tails(const GenpoissonWork* w, double* s0, double* s1) {
    const double theta = w->theta;
    const double f0 = exp_or_raise(-theta);
    *s0 = f0 > 0.5 ? -exp_minus_one(-theta) : 1.0 - f0;
    const double f1 = exp_or_raise(log_cdf_at_one(theta, w->eta));
    if (!(f1 > 0.5)) {
        *s1 = 1.0 - f1;
        return 0;
    }
    GenpoissonWork t{};
    t.x = 1.0;
    t.theta = theta;
    t.eta = w->eta;
    t.flags = GENPOISSON_SF | (w->flags & GENPOISSON_CORRECTED);
    if (genpoisson_compute(&t) != 0) return 2;
    *s1 = t.sf;
    return 0;
}

// The tails at k for the bracketed retry of a failed search.
int retry_tails(void* user, double k, double* log_cdf, double* log_sf) {
    const GenpoissonWork* w = static_cast<const GenpoissonWork*>(user);
    GenpoissonWork local{};
    local.x = k;
    local.theta = w->theta;
    local.eta = w->eta;
    local.flags = GENPOISSON_LOG_CDF | (w->flags & GENPOISSON_CORRECTED);
    if (genpoisson_compute(&local) != 0) return 1;
    *log_cdf = local.log_cdf;
    *log_sf = local.log_sf;
    return 0;
}

// A search that failed (far tails with a huge expansion factor overshoot, and the secant on
// the Gumbel scale keeps landing at the low end until the unit steps run out) is retried by
// bracketing from the mode in doubling steps and halving, on the upper tail.
int upper_retry(GenpoissonWork* w, double p, double* q) {
    DiscreteQuantileCheck c{};
    c.p_upper = p;
    c.tolerance = SEARCH_MIN_TOL;
    c.support_lo = 0.0;
    c.support_hi = SEARCH_K_MAX;
    c.tails = retry_tails;
    c.mass = genpoisson_check_mass;
    // A tail sum takes at least the terms to its resolution, some 40 sd or 40/(1 - rho), up to
    // the terms one by one before the tail summation takes the rest; a mass is one term.
    c.mass_reach = std::fmax(8.0, std::fmin(w->sd, MASS_REACH_MAX));
    c.user = w;
    double k = mass_peak(w);
    if (discrete_check_quantile(&c, &k) != 0) return 2;
    *q = k;
    return 0;
}

// The upper-tail search for the least k with P(X > k) <= p, into *q. 0 or 2.
int upper_search(GenpoissonWork* w, double p, double* q) {
    // A mean beyond the counts (eta near 1, theta large): where the tail past the last count
    // already exceeds p, with room for its rounding, no count answers; known from one mass or
    // one tail summation, not from a search whose tails all run long (theta 6e7, eta
    // 1 - 1e-12: 45 ms). Masses still rising at the last count bound all below it by that one.
    if (w->mean > SEARCH_K_MAX) {
        const double k = SEARCH_K_MAX;
        double rest;
        if (log_mass_ratio(k, w->theta, w->eta) > 0.0) {
            if (std::log(k + 1.0) + saddle_log_mass(k, w->theta, w->eta) <
                log_one_plus(-p) - 1.0)
                return 2;
        } else if (upper_rest(w->theta, w->eta, k + 1.0, &rest) == 0 &&
                   rest > std::log(p) + BEYOND_COUNTS_MARGIN) {
            return 2;
        }
    }
    if (upper_retry(w, p, q) == 0) return 0;
    QuantileSearchState s{};
    s.form = SEARCH_FORM_LOG_UPPER;
    fill_search(&s, w, p);
    s.eval = genpoisson_search_logsf;
    s.eval_gives_logit = 1;
    const double kept_log_sf = w->log_sf;
    w->log_sf = std::log(p);
    s.target_slot = &w->log_sf;
    s.value = w->log_sf;
    const int found = quantile_search(&s);
    w->log_sf = kept_log_sf;
    if (found != 0) return upper_retry(w, p, q);
    // hi: the least k whose upper tail is at most p, in every exit of the unit steps.
    *q = std::floor(s.hi);
    return *q == -1.0 ? 2 : 0;
}

int upper_quantile(GenpoissonWork* w) {
    const double p = w->p;
    if (p > 0.5 && p < 1.0) {
        // Above 1/2 the lower tails decide, as the closed forms put it: 1 - p (exact here)
        // against P(X <= 0) and P(X <= 1). On the upper tails a p within 1.1e-14 of 1 would
        // pass for P(X > 0) = 1 at any theta, and answer 0.
        const double q = 1.0 - p;
        if (q < QUANTILE_FUZZ * exp_or_raise(-w->theta)) {
            w->upper_quantile = 0.0;
            return 0;
        }
        if (q < QUANTILE_FUZZ * exp_or_raise(log_cdf_at_one(w->theta, w->eta))) {
            w->upper_quantile = 1.0;
            return 0;
        }
    } else {
        double s0, s1;
        if (small_upper_tails(w, &s0, &s1) != 0) return 2;
        if (s0 < QUANTILE_FUZZ * p) {
            w->upper_quantile = 0.0;
            return 0;
        }
        if (s1 < QUANTILE_FUZZ * p) {
            w->upper_quantile = 1.0;
            return 0;
        }
    }
    if (!(p > 0.0)) return 2;
    double q;
    if (upper_search(w, p, &q) != 0) return 2;
    w->upper_quantile = q;
    return 0;
}

// ln P(X = x) less the Poisson log mass: (x - 1) ln(1 + eta x/theta) - eta x.
double poisson_correction(double x, double theta, double eta) {
    if (x < 1.0) return 0.0;
    const double ex = eta * x;
    const double r = ex / theta;
    const double lr = r < 1e300 ? log_one_plus(r) : std::log(ex) - std::log(theta);
    return (x - 1.0) * lr - ex;
}

// Whether the masses that decide a Poisson quantile q (those from q on, down to 2^-54 of the
// first) differ from the generalized ones by half an ulp or more: eta x comparable to a
// theta below 1 (theta = 1e-20, eta = 5e-17: P(X = 2) is e^-83.6, not e^-92.9).
bool correction_matters(double theta, double eta, double q) {
    if (!(eta > 0.0 && theta < 1.0)) return false;
    const double j0 = std::fmax(q, 1.0);
    const double l0 =
        j0 * std::log(theta) - log_gamma(j0 + 1.0) + poisson_correction(j0, theta, eta);
    // Below 1 the masses fall at least twofold from count 1 on: some 60 steps reach 2^-54.
    for (double j = j0; j <= j0 + 64.0; j += 1.0) {
        const double c = poisson_correction(j, theta, eta);
        if (std::fabs(c) >= 5.551115123125783e-17) return true;
        if (j * std::log(theta) - log_gamma(j + 1.0) + c < l0 - TWO_SIDED_DROP) break;
    }
    return false;
}

// The quantile of the flag again, on the generalized masses. 0, or the kernel's status.
int corrected_quantile(const GenpoissonWork* w, int32_t flag, double* q) {
    GenpoissonWork g{};
    g.theta = w->theta;
    g.eta = w->eta;
    g.p = w->p;
    g.flags = flag | GENPOISSON_CORRECTED;
    const int status = genpoisson_compute(&g);
    if (status != 0) return status;
    *q = flag == GENPOISSON_LOWER_QUANTILE ? g.lower_quantile : g.upper_quantile;
    return 0;
}

int poisson_route(GenpoissonWork* w) {
    PoissonWork pw{};
    pw.mean = w->theta;
    pw.k = truncate_to_i32(w->x);
    pw.tol = 1e-14;
    pw.mode = POISSON_MODE_MASS;
    if (poisson_compute(&pw) != 0) return 1;
    w->log_pmf = pw.log_pmf;
    // The mass's own difference from the Poisson one, (x - 1) ln(1 + eta x/theta) - eta x:
    // below half an ulp of the Poisson value for ordinary theta, but not where eta x is
    // theta's size or more (theta = 4e-20, eta = 7e-17 at x = 12: e^108 apart).
    if (w->eta > 0.0 && pw.k >= 1) {
        const double ex = w->eta * pw.k;
        const double r = ex / w->theta;
        const double lr = r < 1e300 ? log_one_plus(r) : std::log(ex) - std::log(w->theta);
        w->log_pmf += (pw.k - 1.0) * lr - ex;
    }
    w->pmf = exp_or_raise(w->log_pmf);
    if (w->flags & GENPOISSON_TAIL_FLAGS) {
        pw.mode = POISSON_MODE_TAILS;
        if (poisson_compute(&pw) != 0) return 1;
        w->log_cdf = pw.log_cdf;
        w->log_sf = pw.log_sf;
        w->cdf = exp_or_raise(pw.log_cdf);
        w->sf = exp_or_raise(pw.log_sf);
    }
    if (w->flags & GENPOISSON_LOWER_QUANTILE) {
        pw.mode = POISSON_MODE_QUANTILE_LOWER;
        pw.p_lower = w->p;
        pw.k = 0;
        pw.log_pmf = 0.0;
        if (poisson_compute(&pw) != 0) return 1;
        w->lower_quantile = pw.k;
        if (correction_matters(w->theta, w->eta, w->lower_quantile)) {
            const int q = corrected_quantile(w, GENPOISSON_LOWER_QUANTILE, &w->lower_quantile);
            if (q != 0) return q;
        }
    }
    if (w->flags & GENPOISSON_UPPER_QUANTILE) {
        pw.mode = POISSON_MODE_QUANTILE_UPPER;
        pw.p_upper = w->p;
        pw.k = 0;
        pw.log_pmf = 0.0;
        if (poisson_compute(&pw) != 0) return 1;
        w->upper_quantile = pw.upper_quantile;
        if (correction_matters(w->theta, w->eta, w->upper_quantile)) {
            const int q = corrected_quantile(w, GENPOISSON_UPPER_QUANTILE, &w->upper_quantile);
            if (q != 0) return q;
        }
    }
    return 0;
}

// The search callbacks' common part: the tails at k_int on a local record.
int local_tails(QuantileSearchState* s, int32_t flag, GenpoissonWork* local) {
    const GenpoissonWork* w = static_cast<const GenpoissonWork*>(s->user);
    *local = GenpoissonWork{};
    local->x = s->k_int;
    local->theta = w->theta;
    local->eta = w->eta;
    local->flags = flag | (w->flags & GENPOISSON_CORRECTED);
    return genpoisson_compute(local);
}

}  // namespace

int genpoisson_search_cdf(QuantileSearchState* s) {
    GenpoissonWork local;
    const int status = local_tails(s, GENPOISSON_LOG_CDF, &local);
    s->value = local.cdf;
    return status;
}

int genpoisson_search_logcdf(QuantileSearchState* s) {
    GenpoissonWork local;
    const int status = local_tails(s, GENPOISSON_LOG_CDF, &local);
    s->value = (local.log_cdf + local.theta) / local.theta;
    return status;
}

int genpoisson_search_logsf(QuantileSearchState* s) {
    GenpoissonWork local;
    const int status = local_tails(s, GENPOISSON_LOG_SF, &local);
    *s->target_slot = local.log_sf;
    s->logit = local.log_cdf - local.log_sf;
    return status;
}

int genpoisson_check_mass(void* user, double k, double* log_pmf) {
    const GenpoissonWork* w = static_cast<const GenpoissonWork*>(user);
    if (!(k >= 0.0)) return 1;
    *log_pmf = log_mass(k, w->theta, w->eta);
    return *log_pmf == *log_pmf ? 0 : 1;
}

int genpoisson_search_start(QuantileSearchState* s) {
    s->start = static_cast<const GenpoissonWork*>(s->user)->mode_int;
    return 0;
}

int genpoisson_compute(GenpoissonWork* w) {
    const double theta = w->theta, eta = w->eta, x = w->x;
    // Negated tests, so that no number fails as well; infinities have no distribution.
    if (!(theta >= 0.0 && theta <= DBL_MAX_VALUE)) return 1;
    if (!(eta <= GENPOISSON_ETA_MAX)) return 1;
    if (!(eta >= 0.0)) return 1;
    if (!(x >= 0.0 && x <= DBL_MAX_VALUE)) return 1;
    if (eta < GENPOISSON_ETA_MIN && !(w->flags & GENPOISSON_CORRECTED)) return poisson_route(w);
    // theta = 0 is the point mass at 0, whose logarithms the formulas cannot carry.
    if (theta == 0.0) return 1;

    const double mean = theta / (1.0 - eta);
    w->mean = mean;
    w->var = mean / (1.0 - eta) / (1.0 - eta);
    w->sd = std::sqrt(w->var);

    const double n = std::floor(x);
    // A mass asked for alone takes the far form far out: the formula's x ln x terms carry
    // their rounding into the log mass (1e-6 at x = 1e9). Tail and quantile requests keep the
    // formula's mass, which only steers their sums.
    if (w->flags == GENPOISSON_LOG_MASS && n >= FAR_DENSITY_FROM) {
        FarMass f = far_mass_of(theta, eta);
        w->log_pmf = far_log_mass(&f, n);
    } else {
        w->log_pmf = log_mass(n, theta, eta);
    }
    if (w->flags == GENPOISSON_LOG_MASS && n >= 1.0) {
        // Both forms add terms of the size of n ln n and n |ln eta|; where those outgrow the
        // log mass (2e-8 of it lost at x = 2e9, theta = 5e8), Loader's form, whose terms
        // are of its own size.
        const double size = std::fabs(std::log(theta)) + theta + eta * n +
                            n * (std::fabs(std::log(theta + eta * n)) + std::fabs(std::log(n)) +
                                 std::fabs(std::log(eta)) + 1.0);
        if (size > SADDLE_MASS_FROM * std::fmax(1.0, std::fabs(w->log_pmf)))
            w->log_pmf = saddle_log_mass(n, theta, eta);
    }
    w->pmf = exp_or_raise(w->log_pmf);
    w->mode_int = find_mode(theta, eta, mean);

    int status = 0;
    if (w->flags & GENPOISSON_TAIL_FLAGS) status = tails(w);
    if (w->flags & GENPOISSON_LOWER_QUANTILE) {
        const int q = lower_quantile(w);
        if (q != 0) return q;
    }
    if (w->flags & GENPOISSON_UPPER_QUANTILE) {
        const int q = upper_quantile(w);
        if (q != 0) return q;
    }
    if ((w->flags & (GENPOISSON_MASS | GENPOISSON_LOG_MASS)) &&
        std::fabs(x - std::floor(x + 0.5)) > WHOLE_TOL) {
        w->pmf = 0.0;
        w->log_pmf = NUMERIC_LOG_ZERO;
    }
    return status;
}
