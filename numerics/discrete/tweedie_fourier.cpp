// Tweedie unit density by inverting the characteristic function: panels between successive
// zeros of the integrand, each by ten 100-point Gauss-Legendre rules, the partial sums
// accelerated by Sidi's W-algorithm; above p = 2.001 a three-point fit in phi' read instead.
#include <cmath>
#include <cstdint>

#include "frame/elementary_math.hpp"
#include "numerics/core/gauss_rule.hpp"
#include "numerics/core/special.hpp"
#include "numerics/discrete/tweedie.hpp"

namespace {

constexpr double PI = 3.141592653589793;
constexpr double SMALL = 1.053671212772351e-8;  // 2^-26.5
constexpr double DEFAULT_TOL = 1e-10;
constexpr double GUARD = 8.988465674311578e305;
constexpr int32_t PANEL_CAP = 100;
constexpr int32_t SUB_INTERVALS = 10;
constexpr double SADDLEPOINT_REACH = 1e-8;  // phi' below it: the saddlepoint limit
constexpr double LOG_TWO_PI = 1.8378770664093456;
constexpr double WIDE_TABLE_START = 0.9;
constexpr int32_t WIDE_TABLE_SUB_INTERVALS = 1;
// The table above power 10 takes one 100-point rule a panel: its node values agree with the
// ten-piece rule's to some 3e-13, the accuracy of the acceleration itself, at a tenth of the
// cost.
constexpr int32_t TABLE_SUB_INTERVALS = 1;
constexpr int32_t NEWTON_CAP = 10;
constexpr int32_t OUTWARD_CAP = 50;
constexpr int32_t BISECTION_CAP = 30;

// Parts of the mean-1 cumulant function at t for dispersion psi; stores the scratch fields.
struct Cumulant {
    double imag;  // I(t)
    double real;  // R(t)
};

Cumulant cumulant_at(double t, double psi, TweedieWork* w) {
    const double p = w->power;
    const double alpha = w->alpha;
    const double z = (1.0 - p) * t * psi;
    const double a = std::atan(z);
    const double root = 1.0 / std::sqrt(1.0 + z * z);
    const double r = pow_or_raise(root, alpha);
    w->phase_angle = a;
    w->modulus_root = root;
    w->modulus_power = r;
    Cumulant c;
    c.imag = std::sin(alpha * a) / (r * (2.0 - p) * psi);
    c.real = (std::cos(alpha * a) / r - 1.0) / ((2.0 - p) * psi);
    return c;
}

// Phase theta(t) = I(t) - t of the density integrand and its derivative.
void phase_at(double t, TweedieWork* w, double* theta, double* slope) {
    const double p = w->power;
    const Cumulant c = cumulant_at(t, w->unit_dispersion, w);
    *theta = c.imag - t;
    *slope = std::cos(w->phase_angle / (1.0 - p)) /
                 pow_or_raise(w->modulus_root, 1.0 / (1.0 - p)) -
             1.0;
}

// Integral of the density integrand over [a, b]: equal pieces (ten but for the table), 100
// points each.
double panel_integral(TweedieWork* w, double a, double b, int32_t pieces) {
    double total = 0.0;
    const double width = (b - a) / pieces;
    for (int32_t i = 0; i < pieces; ++i) {
        GaussRuleWork g{};
        double sum = 0.0;
        double value = 0.0;
        g.rule = GAUSS_LEGENDRE;
        g.n = GAUSS_MAX_POINTS;
        g.m = 1;
        g.sums = &sum;
        g.values = &value;
        g.integrand = tweedie_inversion_gauss_integrand;
        g.user = w;
        g.a = a + width * i;
        g.b = (i + 1 == pieces) ? b : a + width * (i + 1);
        gauss_integrate(&g);
        total += sum;
    }
    return total;
}

double next_zero(TweedieWork* w, double t_prev) {
    if (w->power > 2.0) return tweedie_zero_newton(w, t_prev);
    return tweedie_zero_bisect(w, t_prev, tweedie_inversion_kernel);
}

}  // namespace

double tweedie_inversion_kernel(double t, TweedieWork* w) {
    const Cumulant c = cumulant_at(t, w->unit_dispersion, w);
    double g = exp_or_raise(c.real) * std::cos(c.imag - t);
    if (w->power < 2.0) g -= w->zero_mass * std::cos(t);
    return g;
}

int tweedie_inversion_gauss_integrand(GaussRuleWork* g) {
    TweedieWork* w = static_cast<TweedieWork*>(g->user);
    g->values[0] = tweedie_inversion_kernel(g->x, w);
    return 0;
}

