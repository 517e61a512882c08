// Unit deviance of the Tweedie family, d(y, mu) = 2 (y R1 + R2) with
//   R1 = (y^(1-p) - mu^(1-p)) / (1-p),  R2 = (mu^(2-p) - y^(2-p)) / (2-p),
// and its derivatives in p and mu. Close to p = 1 and p = 2 the quotients are replaced by
// their Taylor series in p - 1 and p - 2, where the closed forms cancel.
#include <cmath>

#include "frame/elementary_math.hpp"
#include "numerics/core/log1p_expm1.hpp"
#include "numerics/discrete/tweedie.hpp"

namespace {

constexpr double SERIES_BAND = 1.0536712127723511e-7;     // 2^-23.18: Taylor series inside
constexpr double LOG_ONE_PLUS_FLOOR = -0.9999999999999998;
constexpr double LOG_DBL_MAX = 709.782712893384;
constexpr double HUGE_NEGATIVE = -1.3407807929943e154;

}  // namespace

int tweedie_deviance(TweedieWork* w) {
    const double y = w->y;
    const double mu = w->mean;
    const double p = w->power;
    const double phi = w->dispersion;
    const double t = std::log(y);
    const double u = std::log(mu);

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
        const double log_pm1 = log_one_plus(p - 2.0);
        const double a = exp_or_raise(-(p - 1.0) * u - log_pm1);   // mu^(1-p) / (p-1)
        const double eb = -(p - 1.0) * t - log_pm1;
        const double b = eb > LOG_DBL_MAX ? HUGE_NEGATIVE : -exp_or_raise(eb);  // y^(1-p)/(1-p)
        r1 = b + a;
        o1 = r1 / (1.0 - p) - a * u - b * t;
        v1 = -pow_or_raise(mu, -p);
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
            const double log_pm2 = log_one_plus(p - 3.0);
            h = -exp_or_raise(-((p - 2.0) * u + log_pm2));
            j = -exp_or_raise(-((p - 2.0) * t + log_pm2));
        } else {
            if (1.0 - p < LOG_ONE_PLUS_FLOOR) return 1;
            const double log_2mp = log_one_plus(1.0 - p);
            h = exp_or_raise(-((p - 2.0) * u + log_2mp));
            j = exp_or_raise(-((p - 2.0) * t + log_2mp));
        }
        r2 = h - j;
        d2 = r2 / (2.0 - p) + t * j - u * h;
        b2 = pow_or_raise(mu, 1.0 - p);
    }

    const double d = 2.0 * (y * r1 + r2);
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
