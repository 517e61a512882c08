#include "numerics/core/bessel_i.hpp"

#include <cmath>

#include "frame/elementary_math.hpp"
#include "numerics/core/log1p_expm1.hpp"
#include "numerics/core/special.hpp"
#include "platform/truncate.hpp"

// Abramowitz and Stegun 9.3.9 and 9.3.10.
const double debye_coefficients[77] = {
    // u_1
    0.125, -0.20833333333333334,
    // u_2
    0.0703125, -0.4010416666666667, 0.3342013888888889,
    // u_3
    0.0732421875, -0.8912109375, 1.8464626736111112, -1.0258125964506173,
    // u_4
    0.112152099609375, -2.3640869140625, 8.78912353515625, -11.207002616222994,
    4.669584423426247,
    // u_5
    0.22710800170898438, -7.368794359479632, 42.53499874538846, -91.81824154324002,
    84.63621767460073, -28.212072558200244,
    // u_6
    0.5725014209747314, -26.491430486951554, 218.1905117442116, -699.5796273761325,
    1059.9904525279999, -765.2524681411817, 212.57013003921713,
    // u_7
    1.7277275025844574, -108.09091978839466, 1200.9029132163525, -5305.646978613403,
    11655.393336864534, -13586.550006434138, 8061.722181737309, -1919.457662318407,
    // u_8
    6.074042001273483, -493.915304773088, 7109.514302489364, -41192.65496889755,
    122200.46498301746, -203400.17728041555, 192547.00123253153, -96980.59838863752,
    20204.29133096615,
    // u_9
    24.380529699556064, -2499.8304818112097, 45218.76898136273, -331645.1724845636,
    1268365.2733216248, -2813563.226586534, 3763271.297656404, -2998015.9185381066,
    1311763.6146629772, -242919.18790055133,
    // u_10
    110.01714026924674, -13886.08975371704, 308186.4046126624, -2785618.1280864547,
    13288767.166421818, -37567176.66076335, 66344512.27472903, -74105148.21153265,
    50952602.49266464, -19706819.118432228, 3284469.853072038,
    // u_11
    551.3358961220206, -84005.43360302408, 2243768.1779224495, -24474062.72573873,
    142062907.7975331, -495889784.2750303, 1106842816.8230145, -1621080552.1083372,
    1553596899.57058, -939462359.6815784, 325573074.18576574, -49329253.66450996,
};

namespace {

constexpr double LN_SQRT_2PI = 0.9189385332046728;
constexpr double TWO_PI = 6.283185307179586;
constexpr double LN2 = 0.6931471805599453;

// Power series: at most 100 terms, stopping once a term is negligible beside |l| + S.
constexpr int32_t SERIES_TERM_CAP = 100;
constexpr int32_t SERIES_CAP_REACHED = 99;
constexpr double SERIES_REL_TOL = 1.110223024625157e-17;

// Large-argument expansion: at most 50 terms, to a relative 1e-12 in the sum.
constexpr int32_t LARGE_X_TERM_CAP = 50;
constexpr double LARGE_X_REL_TOL = 1e-12;

// The recurrence's values are split before they pass this size.
constexpr double RECURRENCE_LIMIT = 1.3407807929943e154;

// Orders at or below this are reached by recurrence; the Debye expansion starts there.
constexpr double DEBYE_START_ORDER = 35.0;
constexpr int32_t DEBYE_START_INDEX = 35;

// Region seams: the series below x = 2, the series-started recurrence to x = 12, and the
// large-argument expansion from x = 17 for orders below 1.348 sqrt(x).
constexpr double SERIES_X_BELOW = 2.0;
constexpr double SERIES_START_X_MAX = 12.0;
constexpr double LARGE_X_FROM = 17.0;
constexpr double LARGE_X_ORDER_FACTOR = 1.348;

}  // namespace

int bessel_i_log(BesselIWork* w) {
    const double x = w->x;
    const double nu = w->order;
    w->not_converged = 0;
    w->scaled_form = 0;

    // 1. Invalid arguments. A NaN or an infinity has no finite logarithm to give either.
    if (!(nu >= 0.0) || !(x >= 0.0) || nu > DBL_MAX_VALUE || x > DBL_MAX_VALUE) {
        w->result = -DBL_MAX_VALUE;
        w->not_converged = 1;
        return 1;
    }
    // 2. I_0(0) = 1; every other order vanishes at 0.
    if (x == 0.0) {
        w->result = nu == 0.0 ? 0.0 : NUMERIC_LOG_ZERO;
        return 0;
    }

    w->half_x = x / 2.0;
    w->half_x_sq = w->half_x * w->half_x;
    w->order_int = truncate_to_i32(nu);
    w->order_frac = nu - std::trunc(nu);
    const double r = LARGE_X_ORDER_FACTOR * std::sqrt(x);

    double value;
    if (x < SERIES_X_BELOW || nu + 1.0 > w->half_x_sq) {
        // 3. Power series at the order itself.
        bessel_i_series(w, nu, &value);
    } else if (nu <= DEBYE_START_ORDER && (x < LARGE_X_FROM || nu >= r)) {
        // 4. Backward recurrence from two starting orders above nu.
        const double f = w->order_frac;
        if (x <= SERIES_START_X_MAX) {
            const int32_t m = truncate_to_i32(std::ceil(w->half_x_sq + 1.0));
            w->start_index = m;
            bessel_i_series(w, f + 1.0 + m, &w->log_upper);
            bessel_i_series(w, f + m, &w->log_lower);
            bessel_i_recurrence(w, &value);
        } else {
            w->start_index = DEBYE_START_INDEX;
            bessel_i_debye(w, f + 36.0, &w->log_upper);
            bessel_i_debye(w, f + 35.0, &w->log_lower);
            if (w->order_int == DEBYE_START_INDEX) {
                value = w->log_lower;
            } else {
                bessel_i_recurrence(w, &value);
            }
        }
    } else if (x >= LARGE_X_FROM && nu < r) {
        // 5. Large-argument expansion.
        bessel_i_large_x(w, &value);
    } else {
        // 6. Debye expansion at the order itself (nu > 35).
        bessel_i_debye(w, nu, &value);
    }
    w->result = value;
    return w->not_converged;
}