int tweedie_inversion_integrand(double t, void* user, double* value) {
    TweedieWork* w = static_cast<TweedieWork*>(user);
    if (!tweedie_spend(w, TWEEDIE_UNITS_CDF_POINT)) return 1;
    const double p = w->power;
    const double psi = w->inversion_psi != 0.0 ? w->inversion_psi
                                               : w->dispersion / pow_or_raise(w->mean, 2.0 - p);
    const double y2 = w->y / w->mean;
    double h;
    if (t > SMALL) {
        const Cumulant c = cumulant_at(t, psi, w);
        h = exp_or_raise(c.real) * (std::sin(c.imag) - std::sin(c.imag - t * y2)) / t;
    } else {
        h = y2;
    }
    if (p < 2.0) h -= w->zero_mass * std::cos(t);
    *value = h + SMALL * exp_or_raise(-t);
    return 0;
}

double tweedie_zero_newton(TweedieWork* w, double t_prev) {
    const double p = w->power;
    double target;
    double t;
    double theta = 0.0;
    double slope = 0.0;
    if (t_prev == 0.0) {
        target = -PI / 2.0;
        t = PI / 2.0;
        phase_at(t, w, &theta, &slope);
        if (std::fabs(slope) < SMALL) {
            const double phi_u = w->unit_dispersion;
            t = std::cbrt(2.0 * PI / (p * phi_u * phi_u));
        }
    } else {
        phase_at(t_prev, w, &theta, &slope);
        target = theta - PI;
        t = t_prev;
    }
    for (int32_t step = 0; step < NEWTON_CAP; ++step) {
        phase_at(t, w, &theta, &slope);
        const double residual = target - theta;
        t += (std::fabs(slope) < SMALL) ? 1.0 : residual / slope;
        if (std::fabs(residual) <= 1e-12) break;
    }
    return t;
}

double tweedie_zero_bisect(TweedieWork* w, double t_prev,
                           double (*kernel)(double t, TweedieWork* w)) {
    const double width = w->panel_width;
    double lo, hi;
    if (width != 0.0) {
        lo = t_prev + 0.1 * width;
        hi = t_prev + width;
    } else {
        lo = t_prev;
        hi = t_prev + std::fmin(1.0, 1.0 / w->unit_dispersion);
    }
    double g_lo = kernel(lo, w);
    double g_hi = kernel(hi, w);
    if (g_lo * g_hi > 0.0) {
        double s = (width == 0.0) ? hi : 0.2 * width;
        for (int32_t i = 0; i < OUTWARD_CAP && g_lo * g_hi > 0.0; ++i) {
            hi += s;
            s *= 1.1;
            g_hi = kernel(hi, w);
        }
    }
    double mid = 0.5 * (lo + hi);
    double g_mid = kernel(mid, w);
    double least = std::fmin(std::fabs(g_lo), std::fmin(std::fabs(g_mid), std::fabs(g_hi)));
    for (int32_t i = 0; i < BISECTION_CAP; ++i) {
        const bool left = g_lo * g_mid < 0.0;
        if (left && std::fabs(mid - lo) <= SMALL) break;
        if (g_mid * g_hi < 0.0 && std::fabs(mid - hi) <= SMALL) break;
        if (least <= 1e-10) break;
        const double next = left ? 0.5 * (lo + mid) : 0.5 * (mid + hi);
        if (next < mid) {
            hi = mid;
            g_hi = g_mid;
        } else {
            lo = mid;
            g_lo = g_mid;
        }
        mid = next;
        g_mid = kernel(next, w);
        least = std::fmin(least, std::fabs(g_mid));
    }
    return mid;
}

