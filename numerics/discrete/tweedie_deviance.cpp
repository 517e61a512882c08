// Unit deviance of the Tweedie family, d(y, mu) = 2 (y R1 + R2) with
//   R1 = (y^(1-p) - mu^(1-p)) / (1-p),  R2 = (mu^(2-p) - y^(2-p)) / (2-p),
// and its derivatives in p and mu. Close to p = 1 and p = 2 the quotients are replaced by
// their Taylor series in p - 1 and p - 2, where the closed forms cancel.
#include <cmath>
#include <cstdint>

#include "frame/elementary_math.hpp"
#include "numerics/core/log1p_expm1.hpp"
#include "numerics/core/special.hpp"
#include "numerics/discrete/tweedie.hpp"

namespace {

constexpr double SERIES_BAND = 1.0536712127723511e-7;     // 2^-23.18: Taylor series inside
constexpr double LOG_ONE_PLUS_FLOOR = -0.9999999999999998;
constexpr double LOG_DBL_MAX = 709.782712893384;
constexpr double HUGE_NEGATIVE = -1.3407807929943e154;
constexpr double DOUBLE_EPSILON = 1.1102230246251565e-16;
// Relative error of ln f, from the deviance's rounding, beyond which d is formed from y/mu - 1.
constexpr double SMALL_DISPERSION_REL = 1e-11;

}  // namespace

int tweedie_deviance(TweedieWork* w) {
    const double y = w->y;
    const double mu = w->mean;
    const double p = w->power;
    const double phi = w->dispersion;
    const double t = tweedie_log_y(w);
    // The terms in mu and p alone are those of the last call at this mean and power.
    const bool known = w->deviance_key_mean == mu && w->deviance_key_power == p;
    const double u = known ? w->deviance_log_mean : std::log(mu);
    if (!known) w->deviance_key_mean = 0.0;  // no key over terms half rewritten

    // The size of the terms that cancel in R1 and R2 (0: a series band, where they do not).
    double cancelled = 0.0;
    // R1 with its p-derivative O1 and mu-derivative V1.
    double r1, o1, v1;
    if (std::fabs(1.0 - p) < SERIES_BAND) {
        const double e = p - 1.0;
        r1 = t * (1.0 - e * t / 2.0 + e * e * t * t / 6.0) -
             u * (1.0 - e * u / 2.0 + e * e * u * u / 6.0);
        o1 = t * t * (e * t / 3.0 - 0.5) + u * u * (0.5 - e * u / 3.0);
        v1 = (e * u * (1.0 - e * u / 2.0) - 1.0) / mu;
    } else {
        if (p - 2.0 < LOG_ONE_PLUS_FLOOR) return 1;
        const double log_pm1 = known ? w->deviance_log_r1 : log_one_plus(p - 2.0);
        // mu^(1-p) / (p-1)
        const double a = known ? w->deviance_r1_mean : exp_or_raise(-(p - 1.0) * u - log_pm1);
        w->deviance_log_r1 = log_pm1;
        w->deviance_r1_mean = a;
        const double eb = -(p - 1.0) * t - log_pm1;
        const double b = eb > LOG_DBL_MAX ? HUGE_NEGATIVE : -exp_or_raise(eb);  // y^(1-p)/(1-p)
        r1 = b + a;
        cancelled += y * (std::fabs(a) + std::fabs(b));
        o1 = r1 / (1.0 - p) - a * u - b * t;
        v1 = (w->flags & TWEEDIE_D_MEAN) ? -pow_or_raise(mu, -p) : 0.0;
    }

    // R2 with its p-derivative D2 and mu-derivative B2.
    double r2, d2, b2;
    if (std::fabs(2.0 - p) < SERIES_BAND) {
        const double g = p - 2.0;
        const double e = -g / 2.0;
        const double f = e + g * g * u / 6.0;
        const double gg = 1.0 + u * f;
        r2 = u * gg - t * (1.0 + t * (e + g * g * t / 6.0));
        d2 = u * u * (g * u / 3.0 - 0.5) + t * t * (0.5 - g * t / 3.0);
        // d/dmu of u G, G = 1 + u F: G/mu + u (F/mu + u g^2 / (6 mu)), the series of mu^(1-p).
        b2 = u * (f / mu + (g * g / (6.0 * mu)) * u) + gg / mu;
    } else {
        double h, j;
        if (p > 2.0) {
            if (p - 3.0 < LOG_ONE_PLUS_FLOOR) return 1;
            const double log_pm2 = known ? w->deviance_log_r2 : log_one_plus(p - 3.0);
            h = known ? w->deviance_r2_mean : -exp_or_raise(-((p - 2.0) * u + log_pm2));
            j = -exp_or_raise(-((p - 2.0) * t + log_pm2));
            w->deviance_log_r2 = log_pm2;
        } else {
            if (1.0 - p < LOG_ONE_PLUS_FLOOR) return 1;
            const double log_2mp = known ? w->deviance_log_r2 : log_one_plus(1.0 - p);
            h = known ? w->deviance_r2_mean : exp_or_raise(-((p - 2.0) * u + log_2mp));
            j = exp_or_raise(-((p - 2.0) * t + log_2mp));
            w->deviance_log_r2 = log_2mp;
        }
        w->deviance_r2_mean = h;
        r2 = h - j;
        cancelled = cancelled > 0.0 ? cancelled + std::fabs(h) + std::fabs(j) : 0.0;
        d2 = r2 / (2.0 - p) + t * j - u * h;
        b2 = (w->flags & TWEEDIE_D_MEAN) ? pow_or_raise(mu, 1.0 - p) : 0.0;
    }

    w->deviance_log_mean = u;
    w->deviance_key_mean = mu;
    w->deviance_key_power = p;
    double d = 2.0 * (y * r1 + r2);
    // At small dispersions the terms' rounding, multiplied by 1/(2 phi), is no longer small
    // beside ln f (3e-6 of it at phi 1e-9, p 1.05): there d comes from y/mu - 1 = e through
    // d = 2 mu^(2-p) ((1 + e) expm1((1-p) L)/(1-p) - expm1((2-p) L)/(2-p)), L = ln(1 + e), whose
    // two terms are of the size of e rather than of 1/(p - 1).
    if (cancelled > 0.0 && y > 0.0) {
        if (2.0 * cancelled * DOUBLE_EPSILON >
            SMALL_DISPERSION_REL * std::fmax(2.0 * phi, std::fabs(d))) {
            const double e = (y - mu) / mu;
            if (e > -1.0) {
                const double l = log_one_plus(e);
                const double m2p = exp_or_raise((2.0 - p) * u);
                const double exact = 2.0 * m2p *
                                     ((1.0 + e) * exp_minus_one((1.0 - p) * l) / (1.0 - p) -
                                      exp_minus_one((2.0 - p) * l) / (2.0 - p));
                if (std::isfinite(exact)) d = exact;
            }
        }
    }
    w->deviance = d;
    w->log_deviance_factor = -d / (2.0 * phi);
    w->deviance_factor = exp_or_raise(w->log_deviance_factor);
    if (w->flags & TWEEDIE_D_POWER) {
        w->deviance_dpower = 2.0 * (y * o1 + d2);
        w->deviance_factor_dpower = -0.5 * w->deviance_dpower / phi * w->deviance_factor;
    }
    if (w->flags & TWEEDIE_D_MEAN) {
        w->deviance_dmean = 2.0 * (y * v1 + b2);
        w->deviance_factor_dmean = -0.5 * w->deviance_dmean / phi * w->deviance_factor;
    }
    if (w->flags & TWEEDIE_D_DISPERSION) {
        w->deviance_factor_ddispersion = w->deviance_factor * d / (2.0 * phi * phi);
    }
    return 0;
}

