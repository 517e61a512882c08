// Tweedie tails above power 2 from the law's own structure: Y is c Z, where Z is a positive
// stable variable of index a = (p-2)/(p-1) and scale lambda^(1/a), exponentially tilted by
// e^-z (lambda = mu^(2-p) / (phi (p-2)), c = (p-1) phi mu^(p-1)). By Kanter's form of the
// stable law, P(lambda^(1/a) S <= z) is the mean over theta in (0, pi) of exp(-K z^-(p-2)),
// K = A(theta) lambda^(p-1); with the tilt, in w = K z^-(p-2),
//   F(y) = e^lambda / pi  int_0^pi int_W^inf  h dw dtheta,   S(y) the same over (0, W),
// where h = exp(-w - (K/w)^(1/(p-2))) and W = K (y/c)^-(p-2). Every integrand is positive, so
// each tail keeps its relative accuracy however small, and nothing depends on the density
// series or the inversion, which both give way where phi mu^(p-2) is large.
#include <cmath>
#include <cstdint>

#include "numerics/core/smooth_sum.hpp"
#include "numerics/core/special.hpp"
#include "numerics/discrete/tweedie.hpp"

namespace {

constexpr double PI = 3.141592653589793;
constexpr double HALF_PI = 1.5707963267948966;
constexpr double LOG_PI = 1.1447298858494002;
// A panel whose share lies this far below its sum in the log (e^-42 = 6e-19) ends a side.
constexpr double NEGLIGIBLE = 42.0;
constexpr int32_t PANEL_CAP = 400;
// Panels in z of the outer integral, halvings included (the tighter bend takes more of them;
// a power of 3e5 would spend 0.1 s on 600 before failing).
constexpr int32_t Z_PANEL_CAP = 450;
// Most bend and rise in the log of the outer integrand along one panel in z.
constexpr double BEND_MAX = 0.5;
constexpr double BEND_TIGHT = 0.2;
constexpr double SPREAD_MAX = 16.0;

// ln(e^a + e^b) kept as a running maximum and a sum relative to it.
struct LogSum {
    double top = -INFINITY;
    double sum = 0.0;
    void add(double l) {
        if (!(l > -INFINITY)) return;
        if (l > top) {
            sum = sum * std::exp(top - l) + 1.0;
            top = l;
        } else {
            sum += std::exp(l - top);
        }
    }
    double log() const { return sum > 0.0 ? top + std::log(sum) : -INFINITY; }
};

// ln(e^a - e^b), b < a.
double log_minus(double a, double b) {
    if (!(b > -INFINITY)) return a;
    return a + std::log1p(-std::exp(b - a));
}

// The inner integrand in r = ln w at one theta: ln h = r - e^r - e^(q (L - r)), L = ln K.
// It is concave in r, so each side of its peak falls at least as fast as at its start.
struct Inner {
    double L, q;
    double log_h(double r) const { return r - std::exp(r) - std::exp(q * (L - r)); }
    double slope(double r) const { return 1.0 - std::exp(r) + q * std::exp(q * (L - r)); }
};

// ln of the integral of h over one panel [a, b] by the 16-point Gauss-Legendre rule.
double panel_log(const Inner& f, double a, double b) {
    const double mid = 0.5 * (a + b);
    const double r = 0.5 * (b - a);
    double v[16];
    double top = -INFINITY;
    for (int32_t i = 0; i < 8; ++i) {
        v[2 * i] = f.log_h(mid - r * GAUSS_16[i][0]);
        v[2 * i + 1] = f.log_h(mid + r * GAUSS_16[i][0]);
        top = std::fmax(top, std::fmax(v[2 * i], v[2 * i + 1]));
    }
    if (!(top > -INFINITY)) return -INFINITY;
    double s = 0.0;
    for (int32_t i = 0; i < 8; ++i)
        s += GAUSS_16[i][1] * (std::exp(v[2 * i] - top) + std::exp(v[2 * i + 1] - top));
    return top + std::log(s * std::fabs(r));
}

// ln of the integral of h from r0 outward in direction dir (+1: [r0, inf), -1: (-inf, r0]),
// in panels of the peak's width, shorter where h falls fast. false where it does not settle.
bool side_log(const Inner& f, double r0, double dir, double width, double* out) {
    LogSum s;
    double a = r0;
    for (int32_t k = 0; k < PANEL_CAP; ++k) {
        const double g = f.slope(a) * dir;  // rise of ln h per step outward
        double len = 3.0 * width;
        if (g < 0.0) len = std::fmin(len, 12.0 / -g);
        const double b = a + dir * len;
        const double part = panel_log(f, std::fmin(a, b), std::fmax(a, b));
        s.add(part);
        const bool falling = f.slope(b) * dir < 0.0;
        if (falling && (!(part > -INFINITY) || part < s.log() - NEGLIGIBLE)) {
            *out = s.log();
            return true;
        }
        a = b;
    }
    return false;
}

// ln of the whole integral, summed from its peak r outward on both sides.
bool whole_log(const Inner& f, double r, double width, double* out) {
    double left = 0.0;
    double right = 0.0;
    if (!side_log(f, r, -1.0, width, &left) || !side_log(f, r, 1.0, width, &right)) return false;
    LogSum whole;
    whole.add(left);
    whole.add(right);
    *out = whole.log();
    return true;
}

// ln gamma(s, x) for 0 < s < 1 and x < 2, by its series, to some 1e-15.
double log_lower_gamma_small(double s, double x) {
    double term = 1.0 / s;
    double sum = term;
    for (int32_t n = 1; n < 100; ++n) {
        term *= x / (s + n);
        sum += term;
        if (term < 1e-17 * sum) break;
    }
    return s * std::log(x) - x + std::log(sum);
}

// ln(e^x Gamma(s, x)) for 0 < s < 1 and x >= 2, by its continued fraction (modified Lentz).
double log_scaled_upper_gamma(double s, double x) {
    constexpr double TINY = 1e-300;
    double b = x + 1.0 - s;
    double c = 1.0 / TINY;
    double d = 1.0 / b;
    double h = d;
    for (int32_t i = 1; i < 200; ++i) {
        const double an = -i * (i - s);
        b += 2.0;
        d = an * d + b;
        if (std::fabs(d) < TINY) d = TINY;
        c = b + an / c;
        if (std::fabs(c) < TINY) c = TINY;
        d = 1.0 / d;
        const double step = d * c;
        h *= step;
        if (std::fabs(step - 1.0) < 1e-16) break;
    }
    return s * std::log(x) + std::log(h);
}

// ln gamma(s, x) and ln(e^x Gamma(s, x)) for 0 < s < 1.
void incomplete_gamma_logs(double s, double x, double* log_lower, double* log_scaled_upper) {
    const double whole = std::exp(log_gamma(s));
    if (x < 2.0) {
        *log_lower = log_lower_gamma_small(s, x);
        *log_scaled_upper = x + std::log(whole - std::exp(*log_lower));
    } else {
        *log_scaled_upper = log_scaled_upper_gamma(s, x);
        *log_lower = std::log(whole - std::exp(*log_scaled_upper - x));
    }
}

// ln of int h over (-inf, R] and over [R, inf) at one theta. false where a side fails.
bool inner_logs(double L, double q, double R, double log_u, double* lower_w,
                double* upper_w) {
    // Where K^q and u = (K/W)^q are negligible (below e^-40), h is e^(r - e^r) but where
    // w < W u^(p-2): int_W^inf is e^-W and int_0^W is 1 - e^-W, each to O(u) of itself
    // (q < 1).
    if (q < 1.0 && q * L < -40.0 && log_u < -41.0) {
        const double big_w = std::exp(R);
        *upper_w = -big_w;
        *lower_w = big_w < 1e-10 ? R + std::log1p(-0.5 * big_w) : std::log(-std::expm1(-big_w));
        return true;
    }
    // With u below e^-14 (points nearer c, where the late searches go) and p >= 5, the terms
    // up to (K/w)^(2q): e^-x = 1 - x + x^2/2 to O(x^3), which over w >= K is O(u^3) of the
    // integrals (q <= 1/3), and w < K holds O(u^(p-2)) of them; with s_k = 1 - k q
    //   int_0^W h = 1 - e^-W - K^q gamma(s_1, W) + K^2q gamma(s_2, W) / 2,
    //   int_W^inf h = e^-W - K^q Gamma(s_1, W) + K^2q Gamma(s_2, W) / 2.
    // The terms in K^q are some u of the whole and need only ten digits of their own.
    if (q <= 1.0 / 3.0 && q * L < -40.0 && log_u < -14.0) {
        const double big_w = std::exp(R);
        const double lead = big_w < 1e-10 ? R + std::log1p(-0.5 * big_w) : std::log(-std::expm1(-big_w));
        double lower_terms = 0.0;  // relative to the leading terms, with their signs
        double upper_terms = 0.0;
        for (int32_t k = 1; k <= 2; ++k) {
            double log_lower = 0.0;
            double log_upper = 0.0;
            incomplete_gamma_logs(1.0 - k * q, big_w, &log_lower, &log_upper);
            const double sign = k == 1 ? -1.0 : 0.5;
            lower_terms += sign * std::exp(k * q * L + log_lower - lead);
            upper_terms += sign * std::exp(k * q * L + log_upper);
        }
        *lower_w = lead + std::log1p(lower_terms);
        *upper_w = -big_w + std::log1p(upper_terms);
        return true;
    }
    const Inner f = {L, q};
    // The peak: r = ln(1 + q e^(q (L - r))), whose two sides increase and are concave in r.
    double r = std::fmax(0.0, (std::log(q) + q * L) / (1.0 + q));
    for (int32_t i = 0; i < 60; ++i) {
        const double t = q * std::exp(q * (L - r));
        const double phi = r - std::log1p(t);
        const double step = phi / (1.0 + q * t / (1.0 + t));
        r -= step;
        if (std::fabs(step) <= 1e-13 * std::fmax(1.0, std::fabs(r))) break;
    }
    const double curvature = std::exp(r) + q * q * std::exp(q * (L - r));
    const double width = 1.0 / std::sqrt(curvature);
    // The side away from the peak straight from R; the side holding it straight as well when
    // R lies within a few widths of the peak, else as the whole less the other side.
    const double reach = 8.0 * width;
    double below = 0.0;
    double above = 0.0;
    if (R >= r) {
        if (!side_log(f, R, 1.0, width, &above)) return false;
        if (R - r <= reach) {
            if (!side_log(f, R, -1.0, width, &below)) return false;
        } else {
            double whole = 0.0;
            if (!whole_log(f, r, width, &whole)) return false;
            below = log_minus(whole, above);
        }
    } else {
        if (!side_log(f, R, -1.0, width, &below)) return false;
        if (r - R <= reach) {
            if (!side_log(f, R, 1.0, width, &above)) return false;
        } else {
            double whole = 0.0;
            if (!whole_log(f, r, width, &whole)) return false;
            above = log_minus(whole, below);
        }
    }
    *lower_w = below;
    *upper_w = above;
    return true;
}

struct Outer {
    double p, q, alpha, log_lambda, log_u;
    mutable int32_t full_inner;
    int32_t full_inner_cap;
    // ln A(theta) = (p-2) ln sin(a theta) + ln sin((1-a) theta) - (p-1) ln sin theta, with
    // theta and pi - theta both given exactly.
    double log_a(double theta, double rest) const {
        const double s = std::sin(std::fmin(theta, rest));
        return (p - 2.0) * std::log(std::sin(alpha * theta)) +
               std::log(std::sin((1.0 - alpha) * theta)) - (p - 1.0) * std::log(s);
    }
    // Both inner logs at theta (rest = pi - theta), into S (w below W) and F (w above W).
    bool at(double theta, double rest, double* log_s, double* log_f) const {
        const double L = log_a(theta, rest) + (p - 1.0) * log_lambda;
        const double R = L - (p - 2.0) * log_u;
        const bool cheap = q * L < -40.0 && (log_u < -41.0 || (q <= 1.0 / 3.0 && log_u < -14.0));
        if (!cheap && ++full_inner > full_inner_cap) return false;
        return inner_logs(L, q, R, log_u, log_s, log_f);
    }
};

// One Gauss-Legendre panel of the outer integral over theta in [t0, t1] (directly).
bool theta_panel(const Outer& o, double t0, double t1, LogSum* s, LogSum* f) {
    const double mid = 0.5 * (t0 + t1);
    const double r = 0.5 * (t1 - t0);
    for (int32_t i = 0; i < 8; ++i) {
        for (int32_t sign = -1; sign <= 1; sign += 2) {
            const double theta = mid + sign * r * GAUSS_16[i][0];
            double ls = 0.0;
            double lf = 0.0;
            if (!o.at(theta, PI - theta, &ls, &lf)) return false;
            const double lw = std::log(GAUSS_16[i][1] * r);
            s->add(ls + lw);
            f->add(lf + lw);
        }
    }
    return true;
}

// One panel in z over [z0, z1], where pi - theta = (pi/2) e^(-z/(p-1)): the near end of the
// range, where A grows as (pi - theta)^-(p-1). The panel's two shares into *ps and *pf; into
// *bend the largest distance of a node's log from the line through the two end nodes, and
// into *spread the largest rise along the panel, of either share that matters beside its sum
// so far (infinite where a node underflows): the rule is exact for e^(linear) over long
// panels, and what it misses is the bend (the inner integrals turning where W nears 1).
bool z_panel(const Outer& o, double z0, double z1, const LogSum& s, const LogSum& f,
             LogSum* ps, LogSum* pf, double* bend, double* spread) {
    const double mid = 0.5 * (z0 + z1);
    const double r = 0.5 * (z1 - z0);
    // Nodes in order of z: 0 ... 7 below the middle (outermost first), 8 ... 15 above.
    double zs[16];
    double ls_node[16];
    double lf_node[16];
    for (int32_t i = 0; i < 8; ++i) {
        for (int32_t sign = -1; sign <= 1; sign += 2) {
            const int32_t j = sign < 0 ? 7 - i : 8 + i;
            const double z = mid + sign * r * GAUSS_16[i][0];
            const double rest = HALF_PI * std::exp(-z / (o.p - 1.0));
            const double theta = PI - rest;
            double ls = 0.0;
            double lf = 0.0;
            if (!o.at(theta, rest, &ls, &lf)) return false;
            const double lw = std::log(GAUSS_16[i][1] * r * rest / (o.p - 1.0));
            zs[j] = z;
            ls_node[j] = ls + lw - std::log(GAUSS_16[i][1]);
            lf_node[j] = lf + lw - std::log(GAUSS_16[i][1]);
            ps->add(ls + lw);
            pf->add(lf + lw);
        }
    }
    *bend = 0.0;
    *spread = 0.0;
    const double* nodes[2] = {ls_node, lf_node};
    const double sums[2] = {std::fmax(s.log(), ps->log()), std::fmax(f.log(), pf->log())};
    for (int32_t c = 0; c < 2; ++c) {
        const double* v = nodes[c];
        double top = -INFINITY;
        double bottom = INFINITY;
        for (int32_t i = 0; i < 16; ++i) {
            top = std::fmax(top, v[i]);
            bottom = std::fmin(bottom, v[i]);
        }
        if (!(top + std::log(r) > sums[c] - NEGLIGIBLE)) continue;
        if (!(bottom > -INFINITY)) {
            *bend = INFINITY;
            *spread = INFINITY;
            return true;
        }
        *spread = std::fmax(*spread, top - bottom);
        const double slope = (v[15] - v[0]) / (zs[15] - zs[0]);
        for (int32_t i = 1; i < 15; ++i)
            *bend = std::fmax(*bend, std::fabs(v[i] - v[0] - slope * (zs[i] - zs[0])));
    }
    return true;
}


// tweedie_stable_tails, with the count of full inner integrals into *counted.
int stable_tails(const TweedieWork* w, double y, double* log_cdf, double* log_sf,
                 int32_t full_inner_cap, int32_t* counted) {
    const double p = w->power;
    const double mu = w->mean;
    const double phi = w->dispersion;
    if (!(p > 2.0) || !(y > 0.0) || !std::isfinite(y)) return 1;
    Outer o;
    o.full_inner = 0;
    struct Count {
        const Outer& o;
        int32_t* out;
        ~Count() { *out = o.full_inner; }
    } count{o, counted};
    o.full_inner_cap = full_inner_cap;
    o.p = p;
    o.q = 1.0 / (p - 2.0);
    o.alpha = (p - 2.0) / (p - 1.0);
    o.log_lambda = tweedie_log_stable_lambda(w);
    o.log_u = std::log(y) - std::log(p - 1.0) - std::log(phi) - (p - 1.0) * std::log(mu);
    const double lambda = std::exp(o.log_lambda);
    if (!std::isfinite(o.log_u) || !std::isfinite(o.log_lambda) || !(lambda < 700.0)) return 1;
    LogSum s;
    LogSum f;
    // theta up to pi/2, where A is bounded.
    if (!theta_panel(o, 0.0, 0.25 * PI, &s, &f) || !theta_panel(o, 0.25 * PI, HALF_PI, &s, &f))
        return 1;
    // Beyond pi/2 in z, upward from 0 in panels that double while the integrand changes
    // little along one and halve (the panel taken again) where it changes much, until both
    // shares are negligible.
    double z = 0.0;
    double len = 1.0;
    for (int32_t k = 0, taken = 0;; ++k) {
        if (k == Z_PANEL_CAP) return 1;
        LogSum ps;
        LogSum pf;
        double bend = 0.0;
        double spread = 0.0;
        if (!z_panel(o, z, z + len, s, f, &ps, &pf, &bend, &spread)) return 1;
        // A panel that holds more than e^-20 of a share so far must bend less: across the
        // peak of S where W nears 1 the rule missed S by up to 2e-7 of itself at BEND_MAX
        // (and by 1e-5 where lambda is negligible).
        const double weight = std::fmax(ps.log() - std::fmax(s.log(), ps.log()),
                                        pf.log() - std::fmax(f.log(), pf.log()));
        const double bend_max = weight > -20.0 ? BEND_TIGHT : BEND_MAX;
        if ((bend > bend_max || spread > SPREAD_MAX) && len > 1e-3) {
            len *= 0.5;
            continue;
        }
        s.add(ps.log());
        f.add(pf.log());
        z += len;
        ++taken;
        const double share = std::fmax(ps.log() - s.log(), pf.log() - f.log());
        if (taken > 2 && !(share > -NEGLIGIBLE)) break;
        if (bend < 0.25 * BEND_MAX && spread < 0.5 * SPREAD_MAX) len *= 2.0;
    }
    const double ls = lambda + s.log() - LOG_PI;
    const double lf = lambda + f.log() - LOG_PI;
    if (!std::isfinite(ls) && !std::isfinite(lf)) return 1;
    *log_sf = std::fmin(0.0, ls);
    *log_cdf = std::fmin(0.0, lf);
    return 0;
}

}  // namespace