namespace {

// The inversion with panels of the given number of pieces. 0, or 1 when the work bound is
// spent.
int inversion_density(TweedieWork* w, int32_t pieces) {
    const int64_t panel_units = TWEEDIE_UNITS_PANEL * pieces / SUB_INTERVALS + 100;
    const double tol = (w->tolerance > 0.0) ? w->tolerance : DEFAULT_TOL;
    w->panel_width = 0.0;
    double t_prev = 0.0;
    double plain = 0.0;
    double s0 = 0.0;
    if (w->power < 2.0) {
        for (int32_t i = 0; i < 3; ++i) {
            if (!tweedie_spend(w, panel_units)) return 1;
            const double b = next_zero(w, t_prev);
            w->panel_width = b - t_prev;
            plain += panel_integral(w, t_prev, b, pieces);
            t_prev = b;
        }
        s0 = t_prev;
    }
    double m_tab[PANEL_CAP];
    double n_tab[PANEL_CAP];
    double x_tab[PANEL_CAP];
    double partial = 0.0;
    double estimate = 0.0;
    double e1 = 0.0;  // E_{k-1}
    double e2 = 0.0;  // E_{k-2}
    for (int32_t k = 0; k < PANEL_CAP; ++k) {
        if (!tweedie_spend(w, panel_units)) return 1;
        const double b = next_zero(w, t_prev);
        w->panel_width = b - t_prev;
        const double wk = panel_integral(w, t_prev, b, pieces);
        t_prev = b;
        if (std::fabs(wk) < 1e-15) break;
        partial += wk;
        x_tab[k] = 1.0 / (b - s0);
        m_tab[k] = partial / wk;
        n_tab[k] = 1.0 / wk;
        bool overflow = false;
        for (int32_t j = k - 1; j >= 0; --j) {
            const double delta = x_tab[j] - x_tab[k];
            const double limit = std::fmin(std::fabs(delta), 0.99) * GUARD;
            if (0.1 * std::fmax(std::fabs(m_tab[j]), std::fabs(m_tab[j + 1])) > limit ||
                0.1 * std::fmax(std::fabs(n_tab[j]), std::fabs(n_tab[j + 1])) > limit) {
                overflow = true;
                break;
            }
            m_tab[j] = (m_tab[j] - m_tab[j + 1]) / delta;
            n_tab[j] = (n_tab[j] - n_tab[j + 1]) / delta;
        }
        if (overflow) break;
        estimate = m_tab[0] / n_tab[0];
        if (k >= 2 &&
            (std::fabs(estimate - e1) + std::fabs(estimate - e2)) / std::fabs(estimate) < tol)
            break;
        e2 = e1;
        e1 = estimate;
    }
    w->unit_density = (plain + estimate) / PI;
    // A cancelled estimate is no density: report it as none rather than a log of no number.
    if (w->unit_density > 0.0) {
        w->log_unit_density = std::log(w->unit_density);
    } else {
        w->unit_density = 0.0;
        w->log_unit_density = NUMERIC_LOG_ZERO;
    }
    return 0;
}

}  // namespace

int tweedie_inversion_density(TweedieWork* w) {
    // So small a phi' that the integrand's oscillations defeat the quadrature (its error
    // reaches 1e-8 at phi' = 1e-10 and every digit further down): the unit density is its
    // saddlepoint limit at the mean, ln f* = -ln(2 pi phi')/2 + phi' p (p - 3)/24 + O((p^2 phi')^2),
    // the last a few 1e-9 at most here (at power 50), below the grids' own error.
    const double p = w->power;
    const double phi_u = w->unit_dispersion;
    if (phi_u <= SADDLEPOINT_REACH) {
        w->log_unit_density = -0.5 * (std::log(phi_u) + LOG_TWO_PI) + phi_u * p * (p - 3.0) / 24.0;
        w->unit_density = exp_or_raise(w->log_unit_density);
        return 0;
    }
    return inversion_density(w, SUB_INTERVALS);
}

void tweedie_keep_caches(TweedieWork* to, const TweedieWork* from) {
    to->deviance_key_mean = from->deviance_key_mean;
    to->deviance_key_power = from->deviance_key_power;
    to->deviance_log_mean = from->deviance_log_mean;
    to->deviance_log_r1 = from->deviance_log_r1;
    to->deviance_r1_mean = from->deviance_r1_mean;
    to->deviance_log_r2 = from->deviance_log_r2;
    to->deviance_r2_mean = from->deviance_r2_mean;
    to->fit_power = from->fit_power;
    to->fit_a = from->fit_a;
    to->fit_b = from->fit_b;
    to->fit_c = from->fit_c;
    if (from->table_power != 0.0 && to->table_power != from->table_power) {
        to->table_power = from->table_power;
        for (int32_t k = 0; k < TWEEDIE_TABLE_NODES; ++k) to->table_values[k] = from->table_values[k];
    }
}