int bessel_i_series(BesselIWork* w, double mu, double* value) {
    w->work_order = mu;
    // (x/2)^2 may be 0 for the least subnormal x; ln(x/2) is then taken as ln x - ln 2.
    const double log_h = w->half_x > 0.0 ? std::log(w->half_x) : std::log(w->x) - LN2;

    // 1. l = ln((x/2)^mu / Gamma(mu + 1)).
    double l;
    if (mu < 15.0) {
        l = mu * log_h - log_gamma(mu + 1.0);
    } else {
        l = (log_h - std::log(mu + 1.0) + 1.0) * (mu + 0.5) - LN_SQRT_2PI -
            0.5 * (log_h - 1.0) - stirling_correction(mu + 1.0);
    }

    // 2. S = t_1 + t_2 + ..., t_k = t_(k-1) (x/2)^2 / (k (mu + k)).
    double t = 1.0;
    double s = 0.0;
    int32_t k = 0;
    while (k < SERIES_TERM_CAP && t > (std::fabs(l) + s) * SERIES_REL_TOL) {
        k = k + 1;
        t = t * w->half_x_sq / (k * (mu + k));
        s = s + t;
    }
    int status = 0;
    if (k >= SERIES_CAP_REACHED) {
        w->not_converged = 1;
        status = 1;
    }

    // 3. ln I = l + ln(1 + S).
    *value = l + log_one_plus(s);
    return status;
}

int bessel_i_debye(BesselIWork* w, double mu, double* value) {
    w->work_order = mu;
    const double z = w->x / mu;
    const double s = std::sqrt(1.0 + z * z);
    const double p = 1.0 / s;
    const double p_sq = p * p;

    // sum = 1 + u_1(p)/mu + ... + u_11(p)/mu^11, each u_k = p^k (c_0 + c_1 p^2 + ... + c_k p^2k).
    double sum = 1.0;
    double p_pow = 1.0;
    double mu_pow = 1.0;
    const double* c = debye_coefficients;
    for (int32_t k = 1; k <= BESSEL_I_DEBYE_TERMS; ++k) {
        p_pow = p_pow * p;
        mu_pow = mu_pow * mu;
        double u = c[k];
        for (int32_t j = k - 1; j >= 0; --j) u = u * p_sq + c[j];
        sum = sum + u * p_pow / mu_pow;
        c = c + (k + 1);
    }
    *value = mu * (s + std::log(z / (1.0 + s))) + std::log(sum) - 0.5 * std::log(TWO_PI * s * mu);
    return 0;
}

int bessel_i_recurrence(BesselIWork* w, double* value) {
    // 1. The pair (I at mu + 1, I at mu) relative to e^j, j the larger of the two logs.
    double j = std::fmax(w->log_upper, w->log_lower);
    double upper = w->log_upper >= w->log_lower ? 1.0 : exp_or_raise(w->log_upper - j);
    double lower = w->log_upper >= w->log_lower ? exp_or_raise(w->log_lower - j) : 1.0;

    // 2. I(mu - 1) = (2 mu/x) I(mu) + I(mu + 1), from the lower starting order down to nu.
    w->two_over_x = 2.0 / w->x;
    const double mu0 = w->order_frac + w->start_index;
    double factor = 2.0 * mu0 / w->x;
    const int32_t steps = w->start_index - w->order_int;
    for (int32_t i = 0; i < steps; ++i) {
        const double next = factor * lower + upper;
        upper = lower;
        lower = next;
        factor = factor - w->two_over_x;
        // 3. Keep the pair in range: the new value's binary exponent moves into j.
        if (next > RECURRENCE_LIMIT) {
            int32_t e;
            lower = split_fraction_exponent(next, &e);
            upper = scale_pow2(upper, -e);
            j = j + e * LN2;
        }
    }
    // 4. ln I_nu = ln(scaled I_nu) + j.
    *value = std::log(lower) + j;
    return 0;
}

int bessel_i_large_x(BesselIWork* w, double* value) {
    const double x = w->x;
    const double a4 = 4.0 * w->order * w->order;
    double h = (1.0 - a4) * 0.125 / x;
    double sum = 1.0 + h;
    int32_t j = 1;
    while (std::fabs(h) > std::fabs(sum) * LARGE_X_REL_TOL && j < LARGE_X_TERM_CAP) {
        const double odd = 2.0 * j + 1.0;
        h = h * (-0.125 / x) * (a4 - odd * odd) / (j + 1);
        sum = sum + h;
        j = j + 1;
    }
    int status = 0;
    if (j >= LARGE_X_TERM_CAP) {
        w->not_converged = 1;
        status = 1;
    }
    w->scaled_form = 1;
    *value = std::log(sum) - LN_SQRT_2PI - 0.5 * std::log(x) + x;
    return status;
}