// ---- Score: derivatives of density and log density in phi, mu and p ----

namespace {

constexpr double SCORE_CLAMP = 5.643803094122288e102;
constexpr int32_t MOMENT_TERM_CAP = 5000;
constexpr double MOMENT_DROP = 40.0;

// ln W_j of the Poisson-gamma series of the unit density.
double series_log_term(const TweedieWork* w, double j) {
    const double p = w->power;
    const double a = w->alpha;
    return j * (a * std::log(p - 1.0) - std::log(2.0 - p) - (1.0 - a) * std::log(w->unit_dispersion)) -
           log_gamma(j + 1.0) - log_gamma(-a * j);
}

void assemble_dispersion(TweedieWork* w) {
    const double phi = w->dispersion;
    w->log_density_ddispersion = 0.5 * w->deviance / (phi * phi) + w->log_unit_density_ddispersion;
    w->density_ddispersion = w->density * w->log_density_ddispersion;
}

void assemble_power(TweedieWork* w) {
    w->log_density_dpower = w->log_unit_density_dpower - 0.5 * w->deviance_dpower / w->dispersion;
    w->density_dpower = w->density * w->log_density_dpower;
}

void assemble_mean(TweedieWork* w) {
    w->log_density_dmean = -0.5 * w->deviance_dmean / w->dispersion;
    w->density_dmean = w->density * w->log_density_dmean;
}

void assemble_requested(TweedieWork* w) {
    if (w->flags & TWEEDIE_D_DISPERSION) assemble_dispersion(w);
    if (w->flags & TWEEDIE_D_POWER) assemble_power(w);
    if (w->flags & TWEEDIE_D_MEAN) assemble_mean(w);
}

void clamp_scores(TweedieWork* w) {
    w->log_density_ddispersion = std::fmin(std::fmax(w->log_density_ddispersion, -SCORE_CLAMP), SCORE_CLAMP);
    w->log_density_dpower = std::fmin(std::fmax(w->log_density_dpower, -SCORE_CLAMP), SCORE_CLAMP);
    w->log_density_dmean = std::fmin(std::fmax(w->log_density_dmean, -SCORE_CLAMP), SCORE_CLAMP);
}


// ln sum j W_j outward from the largest term, within 40 of the first term.
double series_log_moment(const TweedieWork* w) {
    const double p = w->power;
    int64_t j0 = static_cast<int64_t>(1.0 / ((2.0 - p) * w->unit_dispersion) + 0.5);
    if (j0 <= 0) j0 = 1;
    const double first = std::log(static_cast<double>(j0)) + series_log_term(w, static_cast<double>(j0));
    double s = first;
    for (int64_t j = j0 - 1; j >= 1; --j) {
        const double term = std::log(static_cast<double>(j)) + series_log_term(w, static_cast<double>(j));
        if (!(term > first - MOMENT_DROP)) break;
        s = log_add_exp(s, term);
    }
    for (int64_t j = j0 + 1; j - j0 < MOMENT_TERM_CAP; ++j) {
        const double term = std::log(static_cast<double>(j)) + series_log_term(w, static_cast<double>(j));
        if (!(term > first - MOMENT_DROP)) break;
        s = log_add_exp(s, term);
    }
    return s;
}

int score_series_below(TweedieWork* w) {
    const double p = w->power;
    const double phi_u = w->unit_dispersion;
    if (w->flags & TWEEDIE_D_DISPERSION) {
        if (std::fabs(1.0 - p) < SERIES_BAND || std::fabs(2.0 - p) < SERIES_BAND) return 2;
        w->log_series_moment = series_log_moment(w);
        const double m = exp_or_raise(w->log_series_moment - w->log_series_sum);
        const double l_phi = ((1.0 / (2.0 - p) - 1.0 / (1.0 - p)) / (phi_u * phi_u) +
                              m * (w->alpha - 1.0) / phi_u) /
                             pow_or_raise(w->y, 2.0 - p);
        w->log_unit_density_ddispersion = l_phi;
        w->unit_density_ddispersion = l_phi * w->unit_density;
        assemble_dispersion(w);
    }
    if (w->flags & TWEEDIE_D_POWER) {
        const double h = 1e-5 * p;
        TweedieWork c = *w;
        c.power = p + h;
        tweedie_set_derived(&c);
        if (tweedie_series_below_two(&c) != 0) return 2;
        w->unit_density_dpower = (c.unit_density - w->unit_density) / h;
        w->log_unit_density_dpower = (c.log_unit_density - w->log_unit_density) / h;
        assemble_power(w);
    }
    if (w->flags & TWEEDIE_D_MEAN) assemble_mean(w);
    return 0;
}

int score_inversion(TweedieWork* w) {
    if (w->flags & (TWEEDIE_D_DISPERSION | TWEEDIE_D_POWER)) {
        const double phi_u = w->unit_dispersion;
        const double t = std::log(w->y);
        const double q = 1.0 + w->fit_c * phi_u;
        const double e = w->fit_b * w->fit_c / (q * q) + 0.5 / phi_u;  // -d ln f* / d phi'
        const double l_phi = -pow_or_raise(w->y, w->power - 2.0) * e;
        w->log_unit_density_ddispersion = l_phi;
        w->unit_density_ddispersion = l_phi * w->unit_density;
        if (w->flags & TWEEDIE_D_POWER) {
            // The shifted fit gives ln f* at power + 1e-4 and the same phi'; the difference is
            // taken in logs, as the derivative it stands for is one of ln f*.
            const double log_r = w->fit_a_shifted - 0.5 * std::log(phi_u) +
                                 w->fit_b_shifted / (1.0 + w->fit_c_shifted * phi_u);
            const double l_p = (log_r - w->log_unit_density) / 1e-4 - phi_u * e * t;
            w->log_unit_density_dpower = l_p;
            w->unit_density_dpower = w->unit_density * l_p;
        }
    }
    if (w->no_fit_cache != 0) return tweedie_numeric_derivatives(w) != 0 ? 2 : 0;
    assemble_requested(w);
    return 0;
}

// The interpolated density's p-derivative (left by the density near two) is already the total
// one, phi' moving with p; the phi-derivative is a difference on a copy whose deviance factor
// is taken at phi + h as well, so that it is one of ln f* alone.
int score_near_two(TweedieWork* w) {
    if (w->flags & (TWEEDIE_D_DISPERSION | TWEEDIE_D_POWER)) {
        const double phi = w->dispersion;
        const double h = 5e-5 * std::fmax(1.0, phi);
        TweedieWork c = *w;
        c.dispersion = phi + h;
        tweedie_set_derived(&c);
        const int32_t m = tweedie_select_method(&c);
        if (m > TWEEDIE_METHOD_GRID) return 1;
        if (tweedie_deviance(&c) != 0) return 1;
        if (tweedie_run_method(&c, m) != 0) return 1;
        w->log_unit_density_ddispersion = (c.log_unit_density - w->log_unit_density) / h;
        w->unit_density_ddispersion = (c.unit_density - w->unit_density) / h;
        if (w->flags & TWEEDIE_D_DISPERSION) assemble_dispersion(w);
        if (w->flags & TWEEDIE_D_POWER) assemble_power(w);
    }
    if (w->flags & TWEEDIE_D_MEAN) assemble_mean(w);
    return 0;
}

int score_gamma(TweedieWork* w) {
    const double phi_u = w->unit_dispersion;
    double psi = 0.0;
    // Without the digamma function no derivative is formed.
    if (digamma(1.0 / phi_u, &psi) != 0) return 1;
    const double t = std::log(w->y);
    const double h = psi + std::log(phi_u);
    const double k = h / (phi_u * phi_u);
    const double e = (w->power - 2.0) * t;
    const double c = e >= LOG_DBL_MAX ? 0.0 : pow_or_raise(w->y, w->power - 2.0);
    const double l = w->unit_density > 0.0 ? k * w->unit_density : 0.0;
    w->unit_density_ddispersion = l * c;
    w->unit_density_dpower = l * t * phi_u;
    w->log_unit_density_ddispersion = c * k;
    w->log_unit_density_dpower = t * phi_u * k;
    assemble_requested(w);
    return 0;
}

}  // namespace