namespace {

// Chebyshev node k (first kind, ascending) of [0, reach].
double table_node(int32_t k, double reach) {
    return 0.5 * reach * (1.0 - std::cos((2.0 * k + 1.0) * PI / (2.0 * TWEEDIE_TABLE_NODES)));
}

// f* sqrt(phi') at the nodes by the inversion, for the record's power. 0, or 1 when the work
// bound is spent (the table is then not kept).
int fill_table(TweedieWork* w, double reach) {
    for (int32_t k = 0; k < TWEEDIE_TABLE_NODES; ++k) {
        TweedieWork c = *w;
        c.unit_dispersion = table_node(k, reach);
        if (inversion_density(&c, TABLE_SUB_INTERVALS) != 0) return 1;
        w->table_values[k] = c.unit_density * std::sqrt(c.unit_dispersion);
    }
    w->table_power = w->power;
    return 0;
}

// The unit density from the table: the barycentric form of the interpolant through the
// nodes (weights (-1)^k sin((2k + 1) pi / 2n) for points of the first kind).
void density_from_table(TweedieWork* w, double reach) {
    const double x = w->unit_dispersion;
    double num = 0.0;
    double den = 0.0;
    for (int32_t k = 0; k < TWEEDIE_TABLE_NODES; ++k) {
        const double node = table_node(k, reach);
        const double weight = (k % 2 == 0 ? 1.0 : -1.0) *
                              std::sin((2.0 * k + 1.0) * PI / (2.0 * TWEEDIE_TABLE_NODES));
        const double d = x - node;
        if (d == 0.0) {
            num = w->table_values[k];
            den = 1.0;
            break;
        }
        num += weight / d * w->table_values[k];
        den += weight / d;
    }
    w->unit_density = num / den / std::sqrt(x);
    if (w->unit_density > 0.0) {
        w->log_unit_density = std::log(w->unit_density);
    } else {
        w->unit_density = 0.0;
        w->log_unit_density = NUMERIC_LOG_ZERO;
    }
}

// The wide-dispersion table above 2: ln f* at Chebyshev nodes of ln phi' on [ln 0.9, ln 1e3],
// where ln f* is smooth enough that 24 nodes keep 1e-11.
double wide_coordinate(double phi_u) {
    const double a = std::log(WIDE_TABLE_START);
    return 2.0 * (std::log(phi_u) - a) / (std::log(TWEEDIE_WIDE_INVERSION_REACH) - a) - 1.0;
}

// Chebyshev points of the first kind on [-1, 1], ascending, and their barycentric weights
// (up to a common factor), by rotation from the first angle.
struct WideNodes {
    double x[TWEEDIE_TABLE_NODES];
    double weight[TWEEDIE_TABLE_NODES];
};

void wide_nodes(WideNodes* n) {
    const double half = PI / (2.0 * TWEEDIE_TABLE_NODES);
    const double step_cos = std::cos(2.0 * half);
    const double step_sin = std::sin(2.0 * half);
    double c = std::cos(half);
    double s = std::sin(half);
    for (int32_t k = 0; k < TWEEDIE_TABLE_NODES; ++k) {
        n->x[k] = -c;
        n->weight[k] = (k % 2 == 0 ? -1.0 : 1.0) * s;
        const double next = c * step_cos - s * step_sin;
        s = s * step_cos + c * step_sin;
        c = next;
    }
}

int fill_wide_table(TweedieWork* w) {
    const double a = std::log(WIDE_TABLE_START);
    const double b = std::log(TWEEDIE_WIDE_INVERSION_REACH);
    WideNodes nodes;
    wide_nodes(&nodes);
    for (int32_t k = 0; k < TWEEDIE_TABLE_NODES; ++k) {
        const double x = nodes.x[k];
        TweedieWork c = *w;
        c.unit_dispersion = std::exp(a + 0.5 * (x + 1.0) * (b - a));
        if (inversion_density(&c, WIDE_TABLE_SUB_INTERVALS) != 0) return 1;
        w->table_values[k] = c.log_unit_density;
    }
    w->table_power = w->power;
    return 0;
}

void density_from_wide_table(TweedieWork* w) {
    WideNodes nodes;
    wide_nodes(&nodes);
    const double x = wide_coordinate(w->unit_dispersion);
    double num = 0.0;
    double den = 0.0;
    for (int32_t k = 0; k < TWEEDIE_TABLE_NODES; ++k) {
        const double d = x - nodes.x[k];
        if (d == 0.0) {
            num = w->table_values[k];
            den = 1.0;
            break;
        }
        num += nodes.weight[k] / d * w->table_values[k];
        den += nodes.weight[k] / d;
    }
    w->log_unit_density = num / den;
    w->unit_density = exp_or_raise(w->log_unit_density);
}

}  // namespace