int tweedie_stable_tails(const TweedieWork* w, double y, double* log_cdf, double* log_sf,
                         int32_t full_inner_cap, int32_t* full_inner_used) {
    int32_t counted = 0;
    const int status = stable_tails(w, y, log_cdf, log_sf, full_inner_cap, &counted);
    if (full_inner_used != nullptr) *full_inner_used = counted;
    return status;
}

namespace {

// ln of four times the one-jump form's relative error at t = e^u, lambda (2 + 1/t + t^-a)
// (about twice what the stable form finds missing): the other jumps shift the point by their
// mean, and two large ones are a second-order event.
double log_one_jump_error(double a, double log_lambda, double u) {
    return log_lambda + std::fmax(std::fmax(0.0, -u), -a * u) + std::log(4.0);
}

}  // namespace

int tweedie_upper_quantile_one_jump(const TweedieWork* w, double prob, double* result) {
    const double p = w->power;
    if (!(p > 2.0) || !(prob > 0.0 && prob < 1e-16)) return 1;
    const double a = (p - 2.0) / (p - 1.0);
    const double log_lambda = tweedie_log_stable_lambda(w);
    const double log_c = tweedie_log_stable_c(w);
    const double target = std::log(prob);
    // The bound below at its least (2 lambda, times four).
    if (!std::isfinite(log_lambda) || !std::isfinite(log_c) ||
        !(log_lambda + std::log(8.0) < std::log(1e-15 * std::fabs(target))))
        return 1;
    const double head = log_lambda + std::log(a) - log_gamma(1.0 - a);
    // ln(e^t Gamma(-a, t)) at t = e^u: the continued fraction from t = 1, below it
    // (t^-a e^-t - Gamma(1-a, t)) / a, which loses at most a few bits near t = 1.
    auto log_scaled_upper = [&](double u) {
        const double t = std::exp(u);
        if (t >= 1.0) return log_scaled_upper_gamma(-a, t);
        double log_lower = 0.0;
        double log_scaled = 0.0;
        incomplete_gamma_logs(1.0 - a, t, &log_lower, &log_scaled);
        return -a * u + std::log1p(-std::exp(log_scaled + a * u)) - std::log(a);
    };
    // Newton in u = ln t, from the form of small t (ln S = head - ln a - a u) or, where that
    // lies beyond, of large t (ln S near head - t); ln S falls and is concave in u, so the
    // steps settle from above the root after the first.
    double u = std::fmin((head - std::log(a) - target) / a, std::log(std::fmax(1.0, head - target)) + 1.0);
    bool settled = false;
    for (int32_t i = 0; i < 60 && std::isfinite(u); ++i) {
        const double scaled = log_scaled_upper(u);
        const double gap = head + scaled - std::exp(u) - target;
        const double slope = -std::exp(-a * u - scaled);
        // Settled on the step, or on a gap at the rounding of ln S (where the steps go to and
        // fro by an ulp of it).
        const double step = gap / slope;
        const bool resolved = std::fabs(gap) <= 0x1p-50 * std::fmax(1.0, std::fabs(target));
        u -= step;
        if (resolved || std::fabs(step) <= 1e-15 * std::fmax(1.0, std::fabs(u))) {
            settled = true;
            break;
        }
    }
    if (!settled || !std::isfinite(u)) return 1;
    // Four times the form's error must lie below 1e-15 of ln P, a hundredth of the searches'
    // tolerance on it.
    if (!(log_one_jump_error(a, log_lambda, u) < std::log(1e-15 * std::fabs(target)))) return 1;
    const double y = std::exp(log_c + u);
    if (!(y > 0.0) || !std::isfinite(y)) return 1;
    *result = y;
    return 0;
}

int tweedie_log_density_one_jump(const TweedieWork* w, double y, double* log_density) {
    const double p = w->power;
    if (!(p > 2.0) || !(y > 0.0) || !std::isfinite(y)) return 1;
    const double a = (p - 2.0) / (p - 1.0);
    const double log_lambda = tweedie_log_stable_lambda(w);
    const double log_c = tweedie_log_stable_c(w);
    const double u = std::log(y) - log_c;  // ln t
    if (!std::isfinite(log_lambda) || !std::isfinite(u)) return 1;
    // The density of one jump, lambda a / Gamma(1-a) t^-(1+a) e^-t / c, to the same relative
    // error as the tail; below 1e-17 that is the density to its rounding.
    if (!(log_one_jump_error(a, log_lambda, u) < -39.0)) return 1;
    const double t = std::exp(u);
    const double ld = log_lambda + std::log(a) - log_gamma(1.0 - a) - (1.0 + a) * u - t - log_c;
    if (!std::isfinite(ld)) return 1;
    *log_density = ld;
    return 0;
}