int tweedie_score(TweedieWork* w) {
    int st = 0;
    switch (w->method) {
    case TWEEDIE_METHOD_SERIES_BELOW:
        st = score_series_below(w);
        break;
    case TWEEDIE_METHOD_INVERSION:
        st = score_inversion(w);
        break;
    case TWEEDIE_METHOD_NEAR_TWO:
        st = score_near_two(w);
        break;
    case TWEEDIE_METHOD_GAMMA:
        st = score_gamma(w);
        break;
    default:
        st = tweedie_numeric_derivatives(w);
        break;
    }
    clamp_scores(w);
    return st;
}

int tweedie_numeric_derivatives(TweedieWork* w) {
    if (w->flags & (TWEEDIE_D_DISPERSION | TWEEDIE_D_POWER)) {
        const double phi = w->dispersion;
        const double h = 5e-5 * std::fmax(1.0, phi);
        TweedieWork c = *w;
        c.dispersion = phi + h;
        tweedie_set_derived(&c);
        const int32_t m = tweedie_select_method(&c);
        if (m > TWEEDIE_METHOD_GRID) return 1;
        if (tweedie_run_method(&c, m) != 0) return 1;
        w->log_unit_density_ddispersion = (c.log_unit_density - w->log_unit_density) / h;
        w->unit_density_ddispersion = (c.unit_density - w->unit_density) / h;
        assemble_dispersion(w);
    }
    if (w->flags & TWEEDIE_D_POWER) {
        const double p = w->power;
        const bool record_fit = w->method == TWEEDIE_METHOD_INVERSION;
        const double k = (record_fit ? 0.001 : 1e-5) * p;
        TweedieWork c = *w;
        c.power = p + k;
        tweedie_set_derived(&c);
        const int32_t m = tweedie_select_method(&c);
        const double phi_q = c.unit_dispersion;
        double log_q = 0.0;
        if (record_fit || (m == TWEEDIE_METHOD_INVERSION && p == w->fit_power)) {
            log_q = w->fit_a_shifted - 0.5 * std::log(phi_q) +
                    w->fit_b_shifted / (1.0 + w->fit_c_shifted * phi_q);
        } else if (m == TWEEDIE_METHOD_INVERSION) {
            if (tweedie_density_inversion(&c) != 0) return 2;
            log_q = c.log_unit_density;
            w->fit_a_shifted = c.fit_a;
            w->fit_b_shifted = c.fit_b;
            w->fit_c_shifted = c.fit_c;
        } else {
            if (tweedie_run_method(&c, m) != 0) return 1;
            log_q = c.log_unit_density;
        }
        w->unit_density_dpower = (c.unit_density - w->unit_density) / k;
        w->log_unit_density_dpower = (log_q - w->log_unit_density) / k;
        assemble_power(w);
    }
    if (w->flags & TWEEDIE_D_MEAN) assemble_mean(w);
    clamp_scores(w);
    return 0;
}