int tweedie_make_wide_table(TweedieWork* w) {
    if (w->no_grid != 0) return 0;
    const double p = w->power;
    const double q = std::fabs(p - 2.0) < w->window ? 2.0 + w->window : p;
    if (!(q > 2.0 && q <= 2.1) || w->table_power == q) return 0;
    TweedieWork c = *w;
    c.power = q;
    c.alpha = (2.0 - q) / (1.0 - q);
    if (fill_wide_table(&c) != 0) return 1;
    w->table_power = c.table_power;
    for (int32_t k = 0; k < TWEEDIE_TABLE_NODES; ++k) w->table_values[k] = c.table_values[k];
    return 0;
}

int tweedie_make_inversion_table(TweedieWork* w) {
    const double p = w->power;
    if (!(p > TWEEDIE_TABLE_POWER) || w->table_power == p) return 0;
    return fill_table(w, 0.14 / (p - 2.0));
}

int tweedie_density_inversion(TweedieWork* w) {
    const double p = w->power;
    // Above power 10 inside a distribution function: the inversion's own accuracy at the
    // cost of one making per power rather than one inversion per point.
    const double reach = 0.14 / (p - 2.0);
    if (w->use_inversion_table != 0 && p > TWEEDIE_TABLE_POWER && w->unit_dispersion <= reach) {
        if (w->table_power != p && fill_table(w, reach) != 0) return 1;
        density_from_table(w, reach);
        return 0;
    }
    // Powers near 2 with phi' above 0.9: the inversion at phi' itself (the fit is made for
    // small dispersions); beyond phi' = 1e3 it errs by 1e-8 and more, and refuses. Inside a
    // distribution function above 2 the same from its table, made once per power (an
    // inversion at every point of an integral would spend the work bound many times over).
    if (tweedie_wide_dispersion(w)) {
        if (w->unit_dispersion > TWEEDIE_WIDE_INVERSION_REACH) return 1;
        if (p > 2.0 && tweedie_for_distribution(w)) {
            if (w->table_power != p && fill_wide_table(w) != 0) return 1;
            density_from_wide_table(w);
            return 0;
        }
        return tweedie_inversion_density(w);
    }
    if (w->no_fit_cache != 0 || p < 2.001) return tweedie_inversion_density(w);
    const double phi0 = 1e-7;
    const double phi2 = 0.07 / (p - 2.0);
    const double phi1 = 0.5 * (phi0 + phi2);
    const double phis[3] = {phi0, phi1, phi2};
    // Fits L(phi) = A + B / (1 + C phi) through the three points of the copy's power.
    // 0, or 1 when the work bound is spent (nothing is then written).
    auto fit = [&](double power, double* a_out, double* b_out, double* c_out) {
        double l[3];
        for (int32_t i = 0; i < 3; ++i) {
            TweedieWork c = *w;
            c.power = power;
            c.alpha = (2.0 - power) / (1.0 - power);
            if (power < 2.0) c.zero_mass = exp_or_raise(-1.0 / ((2.0 - power) * phis[i]));
            c.unit_dispersion = phis[i];
            if (tweedie_inversion_density(&c) != 0) return 1;
            l[i] = 0.5 * std::log(phis[i]) + c.log_unit_density;
        }
        const double m = (phi0 - phi1) / (l[0] - l[1]);
        const double n = (phi0 - phi2) / (l[0] - l[2]);
        const double cc = (1.0 - m / n) / (phi2 * m / n - phi1);
        const double bb = (-1.0 - phi0 * cc) * (1.0 + phi1 * cc) / m / cc;
        *a_out = l[1] - bb / (1.0 + phi1 * cc);
        *b_out = bb;
        *c_out = cc;
        return 0;
    };
    if (std::fabs(p - w->fit_power) > 1e-4 && w->keep_fit == 0) {
        if (fit(p, &w->fit_a, &w->fit_b, &w->fit_c) != 0) return 1;
        w->fit_power = p;
    }
    if ((w->flags & TWEEDIE_D_POWER) && p != w->fit_power_shifted) {
        if (fit(p + 1e-4, &w->fit_a_shifted, &w->fit_b_shifted, &w->fit_c_shifted) != 0) return 1;
        w->fit_power_shifted = p;
    }
    const double phi_u = w->unit_dispersion;
    w->log_unit_density = w->fit_a - 0.5 * std::log(phi_u) + w->fit_b / (1.0 + phi_u * w->fit_c);
    w->unit_density = exp_or_raise(w->log_unit_density);
    return 0;
}
